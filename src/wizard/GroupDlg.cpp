#include "wizard/GroupDlg.h"
#include "app/Probes.h"
#include "app/SetupState.h"
#include "install/InstallRun.h"
#include "res/resource.h"

#include <mbstring.h>

namespace {

const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The shortest group name the page accepts, in bytes of the ANSI text.
const int kMinGroupLength = 3;

// The lower-cased last component of a Startup folder path: the text after
// its last backslash, or the whole text. Empty for a missing value.
CString LastComponentLower(const CString& path)
{
    CString last = path.Mid(path.ReverseFind('\\') + 1);
    last.MakeLower();
    return last;
}

// The folder below the Programs folder that a group name (normalised as
// the installation normalises it) stands for, as the system reads a path,
// lower-cased: empty components go, and each component loses its trailing
// dots and blanks. False for a name that would not stay a folder of its
// own below the Programs folder: a component of dots and blanks alone ("."
// is the folder above it, ".." climbs) or a colon (a drive or a stream).
bool FolderAsSystemReadsIt(const CString& name, CString& folder)
{
    folder.Empty();
    for (const char* p = name; *p;) {
        const char* start = p;
        const char* end = p;   // after the last character that stays
        for (; *p && *p != '\\'; p = CharNextA(p)) {
            if (*p == ':')
                return false;
            if (*p != '.' && *p != ' ')
                end = CharNextA(p);
        }
        if (p > start) {
            if (end == start)
                return false;
            if (!folder.IsEmpty())
                folder += '\\';
            folder += CString(start, static_cast<int>(end - start));
        }
        if (*p)
            ++p;
    }
    folder.MakeLower();
    return true;
}

bool SameText(const CString& a, const CString& b)
{
    return _mbscmp(reinterpret_cast<const unsigned char*>(a.GetString()),
                   reinterpret_cast<const unsigned char*>(b.GetString())) == 0;
}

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

    // Shortcuts in a group named like a Startup folder would start with
    // Windows; both the user's and the all-users' folder are refused,
    // whatever the install type. So is a name that the system would read
    // as another folder than its own below the Programs folder ("x\..",
    // "x\..\StartUp", "StartUp.").
    CString folder;
    CString userStartup = LastComponentLower(ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, "Startup"));
    CString commonStartup = LastComponentLower(ReadRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, "Common Startup"));
    if (!FolderAsSystemReadsIt(used, folder) || SameText(folder, userStartup) || SameText(folder, commonStartup)) {
        AfxMessageBox(IDS_GROUP_IS_STARTUP, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }

    g_bAutoStart = m_bAutoStart;
    g_bDesktopIcon = m_bDesktopIcon;
    g_strGroupName = m_strGroup;
    return CDialog::DestroyWindow();
}
