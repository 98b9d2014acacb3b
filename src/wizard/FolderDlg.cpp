#include "wizard/FolderDlg.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/SetupState.h"
#include "install/InstallFolder.h"
#include "res/resource.h"
#include "win/ComInit.h"
#include "win/Handle.h"
#include "win/ItemIdList.h"
#include "wizard/OutcomeMessages.h"
#include "wizard/SpaceCheck.h"
#include "wizard/WizardPage.h"

#include <io.h>
#include <shlobj.h>

namespace {

// Executables of the product's older versions, which the page looks for
// in a chosen folder.
const char kOldExe4[] = "Pictavo.exe";
const char kOldExe5[] = "Pictavo5.exe";

// BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE.
const UINT kBrowseFlags = 0x71;

// True when the install folder's rules refuse the folder (its path names
// a device, or it could not be uninstalled safely): said in a message.
bool RefuseInstallFolder(const char* pszFolder)
{
    const FolderRefusal refusal = InstallFolderRefusal(pszFolder);
    if (refusal == FolderRefusal::kNone)
        return false;
    AfxMessageBox(FolderRefusalMessage(refusal, pszFolder), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

// True when a file (not a folder) bears the destination's name: nothing
// could be installed into it. Said in a message.
bool RefuseFileDestination(const char* pszFolder)
{
    const DWORD attributes = GetFileAttributesA(pszFolder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    CString format, message;
    format.LoadString(IDS_DESTINATION_IS_FILE);
    message.Format(format, pszFolder);
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    return true;
}

// Whether an entry of that name exists in the folder (a folder counts).
// A folder that already ends in a separator, such as a drive root, is
// joined without a second backslash.
bool EntryExists(const char* pszFolder, const char* pszName)
{
    return _access(JoinPath(pszFolder, pszName), 0) == 0;
}

}  // namespace

CFolderDlg::CFolderDlg(CWnd* pParent) : CDialog(IDD_FOLDER, pParent) {}

CFolderDlg::~CFolderDlg() = default;

BEGIN_MESSAGE_MAP(CFolderDlg, CDialog)
    ON_BN_CLICKED(IDC_BROWSE, &CFolderDlg::OnBrowse)
    ON_BN_CLICKED(IDC_CURRENT_USER, &CFolderDlg::OnInstallType)
    ON_BN_CLICKED(IDC_ALL_USERS, &CFolderDlg::OnInstallType)
END_MESSAGE_MAP()

void CFolderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FOLDER, m_stcFolder);
    DDX_Radio(pDX, IDC_CURRENT_USER, m_nInstallType);
}

BOOL CFolderDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    GetDlgItemText(IDC_FOLDER_HINT, m_strHint);
    UpdateFolderNote();
    m_stcFolder.SetWindowText(g_strInstallDir);
    m_nInstallType = g_bAllUsers;
    UpdateData(FALSE);
    UpdateSpace();
    return TRUE;
}

void CFolderDlg::UpdateSpace()
{
    CString needed, available, elsewhere;
    DescribeInstallSpace(::IsDlgButtonChecked(m_hWnd, IDC_ALL_USERS) == BST_CHECKED, needed, available, elsewhere);
    SetDlgItemText(IDC_SPACE_NEEDED, needed);
    SetDlgItemText(IDC_SPACE_AVAILABLE, available);
    SetDlgItemText(IDC_SPACE_ELSEWHERE, elsewhere);
}

void CFolderDlg::OnInstallType()
{
    UpdateSpace();
}

BOOL CFolderDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message != kWmWizardQueryNext)
        return CDialog::OnWndMsg(message, wParam, lParam, pResult);
    // The figures as they are now, also when the user has made room
    // meanwhile; then the question itself, with the message.
    UpdateSpace();
    *pResult = ConfirmInstallSpace(::IsDlgButtonChecked(m_hWnd, IDC_ALL_USERS) == BST_CHECKED) ? 0 : 1;
    return TRUE;
}

