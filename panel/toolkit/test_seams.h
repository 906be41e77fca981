// Seams for tests: message boxes and file choosers answered without a modal window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_dialog.h"

namespace tk::testing {

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    unsigned type;  // MB_ bits as passed
    unsigned Icon() const { return type & MB_ICONMASK; }
};

// What a file chooser would have asked.
struct FileDialogRequest {
    bool open;
    unsigned flags;
    std::vector<FilterEntry> filters;
    std::string defaultExt;
    std::string fileName;
};

// While alive, every MessageBox is recorded here, returns IDOK and shows nothing.
// One at a time.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<MessageBoxRecord>& Shown() const { return m_shown; }
    void Clear() { m_shown.clear(); }
    void Add(MessageBoxRecord record) { m_shown.push_back(std::move(record)); }

  private:
    std::vector<MessageBoxRecord> m_shown;
};

// While alive, every CFileDialog::DoModal is recorded and answered by `answer`: a path
// confirms the chooser with that path, nullopt cancels it. Nothing is shown. One at a time.
class FileDialogAnswerer {
  public:
    using Answer = std::function<std::optional<std::string>(const FileDialogRequest&)>;
    explicit FileDialogAnswerer(Answer answer);
    ~FileDialogAnswerer();
    FileDialogAnswerer(const FileDialogAnswerer&) = delete;
    FileDialogAnswerer& operator=(const FileDialogAnswerer&) = delete;

    const std::vector<FileDialogRequest>& Requests() const { return m_requests; }
    std::optional<std::string> Ask(FileDialogRequest request) {
        m_requests.push_back(std::move(request));
        return m_answer(m_requests.back());
    }

  private:
    Answer m_answer;
    std::vector<FileDialogRequest> m_requests;
};

// The recorder and answerer in force, or nullptr. (File faults: tavio::testing in files/file.h.)
MessageBoxRecorder* CurrentMessageBoxRecorder();
FileDialogAnswerer* CurrentFileDialogAnswerer();

}  // namespace tk::testing
