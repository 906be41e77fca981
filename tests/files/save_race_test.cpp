// Saves while another program renames over the target, moves it away and removes it: every
// save writes the name the user chose (or the file their link leads to), and a reader of that
// name never sees a partial file. What the saves did to the folder is watched with inotify, so
// the timing stays natural (no tracer).
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 8192;
constexpr int kSaves = 1000;  // for each of the two ways of naming the target

std::string ReadAll(const fs::path& path, bool* opened) {
    std::ifstream in(path, std::ios::binary);
    *opened = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whole: kSize bytes of one letter, as every writer here writes.
bool Whole(const std::string& text) {
    return text.size() == kSize && text.find_first_not_of(text[0]) == std::string::npos;
}

struct Watch {
    int misplaced = 0;               // a save's file under a name other than the target's
    int overflowed = 0;              // events lost: the count would be unsound
    std::vector<std::string> where;  // the first few misplaced names
};

// Reads the folder's events until `stop`: a name that a save's temporary is renamed to, or
// that a save links a new file to, must be the target's.
void WatchFolder(int fd, const std::string& target, const std::atomic<bool>& stop, Watch& watch) {
    std::map<std::uint32_t, std::string> from;  // cookie -> the name moved from
    alignas(inotify_event) char buffer[65536];
    const auto count = [&](const std::string& name) {
        ++watch.misplaced;
        if (watch.where.size() < 5) watch.where.push_back(name);
    };
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready == 0) {
            if (stop) return;
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (char* at = buffer; at < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) ++watch.overflowed;
            const std::string name = e->len ? e->name : "";
            if (e->mask & IN_MOVED_FROM) from[e->cookie] = name;
            if (e->mask & IN_MOVED_TO) {
                const auto source = from.find(e->cookie);
                if (source != from.end() && source->second.find(".tavio-") != std::string::npos &&
                    name != target)
                    count(name);
                if (source != from.end()) from.erase(source);
            }
            // What the other program makes is "other.tmp" and "moved-N"; a save makes only
            // its temporaries and, for a new target, the target itself.
            if ((e->mask & IN_CREATE) && name != target && name != "other.tmp" &&
                !name.starts_with("moved-") && name.find(".tavio-") == std::string::npos)
                count(name);
        }
    }
}

TEST(SaveRaceTest, SavesLandOnTheChosenNameWhileAnotherProgramRenamesIt) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "saved through a link" : "saved by its name");
        std::string pattern = (fs::temp_directory_path() / "tavio-race-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path dir = pattern;
        const fs::path target = dir / "t.map";
        { std::ofstream(target, std::ios::binary) << std::string(kSize, 'o'); }
        fs::path chosen = target;
        if (throughLink) {
            chosen = dir / "link.map";
            fs::create_symlink("t.map", chosen);
        }
        const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(notify, 0);
        ASSERT_GE(::inotify_add_watch(notify, dir.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO),
                  0);

        std::atomic<bool> stop{false};
        Watch watch;
        std::thread watcher([&] { WatchFolder(notify, "t.map", stop, watch); });
        // The other program: renames its own version over the target, moves the target away,
        // removes it, in turn, as fast as it can.
        std::thread other([&] {
            const std::string text(kSize, 'x');
            for (int i = 0; !stop; ++i) {
                switch (i % 3) {
                    case 0: {
                        std::ofstream(dir / "other.tmp", std::ios::binary) << text;
                        ::rename((dir / "other.tmp").c_str(), target.c_str());
                        break;
                    }
                    case 1: {
                        const fs::path moved = dir / ("moved-" + std::to_string(i));
                        if (::rename(target.c_str(), moved.c_str()) == 0) ::unlink(moved.c_str());
                        break;
                    }
                    default: ::unlink(target.c_str()); break;
                }
                std::this_thread::yield();
            }
        });
        // A reader of the target: a file there is always whole.
        std::atomic<int> partial{0};
        std::thread reader([&] {
            while (!stop) {
                bool opened = false;
                const std::string now = ReadAll(target, &opened);
                if (opened && !Whole(now)) ++partial;
            }
        });
        int failed = 0;
        int inPlace = 0;  // never right here: a save in place would write a file no name has
        std::string firstFailure;
        for (int i = 0; i < kSaves; ++i) {
            const std::string text(kSize, static_cast<char>('a' + i % 26));
            CFile file;
            if (file.Open(chosen.string(), CFile::modeCreate | CFile::modeWrite)) {
                file.Write(text.data(), text.size());
                if (file.GetWay() == CFile::Way::inPlace) ++inPlace;
                if (file.Close()) continue;
            }
            if (failed++ == 0) firstFailure = file.Error().GetErrorMessage();
        }
        stop = true;
        other.join();
        reader.join();
        watcher.join();
        ::close(notify);

        EXPECT_EQ(watch.overflowed, 0);
        EXPECT_EQ(watch.misplaced, 0) << "first misplaced names: " << [&] {
            std::string names;
            for (const std::string& name : watch.where)
                names += "\"" + name + "\" ";
            return names;
        }();
        EXPECT_EQ(partial.load(), 0);
        EXPECT_EQ(inPlace, 0);
        EXPECT_EQ(failed, 0) << firstFailure;
        if (throughLink) {
            EXPECT_TRUE(fs::is_symlink(chosen));
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

}  // namespace
