#include "panel/emulator_app.h"

#include "panel/a11y/accessibility.h"
#include "panel/emulator_dlg.h"
#include "panel/toolkit/file_dialog.h"

bool CEmulatorApp::InitInstance() {
    Enable3dControls();
    tk::PrepareQt();  // message boxes too get Qt's Japanese buttons
    tavio::a11y::Install();
    CEmulatorDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;  // the panel is gone with this scope
    return false;
}
