// CWnd: a thin wrapper around a window handle. Each method is about one
// Win32 call or message. A CWnd does not destroy its window when the object
// goes away: dialogs destroy their controls, and pages are left through
// DestroyWindow.
#pragma once
#include "framework/CmdTarget.h"
#include "framework/String.h"

class CDataExchange;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }

    // Binds the object to a window (and to the framework's map from
    // windows to objects); Detach undoes that.
    BOOL Attach(HWND hWnd);
    HWND Detach();
    // The object bound to the window, or a temporary wrapper (it holds only
    // the handle, one per handle value, kept for the life of the process);
    // null for a null handle.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);

    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void SetWindowText(const char* lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }
    void GetWindowText(CString& rString) const;
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
    void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
    void ScreenToClient(LPRECT lpRect) const;
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    { return ::SendMessageA(m_hWnd, message, wParam, lParam); }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    { return ::PostMessageA(m_hWnd, message, wParam, lParam); }

    CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
    void SetDlgItemText(int nID, const char* lpszString) { ::SetDlgItemTextA(m_hWnd, nID, lpszString); }
    void GetDlgItemText(int nID, CString& rString) const;

    // Destroys the window. Pages override it to refuse being left (they
    // return zero and keep their window).
    virtual BOOL DestroyWindow();

    // Data exchange between the controls and the members that
    // DoDataExchange names: bSaveAndValidate TRUE reads the controls into
    // the members, FALSE writes the members into the controls. FALSE when
    // an exchange failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // The insert-after windows of SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

protected:
    // WM_COMMAND: the message maps first. TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Called when the window has been destroyed (WM_NCDESTROY), after the
    // object was unbound from it.
    virtual void PostNcDestroy() {}
    // Unbinds the object from its destroyed window and calls PostNcDestroy
    // (the dialog's window procedure, at WM_NCDESTROY).
    void OnNcDestroy();

private:
    explicit CWnd(HWND hWndSpecial) : m_hWnd(hWndSpecial) {}
};
