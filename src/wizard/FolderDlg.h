// CFolderDlg: the destination page (template IDD_FOLDER). It shows the
// install type and the destination folder; the folder changes only through
// Browse, which opens the shell's folder browser and checks the choice: a
// folder with an old version 4 or 5 is refused, a folder that holds other
// things gets a "Pictavo 6" subfolder, a folder with a previous copy of
// this version is taken as it is, and a folder that results and that the
// install folder's rules refuse (install/InstallFolder.h: a path that names
// a device, IDS_DEVICE_FOLDER; a folder that the uninstall could not remove
// safely, IDS_REFUSED_FOLDER) is refused with a message that says why. The
// install type is stored when the page is left; leaving fails (with the
// same message) while the folder is one that is refused, as the setup run
// may have found it.
//
// Under the folder the page shows the space that the installation needs and
// the space free on the folder's drive, and names another drive that the
// installation writes to when that one is short (wizard/SpaceCheck.h),
// counted again whenever the folder or the install type changes and when
// the page is shown. Next is refused, with a message, while a drive has too
// little room (counted again when Next is pressed); Back always leaves.
#pragma once
#include "framework/Framework.h"

class CFolderDlg : public CDialog {
public:
    explicit CFolderDlg(CWnd* pParent = nullptr);
    ~CFolderDlg() override;

    CString m_strHint;         // the template's text of IDC_FOLDER_HINT
    CStatic m_stcFolder;       // IDC_FOLDER, the destination folder
    int m_nInstallType = -1;   // radio group IDC_CURRENT_USER: 0 current user, 1 all users

    // Stores the install type in g_bAllUsers, then destroys the window,
    // unless the destination is a refused folder.
    BOOL DestroyWindow() override;

    // The folder browser's callback: opens the browser on the current
    // destination, and keeps it open with a message when a typed path
    // does not validate.
    static int CALLBACK BrowseCallbackProc(HWND hWnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
    // The number of entries of a folder other than "." and "..", files and
    // folders, hidden or not; 0 when the folder cannot be searched.
    static int CountFolderEntries(const char* pszFolder);

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBrowse();
    // A radio button of the install type: the Start menu's drive may change.
    void OnInstallType();
    // Answers the frame's question before Next (wizard/WizardPage.h): the
    // room on the drives, said in a message when short.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The space lines, counted for the install type that the radio buttons
    // show.
    void UpdateSpace();
    // The text above the folder (IDC_FOLDER_HINT): the previous-copy note
    // when an earlier installation was found and the destination holds
    // "Pictavo6.exe", else the template's hint (m_strHint).
    void UpdateFolderNote();
};
