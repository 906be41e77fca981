/*
 * Compares the library's memory map code with a plain model on one input and reports the first
 * difference as text. CheckMemoryMapInput splits the input into lines, holds the number scanner
 * against sscanf, then checks line reading and loading, each from a whole stream and from one
 * served in small pieces. Load models the loader on top of the sscanf numbers, and the image it
 * builds is what the listing and writer checks run on. The order matters: a step runs only after
 * the ones before it returned an empty string, so the image has already matched the loader's when
 * the listing is checked.
 */
#include "map_oracle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/encoding.h"
#include "files/archive.h"
#include "files/disassembler.h"
#include "files/hex_scan.h"
#include "files/memory_map.h"

namespace tavio::testing {

// Keeps its own copy of the text, since the get area points straight into it. A largest size of 0
// becomes 1, because underflow divides by it.
ChunkedBuf::ChunkedBuf(std::string_view text, std::size_t largest)
    : m_text(text), m_largest(largest == 0 ? 1 : largest) {}

// The constructor sets no get area, so the first read already comes here. With a largest size of 3
// the pieces are 1, 2, 3, 1, 2 and so on, the last one cut to what is left.
ChunkedBuf::int_type ChunkedBuf::underflow() {
    if (m_next >= m_text.size()) return traits_type::eof();
    const std::size_t size = std::min(1 + m_turn++ % m_largest, m_text.size() - m_next);
    char* begin = m_text.data() + m_next;
    setg(begin, begin, begin + size);
    m_next += size;
    // to_int_type keeps a byte FF apart from the end of the text; a plain char could turn into the
    // same -1.
    return traits_type::to_int_type(*begin);
}

namespace {

// A final LF ends the last line and starts no new one, so "12\n" is one line and empty data is
// none.
std::vector<std::string> SplitLines(std::string_view data) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t lf = data.find('\n', start);
        if (lf == std::string_view::npos) {
            // Without an LF a trailing CR stays: "12\r" is a line of three characters.
            lines.emplace_back(data.substr(start));
            break;
        }
        std::string_view line = data.substr(start, lf - start);
        // Drops one CR at most, so "12\r\r\n" still has three characters.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = lf + 1;
    }
    return lines;
}

// One number as the C library read it: sscanf's value, and from the text that it consumed,
// the sign, the magnitude and the low 8 bits by modular arithmetic.
struct ReferenceNumber {
    std::uint8_t low = 0;
    std::uint32_t magnitude = 0;
    bool negative = false;
    bool fits = true;  // under 2^64, where sscanf's value is modular too (beyond, it saturates)
    unsigned value = 0;
};

struct ReferencePair {
    int count = 0;
    ReferenceNumber numbers[2]{};
};