void CFolderDlg::UpdateFolderNote()
{
    if (!g_bFreshInstall && EntryExists(g_strInstallDir, kProductExe)) {
        CString note;
        note.LoadString(IDS_PREVIOUS_COPY_NOTE);
        SetDlgItemText(IDC_FOLDER_HINT, note);
    } else {
        SetDlgItemText(IDC_FOLDER_HINT, m_strHint);
    }
}

int CFolderDlg::CountFolderEntries(const char* pszFolder)
{
    win::FindFile find(JoinPath(pszFolder, "*"));
    if (!find.IsValid())
        return 0;
    int count = 0;
    do {
        if (!find.IsDotEntry())
            ++count;
    } while (find.Next());
    return count;
}

int CALLBACK CFolderDlg::BrowseCallbackProc(HWND hWnd, UINT uMsg, LPARAM, LPARAM)
{
    switch (uMsg) {
    case BFFM_INITIALIZED:
        ::SendMessageA(hWnd, BFFM_SETSELECTIONA, TRUE, (LPARAM)(const char*)g_strInstallDir);
        return 0;
    case BFFM_VALIDATEFAILEDA:
        AfxMessageBox(IDS_INVALID_FOLDER, MB_OK | MB_ICONEXCLAMATION);
        return 1;   // keep the browser open for another choice
    default:
        return 0;
    }
}

void CFolderDlg::OnBrowse()
{
    CString title;
    title.LoadString(IDS_BROWSE_TITLE);
    char displayName[MAX_PATH] = "";
    BROWSEINFOA bi = {};
    bi.hwndOwner = m_hWnd;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = displayName;
    bi.lpszTitle = title;
    bi.ulFlags = kBrowseFlags;
    bi.lpfn = BrowseCallbackProc;
    bi.lParam = 0;

    // The browser can only preselect a folder that exists; the destination
    // is made for the length of the browse and removed again if it stayed
    // empty, so that browsing leaves nothing behind.
    ::CreateDirectoryA(g_strInstallDir, nullptr);
    // The new-style browser needs COM in an apartment on this thread; the
    // shortcuts share the same once-per-process initialisation.
    win::EnsureComInitialized();
    win::ItemIdList chosen(::SHBrowseForFolderA(&bi));
    ::RemoveDirectoryA(g_strInstallDir);
    if (!chosen)
        return;

    char path[MAX_PATH] = "";
    if (::SHGetPathFromIDListA(chosen.Get(), path)) {
        if (EntryExists(path, kOldExe4) || EntryExists(path, kOldExe5)) {
            AfxMessageBox(IDS_OLD_VERSION_FOLDER, MB_OK | MB_ICONEXCLAMATION);
        } else {
            CString dest(path);
            if (!EntryExists(path, kProductExe) && CountFolderEntries(path) > 0)
                dest = JoinPath(path, kDefaultFolderName);
            // The folder that results is checked (a drive's root holds
            // other things and gets the subfolder, which is fine), while
            // the chosen folder is still there: an empty one is known by
            // its identity too, and a refused one stays as it is.
            if (RefuseInstallFolder(dest) || RefuseFileDestination(dest))
                return;
            // An empty folder, for example one just made with the
            // browser's new-folder button, is not left behind.
            ::RemoveDirectoryA(path);
            g_strInstallDir = dest;
            m_stcFolder.SetWindowText(g_strInstallDir);
            UpdateFolderNote();
            UpdateSpace();
        }
    }
}

BOOL CFolderDlg::DestroyWindow()
{
    UpdateData(TRUE);
    g_bAllUsers = m_nInstallType;
    // The folder that the setup run found (an earlier installation's) has
    // not been through Browse: it is checked when the page is left.
    if (RefuseInstallFolder(g_strInstallDir) || RefuseFileDestination(g_strInstallDir))
        return FALSE;
    return CDialog::DestroyWindow();
}
