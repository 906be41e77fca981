// tavio: the command-line companion of TAVIO Emulator.
#include "cli/command_line.h"

int main(int argc, char** argv) {
    return tavio::cli::Main(argc, argv);
}
