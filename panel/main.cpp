// tavio-emulator: the TAVIO front panel. It reads no command line.
#include "panel/emulator_app.h"

// The one application object, constructed during static initialisation like theProcessor.
CEmulatorApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
