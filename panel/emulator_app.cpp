#include "panel/emulator_app.h"

#include "panel/emulator_dlg.h"

bool CEmulatorApp::InitInstance() {
    Enable3dControls();
    CEmulatorDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;  // the panel is gone with this scope
    return false;
}
