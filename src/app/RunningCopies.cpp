#include "app/RunningCopies.h"

#include <string.h>

#include "common/Diagnostics.h"
#include "common/InstallNames.h"
#include "common/Paths.h"
#include "common/SetupLock.h"
#include "common/SetupState.h"
#include "framework/Collections.h"
#include "framework/Module.h"
#include "framework/String.h"
#include "instances/InstanceManager.h"
#include "res/resource.h"
#include "win/HeapBuffer.h"

namespace {

// wParam of the close request to a running copy: the product knows it
// comes from the setup program.
const WPARAM kCloseFromSetup = 1001;
// How often the wait looks at the copies' windows.
const DWORD kWaitSliceMs = 100;
// The class of dialog boxes and message boxes.
const char kDialogClass[] = "#32770";

// One running copy of the product.
struct RunningCopy {
    DWORD pid;
    HWND window;          // its instance window, or null
    HANDLE process;       // for the wait (and the termination, when allowed); null when it cannot be opened
    bool canTerminate;
};

// Whether the image of an open process is the product's executable.
bool IsProductImage(HANDLE hProcess)
{
    char szImage[MAX_PATH * 2] = "";
    DWORD dwSize = sizeof(szImage);
    if (!QueryFullProcessImageNameA(hProcess, 0, szImage, &dwSize))
        return false;
    const char* pszName = szImage + FindLastSeparator(szImage) + 1;
    return EqualsNoCase(pszName, kProductExe);
}

// The copies among the listed processes, each opened for the wait.
class CRunningCopies {
public:
    CRunningCopies() = default;
    CRunningCopies(const CRunningCopies&) = delete;
    CRunningCopies& operator=(const CRunningCopies&) = delete;
    ~CRunningCopies()
    {
        for (int i = 0; i < m_nCount; ++i)
            if (m_copies.Get()[i].process)
                CloseHandle(m_copies.Get()[i].process);
    }

    // The listed processes other than this one that are copies of the
    // product.
    void Find()
    {
        CDWordArray ids;
        if (g_InstanceManager.CountInstances() <= 1 || !g_InstanceManager.CopyInstanceIds(ids) || ids.IsEmpty() ||
            !m_copies.Resize(static_cast<size_t>(ids.GetSize())))
            return;
        const DWORD self = GetCurrentProcessId();
        for (INT_PTR i = 0; i < ids.GetSize(); ++i) {
            // This program's own processes (a clean-up copy, a setup that
            // has not ended yet) stand in the list too: they are no copies.
            if (ids[i] == self || IsSetupProcess(ids[i]))
                continue;
            RunningCopy copy = {ids[i], COXInstanceManager::FindInstanceWindow(ids[i]), nullptr, true};
            copy.process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       copy.pid);
            if (!copy.process) {
                copy.canTerminate = false;
                copy.process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copy.pid);
            }
            if (copy.window || (copy.process && IsProductImage(copy.process)))
                m_copies.Get()[m_nCount++] = copy;
            else if (copy.process)
                CloseHandle(copy.process);
        }
    }

    int Count() const { return m_nCount; }

    // One line per copy: its instance window's title, or its process id.
    CString Names() const
    {
        CString names, line;
        for (int i = 0; i < m_nCount; ++i) {
            const RunningCopy& copy = m_copies.Get()[i];
            char title[512] = "";
            if (copy.window)
                GetWindowTextA(copy.window, title, sizeof title);
            if (title[0])
                line.Format("    %s\n", title);
            else
                line.Format("    %s (%lu)\n", kProductExe, static_cast<unsigned long>(copy.pid));
            names += line;
        }
        names.TrimRight("\n");
        return names;
    }

    // Asks every copy with an instance window to close, ends the others,
    // waits, and ends those that are still running.
    void Close(bool bInteractive)
    {
        for (int i = 0; i < m_nCount; ++i) {
            RunningCopy& copy = m_copies.Get()[i];
            Diag("closing the running copy of the product, process %lu", static_cast<unsigned long>(copy.pid));
            if (copy.window)
                PostMessageA(copy.window, WM_CLOSE, kCloseFromSetup, 0);
            else
                End(copy);
        }
        Wait(bInteractive);
        for (int i = 0; i < m_nCount; ++i)
            End(m_copies.Get()[i]);
    }

