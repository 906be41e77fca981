/*
 * Registers the latest live recorder and answerer in two unowned pointers; CWnd::MessageBox asks
 * for the recorder on each call and opens a real box only when it gets null.
 */
#include "test_seams.h"

namespace tk::testing {

namespace {
MessageBoxRecorder* g_recorder = nullptr;
FileDialogAnswerer* g_answerer = nullptr;
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() {
    g_recorder = this;
}
MessageBoxRecorder::~MessageBoxRecorder() {
    // If A and then B were constructed, destroying A keeps B registered, while destroying B leaves
    // null rather than bringing A back.
    if (g_recorder == this) g_recorder = nullptr;
}

FileDialogAnswerer::FileDialogAnswerer(Answer answer) : m_answer(std::move(answer)) {
    g_answerer = this;
}
FileDialogAnswerer::~FileDialogAnswerer() {
    if (g_answerer == this) g_answerer = nullptr;
}

MessageBoxRecorder* CurrentMessageBoxRecorder() {
    return g_recorder;
}
FileDialogAnswerer* CurrentFileDialogAnswerer() {
    return g_answerer;
}
}  // namespace tk::testing