// Space and the range from tab to CR are the white space of the C locale, which sscanf skips
// before a number.
bool IsSpaceC(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The magnitude and sign of the number in the text that sscanf consumed for it.
ReferenceNumber Measure(std::string_view consumed, unsigned value) {
    std::size_t i = 0;
    while (i < consumed.size() && IsSpaceC(static_cast<unsigned char>(consumed[i])))
        ++i;
    bool negative = false;
    if (i < consumed.size() && (consumed[i] == '+' || consumed[i] == '-')) {
        negative = consumed[i] == '-';
        ++i;
    }
    // The prefix goes before the leading zeros are skipped, otherwise its own 0 would be taken as
    // one of them and the x as a digit.
    if (i + 1 < consumed.size() && consumed[i] == '0' &&
        (consumed[i + 1] == 'x' || consumed[i + 1] == 'X')) {
        i += 2;
    }
    while (i < consumed.size() && consumed[i] == '0')
        ++i;
    ReferenceNumber n;
    n.negative = negative;
    n.value = value;
    // Sixteen hex digits are 64 bits. Leading zeros are already skipped here and do not count.
    n.fits = consumed.size() - i <= 16;
    std::uint64_t magnitude = 0;
    unsigned low = 0;
    for (; i < consumed.size(); ++i) {
        const char c = consumed[i];
        const unsigned d = c <= '9' ? unsigned(c - '0') : (unsigned(c | 0x20) - 'a' + 10);
        // The magnitude is capped at each digit, so it cannot wrap back to a small value however
        // long the number is, while low drops the high bits: 1AB gives AB.
        magnitude = std::min<std::uint64_t>(magnitude * 16 + d, HexNumber::kSaturated);
        low = (low * 16 + d) & 0xFFu;
    }
    n.magnitude = static_cast<std::uint32_t>(magnitude);
    // Negation modulo 256: -2 gives 100 - 2 = FE in hex, and -0 gives 100, which the mask turns
    // back into 0.
    n.low = static_cast<std::uint8_t>(negative ? (0x100u - low) & 0xFFu : low);
    return n;
}

ReferencePair ReferenceScan(const std::string& line) {
    unsigned a = 0;
    unsigned b = 0;
    int end1 = -1;
    int end2 = -1;
    const char* text = line.c_str();  // sscanf sees the line up to its first NUL
    // %n stores how many characters were consumed so far and does not add to the result, so r is
    // 0, 1 or 2, or EOF for a line that ends before a first number. The blank in the format also
    // matches no white space at all.
    const int r = std::sscanf(text, "%X%n %X%n", &a, &end1, &b, &end2);
    ReferencePair pair;
    // EOF is negative; an empty or blank line counts as one without numbers.
    pair.count = r < 0 ? 0 : r;
    // end1 and end2 are set only when their number was converted, so each is used behind the
    // count.
    if (pair.count >= 1) {
        pair.numbers[0] = Measure(std::string_view(text, std::size_t(end1)), a);
    }
    if (pair.count >= 2) {
        // The second number's text starts after the first one's end.
        pair.numbers[1] = Measure(std::string_view(text + end1, std::size_t(end2 - end1)), b);
    }
    return pair;
}

// Makes a line printable for a message. The backslash is escaped as well, so that a real one
// cannot be mistaken for the start of an escape, and 64 bytes are the limit for lines of any
// length.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 64)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    if (text.size() > 64) out += "...";
    return out;
}

// Plain loops rather than memcmp: the fuzzer hooks every memcmp, which would slow it down.
bool Equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Returns an empty string on agreement. sscanf's own value is first held against the arithmetic of
// Measure, so that a doubtful reference is reported as such and not blamed on the scanner.
std::string CompareScan(const std::string& line) {
    const ReferencePair ref = ReferenceScan(line);
    const HexPairScanner scan = ScanHexPair(line);
    if (scan.Count() != ref.count) {
        return "count " + std::to_string(scan.Count()) + " vs sscanf " + std::to_string(ref.count) +
               " for \"" + Escape(line) + "\"";
    }
    for (int k = 0; k < ref.count; ++k) {
        const HexNumber& n = scan.Number(k);
        const ReferenceNumber& r = ref.numbers[k];
        // Beyond 16 digits sscanf saturates, and its value says nothing about the low byte; then
        // Measure's result alone is the reference.
        if (r.fits && std::uint8_t(r.value) != r.low) {
            return "sscanf's value is not modular for \"" + Escape(line) + "\"";
        }
        if (n.low != r.low || n.magnitude != r.magnitude || n.negative != r.negative) {
            return "number " + std::to_string(k) + " differs from sscanf for \"" + Escape(line) +
                   "\"";
        }
    }
    if (line.size() == 2) {  // the sequential section's "%X"
        unsigned v = 0;
        const int r = std::sscanf(line.c_str(), "%X", &v);
        // A blank line gives r as EOF and a count of 0, so both sides are reduced to "a number was
        // read" before they are compared.
        if ((r == 1) != (scan.Count() >= 1) || (r == 1 && std::uint8_t(v) != scan.Number(0).low)) {
            return "\"%X\" differs from sscanf for \"" + Escape(line) + "\"";
        }
    }
    return {};
}

// line stays 0 unless the load is malformed, and memory starts as zeros, as does the buffer that
// CompareLoad passes to the loader.
struct ReferenceLoad {
    LoadStatus status = LoadStatus::Complete;
    unsigned long long line = 0;
    std::array<std::uint8_t, 512> memory{};
};

// A number that is not there reads as 0. Thus "ZZ" stores 0 and still takes up its place.
std::uint8_t LowOf(const ReferencePair& pair, int k) {
    return pair.count > k ? pair.numbers[k].low : 0;
}