private:
    static bool Ended(const RunningCopy& copy)
    {
        return !copy.process || WaitForSingleObject(copy.process, 0) == WAIT_OBJECT_0;
    }

    static void End(RunningCopy& copy)
    {
        if (copy.canTerminate && !Ended(copy)) {
            Diag("the copy in process %lu has not ended in time: terminated", static_cast<unsigned long>(copy.pid));
            TerminateProcess(copy.process, 0);
        }
    }

    struct AskingSearch {
        DWORD pid;
        HWND instanceWindow;
        bool found;
    };

    static BOOL CALLBACK FindAskingWindow(HWND hWnd, LPARAM lParam)
    {
        AskingSearch* search = reinterpret_cast<AskingSearch*>(lParam);
        DWORD pid = 0;
        GetWindowThreadProcessId(hWnd, &pid);
        if (pid != search->pid || hWnd == search->instanceWindow || !IsWindowVisible(hWnd) ||
            !IsWindowEnabled(hWnd))
            return TRUE;
        char className[16] = "";
        GetClassNameA(hWnd, className, sizeof className);
        search->found = GetWindow(hWnd, GW_OWNER) || strcmp(className, kDialogClass) == 0;
        return !search->found;
    }

    // True when a copy that is still running shows a window that asks the
    // user something.
    bool AnyAsks() const
    {
        for (int i = 0; i < m_nCount; ++i) {
            const RunningCopy& copy = m_copies.Get()[i];
            if (Ended(copy))
                continue;
            AskingSearch search = {copy.pid, copy.window, false};
            EnumWindows(FindAskingWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found)
                return true;
        }
        return false;
    }

    // Until every copy that was asked has ended, or kCloseWaitMs have
    // passed in which no copy asked the user anything (in an interactive
    // run; a silent one does not wait for answers that nobody gives).
    void Wait(bool bInteractive) const
    {
        DWORD counted = 0;
        DWORD last = GetTickCount();
        for (;;) {
            HANDLE running[MAXIMUM_WAIT_OBJECTS];
            DWORD n = 0;
            for (int i = 0; i < m_nCount && n < MAXIMUM_WAIT_OBJECTS; ++i) {
                const RunningCopy& copy = m_copies.Get()[i];
                if (copy.window && !Ended(copy))
                    running[n++] = copy.process;
            }
            if (n == 0)
                return;
            WaitForMultipleObjects(n, running, FALSE, kWaitSliceMs);
            DWORD now = GetTickCount();
            if (!bInteractive || !AnyAsks())
                counted += now - last;
            last = now;
            if (counted >= kCloseWaitMs)
                return;
        }
    }

    win::HeapBuffer<RunningCopy> m_copies;
    int m_nCount = 0;
};

// The question before the copies are closed; true for Yes.
bool UserAgrees(bool bInstall, const CString& names)
{
    CString caption, format, question;
    caption.LoadString(IDS_SETUP_CAPTION);
    format.LoadString(bInstall ? IDS_CLOSE_FOR_INSTALL : IDS_CLOSE_FOR_UNINSTALL);
    question.Format(format, names.GetString());
    Diag("asking whether to close the running copies of the product: %s", names.GetString());
    const bool yes = MessageBoxExA(nullptr, question, caption, MB_YESNO | MB_ICONWARNING, AfxGetResourceLanguage()) == IDYES;
    Diag("answer: %s", yes ? "Yes" : "No (nothing done)");
    if (yes)
        return true;
    if (bInstall) {
        CString aborted;
        aborted.LoadString(IDS_SETUP_ABORTED);
        MessageBoxExA(nullptr, aborted, caption, MB_OK | MB_ICONINFORMATION, AfxGetResourceLanguage());
    }
    return false;
}

}  // namespace

bool CloseRunningCopies(bool bInstall, bool bAsk)
{
    CRunningCopies copies;
    copies.Find();
    if (copies.Count() == 0)
        return true;
    if (bAsk && !UserAgrees(bInstall, copies.Names()))
        return false;
    copies.Close(!g_bSilent);
    return true;
}
