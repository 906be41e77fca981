#include "files/memory_map.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/processor.h"
#include "files/hex_scan.h"

namespace tavio {

namespace {

constexpr unsigned kMemorySize = CProcessor::kMemorySize;

// What the loader needs of a line, gathered while it streams past: its first byte, the
// "%X %X" conversion of its start, and its first bytes to quote it should it be malformed. The
// line is read only as far as it matters: a sequential line past 5 bytes is malformed whatever
// follows (read on only until its quoted start is kept), and an address line that can no
// longer yield two numbers ends the load.
class MapLine final : public CArchive::LineSink {
  public:
    explicit MapLine(bool sequential) : m_sequential(sequential) {}

    bool Append(const char* piece, std::size_t size) override {
        // The start of the line is kept by pointer into the stream's buffer, and copied only
        // when the buffer is about to be reused (BeforeRefill) or another piece follows: most
        // lines come in one piece and cost no copy.
        if (m_seen == 0) {
            m_first = piece[0];  // pieces are never empty
            m_pending = piece;
        } else {
            NextPiece(piece);
        }
        m_seen += size;
        if (m_sequential) {
            if (IsSeparator()) return true;  // read to its end, then the address section
            if (m_seen > 5) return m_seen < m_kept.size();
            m_scan.Feed(piece, size);
            return true;  // its length decides, so it is read to its end
        }
        m_scan.Feed(piece, size);
        return !(m_scan.Done() && m_scan.Count() < 2);
    }

    void BeforeRefill() override {
        if (m_pending != nullptr) KeepPending();
    }

    bool IsSeparator() const { return m_first == '#'; }
    // The low 8 bits of number `index`, 0 when the line did not yield it.
    std::uint8_t Byte(int index) const {
        return m_scan.Count() > index ? m_scan.Number(index).low : std::uint8_t{0};
    }
    HexPairScanner& Scan() { return m_scan; }
    // The start of the line as read, and whether more of it came than that. Valid until the
    // next line is read.
    std::string Kept() const {
        std::string text(m_kept.data(), m_keptSize);
        if (m_pending != nullptr) text.append(m_pending, KeptEnd() - m_keptSize);
        return text;
    }
    bool Cut() const { return m_seen > m_kept.size(); }

  private:
    HexPairScanner m_scan;
    unsigned long long m_seen = 0;
    bool m_sequential;
    char m_first = 0;  // 0 until the first piece, so no line before it is a separator
    const char* m_pending = nullptr;  // the piece from m_keptSize on, not yet copied
    std::size_t m_keptSize = 0;       // bytes of the start copied into m_kept
    std::array<char, LoadResult::kKeptLineBytes> m_kept;

    std::size_t KeptEnd() const {
        return static_cast<std::size_t>(std::min<unsigned long long>(m_seen, m_kept.size()));
    }
    void KeepPending() {
        const std::size_t end = KeptEnd();
        std::copy(m_pending, m_pending + (end - m_keptSize),
                  m_kept.begin() + static_cast<std::ptrdiff_t>(m_keptSize));
        m_keptSize = end;
        m_pending = nullptr;
    }
    [[gnu::noinline]] void NextPiece(const char* piece) {
        if (m_pending != nullptr) KeepPending();
        if (m_seen < m_kept.size()) m_pending = piece;
    }
};

// Out of the line loop's way: a load ends once, and the loop stays as tight as without them.
[[gnu::noinline, gnu::cold]] LoadResult Stop(LoadStatus status, unsigned long long line,
                                             MapCode code,
                                             std::vector<std::string> arguments = {}) {
    LoadResult result;
    result.status = status;
    result.line = line;
    result.code = code;
    result.arguments = std::move(arguments);
    return result;
}

[[gnu::noinline, gnu::cold]] LoadResult Malformed(const MapLine& text, unsigned long long line,
                                                  MapCode code,
                                                  std::vector<std::string> arguments = {}) {
    LoadResult result = Stop(LoadStatus::Malformed, line, code, std::move(arguments));
    result.lineText = text.Kept();
    result.lineCut = text.Cut();
    return result;
}

}  // namespace

LoadResult LoadMemoryMap(CArchive& archive, std::uint8_t* memory) {
    if (!archive.IsLoading()) return Stop(LoadStatus::ReadError, 1, MapCode::NotLoading);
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
                return Stop(LoadStatus::ReadError, lineNumber + 1, MapCode::ReadError);
            }
            return Stop(LoadStatus::Complete, 0, MapCode::None);
        }
        ++lineNumber;
        line.Scan().Finish();

        if (addressSection) {
            // The end of the address section.
            if (line.Scan().Count() < 2) return Stop(LoadStatus::Complete, 0, MapCode::None);
            const HexNumber& address = line.Scan().Number(0);
            if (address.negative && address.magnitude != 0) {
                return Malformed(line, lineNumber, MapCode::NegativeAddress);
            }
            if (address.magnitude >= kMemorySize) {
                if (address.magnitude >= HexNumber::kSaturated)
                    return Malformed(line, lineNumber, MapCode::AddressFarAbove);
                return Malformed(line, lineNumber, MapCode::AddressAbove,
                                 {HexText(address.magnitude, 1)});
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
            if (length > 5) return Malformed(line, lineNumber, MapCode::LineTooLong);
            return Malformed(line, lineNumber, MapCode::LineLength, {std::to_string(length)});
        }
        const unsigned count = length == 2 ? 1u : 2u;
        if (position + count > kMemorySize) {
            return Malformed(line, lineNumber, MapCode::PastEnd);
        }
        memory[position] = line.Byte(0);
        if (count == 2) memory[position + 1] = line.Byte(1);
        position += count;
    }
}

std::string ReasonText(const LoadResult& result, Language language) {
    return Render(result.code, result.arguments, language);
}

std::string FormatMemoryMap(const std::uint8_t* memory) {
    std::string text(kMemorySize * 4, '\0');
    for (unsigned i = 0; i < kMemorySize; ++i) {
        PutHex(&text[4 * i], memory[i]);
        text[4 * i + 2] = '\r';
        text[4 * i + 3] = '\n';
    }
    return text;
}

}  // namespace tavio
