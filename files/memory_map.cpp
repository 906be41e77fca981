#include "files/memory_map.h"

#include <utility>

#include "core/processor.h"
#include "files/hex_scan.h"

namespace tavio {

namespace {

constexpr unsigned kMemorySize = CProcessor::kMemorySize;

// What the loader needs of a line, gathered while it streams past: its first byte and the
// "%X %X" conversion of its start. The line itself is never kept, and it is read only as far as
// it matters: a sequential line past 5 bytes is malformed whatever follows, and an address line
// that can no longer yield two numbers ends the load.
class MapLine final : public CArchive::LineSink {
  public:
    explicit MapLine(bool sequential) : m_sequential(sequential) {}

    bool Append(const char* piece, std::size_t size) override {
        if (m_seen == 0) m_first = piece[0];  // pieces are never empty
        m_seen += size;
        if (m_sequential) {
            if (IsSeparator()) return true;  // read to its end, then the address section
            if (m_seen > 5) return false;
            m_scan.Feed(piece, size);
            return true;  // its length decides, so it is read to its end
        }
        m_scan.Feed(piece, size);
        return !(m_scan.Done() && m_scan.Count() < 2);
    }

    bool IsSeparator() const { return m_first == '#'; }
    // The low 8 bits of number `index`, 0 when the line did not yield it.
    std::uint8_t Byte(int index) const {
        return m_scan.Count() > index ? m_scan.Number(index).low : std::uint8_t{0};
    }
    HexPairScanner& Scan() { return m_scan; }

  private:
    HexPairScanner m_scan;
    unsigned long long m_seen = 0;
    bool m_sequential;
    char m_first = 0;  // 0 until the first piece, so no line before it is a separator
};

std::string Hex(unsigned value) {
    std::string text;
    do {
        text.insert(text.begin(), HexDigitOf(value));
        value >>= 4;
    } while (value != 0);
    return text;
}

LoadResult Stop(LoadStatus status, unsigned long long line, std::string reason) {
    return LoadResult{status, line, std::move(reason)};
}

}  // namespace

LoadResult LoadMemoryMap(CArchive& archive, std::uint8_t* memory) {
    if (!archive.IsLoading()) return Stop(LoadStatus::ReadError, 1, "not a loading stream");
    // A mark that some editors write at the start is not part of the first line: read with
    // it, "62" would be a malformed line or a line of another length.
    archive.SkipByteOrderMark();
    unsigned long long lineNumber = 0;
    unsigned position = 0;  // next index of the sequential section
    bool addressSection = false;
    for (;;) {
        MapLine line(!addressSection);
        if (!archive.ReadLine(line)) {
            if (archive.Failed()) {
                return Stop(LoadStatus::ReadError, lineNumber + 1, "read error");
            }
            return {};
        }
        ++lineNumber;
        line.Scan().Finish();

        if (addressSection) {
            if (line.Scan().Count() < 2) return {};  // the end of the address section
            const HexNumber& address = line.Scan().Number(0);
            if (address.negative && address.magnitude != 0) {
                return Stop(LoadStatus::Malformed, lineNumber, "negative address");
            }
            if (address.magnitude >= kMemorySize) {
                return Stop(LoadStatus::Malformed, lineNumber,
                            address.magnitude < HexNumber::kSaturated
                                ? "address " + Hex(address.magnitude) + " above 1FF"
                                : std::string("address above 1FF"));
            }
            memory[address.magnitude] = line.Byte(1);
            continue;
        }

        if (line.IsSeparator()) {
            addressSection = true;
            continue;
        }
        const unsigned long long length = archive.LineLength();
        if (length != 2 && length != 5) {
            return Stop(LoadStatus::Malformed, lineNumber,
                        (length > 5 ? std::string("line length over 5")
                                    : "line length " + std::to_string(length)) +
                            " (2 or 5 expected)");
        }
        const unsigned count = length == 2 ? 1u : 2u;
        if (position + count > kMemorySize) {
            return Stop(LoadStatus::Malformed, lineNumber, "sequential section past index 1FF");
        }
        memory[position] = line.Byte(0);
        if (count == 2) memory[position + 1] = line.Byte(1);
        position += count;
    }
}

std::string FormatMemoryMap(const std::uint8_t* memory) {
    std::string text(kMemorySize * 4, '\0');
    for (unsigned i = 0; i < kMemorySize; ++i) {
        text[4 * i] = HexDigitOf(memory[i] >> 4u);
        text[4 * i + 1] = HexDigitOf(memory[i]);
        text[4 * i + 2] = '\r';
        text[4 * i + 3] = '\n';
    }
    return text;
}

}  // namespace tavio
