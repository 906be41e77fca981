// A second, plain reading of the memory map format, for the fuzz target and its kept corpus:
// the whole input in memory, split into lines by hand, each line converted by the C library's
// own sscanf. Used to check the bounded streaming reader against it.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace tavio::testing {

// Serves a text in small pieces of cycling sizes, so that lines, CR LF pairs and numbers are
// split across the reader's refills.
class ChunkedBuf : public std::streambuf {
  public:
    ChunkedBuf(std::string_view text, std::size_t largest);

  protected:
    int_type underflow() override;

  private:
    std::string m_text;
    std::size_t m_next = 0;
    std::size_t m_largest;
    std::size_t m_turn = 0;
};

// Empty when the library's reader, its line splitting and its conversions agree with the
// plain reading on `data`, and the listing and the writer behave; otherwise what differs.
std::string CheckMemoryMapInput(std::string_view data);

}  // namespace tavio::testing
