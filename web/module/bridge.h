// What the files of the module's C interface share: the input buffer (tavio_buffer()), the
// text out (valid until the next call into the module, its size from tavio_text_size()), and
// the page's Machine. Defined in bindings.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/machine.h"
#include "core/processor.h"

namespace tavio::web {

// The first `size` bytes the caller wrote into the buffer.
std::string_view Input(std::uint32_t size);
// `text` as the text out: its bytes, valid until the next call.
const char* Output(std::string text);

// One Machine of the page, with a processor of its own (never theProcessor, so that several
// machines can live side by side).
struct WebMachine {
    CProcessor cpu{};
    tavio::Machine machine{cpu};
    std::string phaseDone;  // what the last single phase did, with values
    WebMachine() { cpu.Reset(1); }
};

}  // namespace tavio::web