// Two sections in one pass: bytes in sequence until a line that starts with '#', then address
// lines. The switch is never undone, and a malformed line keeps what was stored before it.
ReferenceLoad Load(const std::vector<std::string>& lines) {
    ReferenceLoad out;
    std::size_t position = 0;
    bool address = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const ReferencePair pair = ReferenceScan(line);
        const auto malformed = [&] {
            out.status = LoadStatus::Malformed;
            out.line = n + 1;
            return out;
        };
        if (address) {
            // Fewer than two numbers end the load as complete, and later lines are ignored. A
            // second '#' line ends it this way too.
            if (pair.count < 2) return out;
            const ReferenceNumber& a = pair.numbers[0];
            // "-0" is let through as address 0. The capped magnitude matters here: 100000005 must
            // not pass as 5.
            if ((a.negative && a.magnitude != 0) || a.magnitude > 0x1FF) return malformed();
            out.memory[a.magnitude] = LowOf(pair, 1);
        } else if (!line.empty() && line[0] == '#') {
            // Tested before the length, so a separator may have two or five characters, as "#3"
            // does, or any other length.
            address = true;
        } else if (line.size() == 2) {
            if (position + 1 > 512) return malformed();
            out.memory[position++] = LowOf(pair, 0);
        } else if (line.size() == 5) {
            // Room for both bytes is checked before the first is stored. At position 511 the line
            // is malformed and index 511 stays untouched.
            if (position + 2 > 512) return malformed();
            out.memory[position++] = LowOf(pair, 0);
            out.memory[position++] = LowOf(pair, 1);
        } else {
            return malformed();
        }
    }
    return out;
}

// The lines as CArchive::ReadString gives them, over `in`.
std::string CompareLines(std::istream& in, const std::vector<std::string>& lines) {
    CArchive archive(in);
    CString line;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (!archive.ReadString(line)) return "line " + std::to_string(n + 1) + " missing";
        const std::string& expected = lines[n];
        // The full length must be reported even where the text kept is cut at kMaxLine, as the
        // loader's choice between one and two bytes rests on the length.
        if (archive.LineLength() != expected.size() ||
            !Equal(line, std::string_view(expected).substr(0, CArchive::kMaxLine))) {
            return "line " + std::to_string(n + 1) + " read as \"" + Escape(line) + "\"";
        }
    }
    // The end of the input must look like an end and not like an error, for the loader tells the
    // two apart.
    if (archive.ReadString(line)) return "a line after the last one";
    if (archive.Failed()) return "stream reported as failed";
    return {};
}

std::string CompareLoad(std::istream& in, const ReferenceLoad& expected) {
    CArchive archive(in);
    // Exactly 512 bytes on the heap, so a write past them is caught by the address sanitizer.
    const auto memory = std::make_unique<std::uint8_t[]>(512);
    // make_unique zeroes the array, so bytes the loader leaves alone equal the model's zeros.
    const LoadResult result = LoadMemoryMap(archive, memory.get());
    if (result.status != expected.status || result.line != expected.line) {
        return "load stopped with status " + std::to_string(int(result.status)) + " at line " +
               std::to_string(result.line) + ", expected " + std::to_string(int(expected.status)) +
               " at " + std::to_string(expected.line);
    }
    // The model has no reason codes, so this checks just that a malformed load names one.
    if (result.status == LoadStatus::Malformed && result.code == tavio::MapCode::None)
        return "no reason";
    // Compared after a malformed load too: the bytes stored before the bad line have to agree.
    for (std::size_t i = 0; i < 512; ++i) {
        if (memory[i] != expected.memory[i]) return "memory differs at index " + std::to_string(i);
    }
    return {};
}

// The listing's length of an opcode, worked out apart from the disassembler: the execution
// length, but group 5 by operand mode and 0x70, 0x71, 0x78, 0x79 as one byte.
unsigned ReferenceLength(std::uint8_t op) {
    // Bits 1 and 2 clear means 50, 51, 58 and 59, which take one byte here; the rest of the group
    // takes two.
    if ((op >> 4) == 0x5) return (op & 6u) == 0 ? 1 : 2;
    if (op == 0x70 || op == 0x71 || op == 0x78 || op == 0x79) return 1;
    return Describe(op).bytes;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case never appears in the listing
}

