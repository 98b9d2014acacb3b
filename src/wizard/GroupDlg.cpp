#include "wizard/GroupDlg.h"
#include "common/SetupState.h"
#include "install/GroupName.h"
#include "res/resource.h"

namespace {

// The shortest group name the page accepts, in bytes of the ANSI text.
const int kMinGroupLength = 3;

}  // namespace

CGroupDlg::CGroupDlg(CWnd* pParent) : CDialog(IDD_GROUP, pParent) {}

CGroupDlg::~CGroupDlg() = default;

BEGIN_MESSAGE_MAP(CGroupDlg, CDialog)
END_MESSAGE_MAP()

void CGroupDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GROUP, m_edtGroup);
    DDX_Check(pDX, IDC_AUTOSTART, m_bAutoStart);
    DDX_Check(pDX, IDC_DESKTOP_ICON, m_bDesktopIcon);
    DDX_Text(pDX, IDC_GROUP, m_strGroup);
}

BOOL CGroupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bAutoStart = g_bAutoStart;
    m_bDesktopIcon = g_bDesktopIcon;
    m_strGroup = g_strGroupName;
    UpdateData(FALSE);
    return TRUE;
}

BOOL CGroupDlg::DestroyWindow()
{
    if (!UpdateData(TRUE))
        return FALSE;
    // Only the member is trimmed; the edit box keeps the text as typed.
    m_strGroup.TrimLeft();
    m_strGroup.TrimRight();
    // The rules apply to the name as the installation will use it: with
    // slashes as backslashes and without blanks and backslashes at either
    // end, "\StartUp" is the Startup folder and "\\\" the Programs folder.
    CString used = NormalizeGroupName(m_strGroup);
    if (used.GetLength() < kMinGroupLength) {
        AfxMessageBox(IDS_GROUP_TOO_SHORT, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }

    // A name that the system reads as a device ("NUL", "Tools\COM1") can
    // be no folder: no shortcut could be made in it. Shortcuts in a group
    // named like a Startup folder would start with Windows; both the user's
    // and the all-users' folder are refused, whatever the install type. So
    // is a name that the system would read as another folder than its own
    // below the Programs folder ("x\..", "x\..\StartUp", "StartUp.").
    switch (GroupNameRefusal(used)) {
    case GroupRefusal::kNamesDevice: {
        CString format, message;
        format.LoadString(IDS_GROUP_IS_DEVICE);
        message.Format(format, m_strGroup.GetString());
        AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    case GroupRefusal::kMisplaced:
        AfxMessageBox(IDS_GROUP_IS_STARTUP, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    default:
        break;
    }

    g_bAutoStart = m_bAutoStart;
    g_bDesktopIcon = m_bDesktopIcon;
    g_strGroupName = m_strGroup;
    return CDialog::DestroyWindow();
}
