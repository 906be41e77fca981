#include "panel/toolkit/test_seams.h"

namespace tk::testing {

namespace {
MessageBoxRecorder* g_recorder = nullptr;
FileDialogAnswerer* g_answerer = nullptr;
FileFaultInjector* g_faults = nullptr;
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() {
    g_recorder = this;
}
MessageBoxRecorder::~MessageBoxRecorder() {
    if (g_recorder == this) g_recorder = nullptr;
}

FileDialogAnswerer::FileDialogAnswerer(Answer answer) : m_answer(std::move(answer)) {
    g_answerer = this;
}
FileDialogAnswerer::~FileDialogAnswerer() {
    if (g_answerer == this) g_answerer = nullptr;
}

FileFaultInjector::FileFaultInjector(Call call, int error, int after)
    : m_call(call), m_error(error), m_after(after) {
    g_faults = this;
}
FileFaultInjector::~FileFaultInjector() {
    if (g_faults == this) g_faults = nullptr;
}

MessageBoxRecorder* CurrentMessageBoxRecorder() {
    return g_recorder;
}
FileDialogAnswerer* CurrentFileDialogAnswerer() {
    return g_answerer;
}
FileFaultInjector* CurrentFileFaultInjector() {
    return g_faults;
}

}  // namespace tk::testing
