// The application shell: runs the front panel as the program's main window and ends the
// program when the panel closes.
#pragma once

#include "panel/toolkit/toolkit.h"

class CEmulatorApp : public CWinApp {
  public:
    CEmulatorApp() = default;
    // Shows the panel modally; returns false so that the program ends when it closes.
    bool InitInstance() override;
};
