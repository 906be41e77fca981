// Runs the panel tests inside one QApplication, by default on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "panel/a11y/accessibility.h"
#include "panel/emulator_app.h"
#include "panel/toolkit/qt_support.h"

// The program's application object, as the real program has it: the panel loads its icon
// through it. Its InitInstance runs only in the shell test.
CEmulatorApp theApp;

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer checks every run, with the suppressions for what the libraries below Qt keep
// until exit (tests/panel/lsan.supp). ASAN_OPTIONS and LSAN_OPTIONS still override these.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1";
}
extern "C" const char* __lsan_default_options() {
    return "suppressions='" TAVIO_LSAN_SUPPRESSIONS "'";
}
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tk::InitializeToolkit();
    tavio::a11y::Install();  // as the program does at start
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
