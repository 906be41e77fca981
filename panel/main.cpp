// tavio-emulator: the TAVIO front panel. It reads no command line.
#include <csignal>

#include "files/file.h"
#include "panel/emulator_app.h"

// The one application object, constructed during static initialisation like theProcessor.
CEmulatorApp theApp;

int main(int argc, char** argv) {
    // A save into a FIFO whose reader left, or past `ulimit -f`, fails with a message instead
    // of ending the panel and its unsaved work.
    tavio::IgnoreFileSignals();
    // A window outlives the terminal it was started from: closing that terminal (SIGHUP) must
    // not end the panel and take the unsaved memory and source with it.
    std::signal(SIGHUP, SIG_IGN);
    return AfxWinMain(argc, argv);
}