// Walks memory again and checks that each listing line stands at the right index with the
// right opcode, that no line ends in a blank, and that the closing line comes where the walk
// ends.
std::string CheckListing(const std::array<std::uint8_t, 512>& memory) {
    const CString listing = DisassembleMemory(memory.data());
    constexpr std::string_view header =
        "*** TAVIO Assembler\n*** Disassembled by TAVIO Emulator Ver.1.10\n\n";
    if (!Equal(std::string_view(listing).substr(0, header.size()), header)) return "header";
    std::size_t start = header.size();
    unsigned index = 0;
    for (;;) {
        std::size_t end = start;
        while (end < listing.size() && listing[end] != '\n')
            ++end;
        const std::string_view line = std::string_view(listing).substr(start, end - start);
        // The match starts at the blank before the colon, so its position is also the number of
        // address digits, and the opcode's two digits stand 5 and 6 further on.
        const std::size_t colon = line.find(" :   ");
        if (colon == std::string_view::npos || line.empty() || line.back() == ' ') {
            return "listing line \"" + Escape(line) + "\"";
        }
        unsigned address = 0;
        for (std::size_t k = 0; k < colon; ++k) {
            address = address * 16 + static_cast<unsigned>(HexValue(line[k]));
        }
        // A two-byte instruction at 511 moves index to 513, yet the closing line shows 200 hex, so
        // the expected address is capped at 512.
        const unsigned stop = index < 512 ? index : 512;
        // The index is tested first, which keeps memory from being read past its end.
        const bool closing = index >= 512 || memory[index] == 0x0F;
        if (address != stop || colon != (stop > 0xFF ? 3u : 2u)) {
            return "listing line at " + std::to_string(address) + ", expected " +
                   std::to_string(stop);
        }
        if (closing) {
            // The closing line is the last one and has no LF after it. It reads HLT even where the
            // walk ran off the end and memory holds no such byte.
            if (end != listing.size() || !Equal(line.substr(colon), " :   0F         HLT")) {
                return "closing line \"" + Escape(line) + "\"";
            }
            return {};
        }
        const unsigned op =
            static_cast<unsigned>(HexValue(line[colon + 5]) * 16 + HexValue(line[colon + 6]));
        if (end == listing.size() || op != memory[index]) {
            return "listing line \"" + Escape(line) + "\"";
        }
        // The step uses the length worked out here, so a wrong length in the disassembler shows up
        // as a wrong address on the next line.
        index += ReferenceLength(memory[index]);
        start = end + 1;
    }
}

std::string CheckWriter(const std::array<std::uint8_t, 512>& memory) {
    const std::string map = FormatMemoryMap(memory.data());
    // 512 lines of two digits, CR and LF make 2048 bytes.
    if (map.size() != 2048) return "written map of " + std::to_string(map.size()) + " bytes";
    std::istringstream in(map);
    CArchive archive(in);
    std::array<std::uint8_t, 512> again{};
    const LoadResult result = LoadMemoryMap(archive, again.data());
    if (result.status != LoadStatus::Complete) return "round trip stopped";
    for (std::size_t i = 0; i < 512; ++i) {
        if (again[i] != memory[i]) return "round trip differs at " + std::to_string(i);
    }
    return {};
}

}  // namespace

std::string CheckMemoryMapInput(std::string_view data) {
    const std::vector<std::string> lines = SplitLines(data);
    for (const std::string& line : lines) {
        if (std::string problem = CompareScan(line); !problem.empty()) return problem;
    }

    std::istringstream whole{std::string(data)};
    if (std::string problem = CompareLines(whole, lines); !problem.empty()) return problem;
    // Piece sizes depend on the input's length alone, so a failing input fails the same way when
    // it is run again.
    ChunkedBuf pieces(data, 1 + data.size() % 7);
    std::istream chunked(&pieces);
    if (std::string problem = CompareLines(chunked, lines); !problem.empty()) {
        return "in pieces: " + problem;
    }

    // The loader drops a leading byte-order mark; the lines it reads are those after it.
    std::string_view afterMark = data;
    if (afterMark.starts_with("\xEF\xBB\xBF")) afterMark.remove_prefix(3);
    // The mark holds no LF, so taking it off leaves line numbers as they are. The line check above
    // keeps it, since ReadString hands it over as part of the first line.
    const ReferenceLoad expected = Load(SplitLines(afterMark));
    std::istringstream again{std::string(data)};
    if (std::string problem = CompareLoad(again, expected); !problem.empty()) return problem;
    ChunkedBuf pieces2(data, 1 + data.size() % 5);
    std::istream chunked2(&pieces2);
    if (std::string problem = CompareLoad(chunked2, expected); !problem.empty()) {
        return "in pieces: " + problem;
    }
    if (std::string problem = CheckListing(expected.memory); !problem.empty()) return problem;
    return CheckWriter(expected.memory);
}

}  // namespace tavio::testing
