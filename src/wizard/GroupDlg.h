// CGroupDlg: the program group page (template IDD_GROUP). It asks for the
// Start-menu group and the auto-start and desktop-icon choices. Leaving it
// (by Next or by Back) checks the name as the installation will use it
// (NormalizeGroupName: slashes as backslashes, no blanks or backslashes at
// either end): shorter than 3 characters, a name of which a component is a
// device's (NUL, CON, COM1, ...: GroupNameRefusal), or a folder that the
// system reads as the last component of either Startup folder or as no
// folder of its own below the Programs folder (a "." or ".." component, a
// colon), keeps the user on the page with a message that says why; a name
// that passes is stored trimmed of white space, as typed otherwise, with
// the two check boxes.
#pragma once
#include "framework/Framework.h"

class CGroupDlg : public CDialog {
public:
    explicit CGroupDlg(CWnd* pParent = nullptr);
    ~CGroupDlg() override;

    CEdit m_edtGroup;          // IDC_GROUP
    BOOL m_bAutoStart = 0;     // check box IDC_AUTOSTART
    BOOL m_bDesktopIcon = 0;   // check box IDC_DESKTOP_ICON
    CString m_strGroup;        // the group name, exchanged with 1000

    // Checks and stores the settings; zero (and a message) keeps the page.
    BOOL DestroyWindow() override;

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
