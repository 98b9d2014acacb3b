#include "wizard/SetupDlg.h"

#include <commctrl.h>

#include "app/SetupState.h"
#include "install/FileSet.h"
#include "install/InstallRun.h"
#include "install/Paths.h"
#include "res/resource.h"
#include "win/HeapBuffer.h"
#include "wizard/AgreementDlg.h"
#include "wizard/FolderDlg.h"
#include "wizard/GroupDlg.h"
#include "wizard/IntoDlg.h"
#include "wizard/StartDlg.h"

namespace {
// Gap between the side picture and the page, in pixels.
const int kPageGap = 4;
// The shortest time between two updates of the progress bar and the file
// line; the messages are handled at every file.
const DWORD kProgressIntervalMs = 40;

// One colour channel of a 32-bit pixel.
inline int Channel(DWORD pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// A copy of the bitmap at another size, each pixel interpolated between the
// four nearest source pixels: smooth at the sizes of 125 to 200 %, where a
// stretch that repeats pixels would show steps. Empty on failure. (The
// pixels lie in heap buffers: the C++ library's containers would bring its
// exception support into the program.)
win::ScopedBitmap CreateScaledBitmap(HBITMAP hSource, int cx, int cy)
{
    BITMAP bm;
    if (!::GetObjectA(hSource, sizeof bm, &bm) || cx <= 0 || cy <= 0)
        return {};
    const int sw = bm.bmWidth, sh = bm.bmHeight;

    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = sw;
    bi.bmiHeader.biHeight = -sh;   // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    win::HeapBuffer<DWORD> srcPixels(static_cast<size_t>(sw) * sh);
    if (!srcPixels)
        return {};
    const DWORD* src = srcPixels.Get();
    win::ScreenDC screen(::GetDC(nullptr));
    int rows = ::GetDIBits(screen.Get(), hSource, 0, sh, srcPixels.Get(), &bi, DIB_RGB_COLORS);
    if (rows != sh)
        return {};

    // Source positions in 1/256 pixel, pixel centres mapped onto pixel
    // centres.
    win::HeapBuffer<DWORD> dstPixels(static_cast<size_t>(cx) * cy);
    if (!dstPixels)
        return {};
    DWORD* dst = dstPixels.Get();
    for (int y = 0; y < cy; ++y) {
        int fy = ((2 * y + 1) * sh * 128) / cy - 128;
        if (fy < 0)
            fy = 0;
        int y0 = fy >> 8, wy = fy & 0xFF;
        int y1 = y0 + 1 < sh ? y0 + 1 : y0;
        for (int x = 0; x < cx; ++x) {
            int fx = ((2 * x + 1) * sw * 128) / cx - 128;
            if (fx < 0)
                fx = 0;
            int x0 = fx >> 8, wx = fx & 0xFF;
            int x1 = x0 + 1 < sw ? x0 + 1 : x0;
            DWORD p00 = src[y0 * sw + x0], p01 = src[y0 * sw + x1];
            DWORD p10 = src[y1 * sw + x0], p11 = src[y1 * sw + x1];
            DWORD out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int top = Channel(p00, shift) * (256 - wx) + Channel(p01, shift) * wx;
                int bottom = Channel(p10, shift) * (256 - wx) + Channel(p11, shift) * wx;
                int v = (top * (256 - wy) + bottom * wy + 32768) >> 16;
                out |= static_cast<DWORD>(v) << shift;
            }
            dst[static_cast<size_t>(y) * cx + x] = out;
        }
    }

    // 24 bits: a 32-bit bitmap would make the static look for transparency.
    BITMAPINFO out = {};
    out.bmiHeader = bi.bmiHeader;
    out.bmiHeader.biWidth = cx;
    out.bmiHeader.biHeight = -cy;
    out.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    win::ScopedBitmap scaled(::CreateDIBSection(nullptr, &out, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!scaled)
        return {};
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;
    rows = ::SetDIBits(screen.Get(), scaled.Get(), 0, cy, dst, &bi, DIB_RGB_COLORS);
    if (rows != cy)
        return {};
    return scaled;
}

}  // namespace

bool RegisterWizardControls()
{
    // The manifest's dependency makes this the version 6 library; the
    // library search allows only the system's copies. It stays loaded
    // until the process ends: the classes it registers serve every window
    // of the wizard, so the module reference has no owner to give it back.
    HMODULE comctl = ::LoadLibraryA("comctl32.dll");
    if (!comctl)
        return false;
    using InitProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitProc>(reinterpret_cast<void*>(::GetProcAddress(comctl, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    return init && init(&icc);
}

CSetupDlg::CSetupDlg(CWnd* pParent) : CDialog(IDD_SETUP, pParent)
{
    RegisterWizardControls();
}

CSetupDlg::~CSetupDlg()
{
    // The page still shown when the dialog ended (the ready page after
    // Finish, any page after a cancel). Its window went with the frame's.
    delete m_pPage;
    // The scaled picture goes with its owner, after the static's window.
}

BEGIN_MESSAGE_MAP(CSetupDlg, CDialog)
    ON_BN_CLICKED(IDC_BACK, &CSetupDlg::OnBack)
END_MESSAGE_MAP()

void CSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_PICTURE, m_stcPicture);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDOK, m_btnNext);
}

BOOL CSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ScalePicture();
    CenterOnWorkArea();
    m_btnNext.GetWindowText(g_strNextCaption);
    m_btnCancel.GetWindowText(g_strCancelCaption);
    OnOK();
    return FALSE;
}

BOOL CSetupDlg::LeavePage()
{
    if (!m_pPage)
        return TRUE;
    if (!m_pPage->DestroyWindow())
        return FALSE;
    delete m_pPage;
    m_pPage = nullptr;
    return TRUE;
}

void CSetupDlg::CenterOnWorkArea()
{
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (!::GetMonitorInfoA(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi))
        return;
    RECT rc;
    GetWindowRect(&rc);
    const RECT& work = mi.rcWork;
    int x = work.left + ((work.right - work.left) - (rc.right - rc.left)) / 2;
    int y = work.top + ((work.bottom - work.top) - (rc.bottom - rc.top)) / 2;
    // A frame larger than the work area keeps its caption on the screen.
    if (x < work.left)
        x = work.left;
    if (y < work.top)
        y = work.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSetupDlg::ScalePicture()
{
    // The bitmap is drawn for the dialog font at 96 DPI, where the static
    // takes the bitmap's own size. At another DPI the font, and with it
    // every control of the templates, grows by the ratio of the dialog base
    // units; the picture grows by the same ratio.
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    LOGFONTA lf;
    if (!hFont || !::GetObjectA(hFont, sizeof lf, &lf))
        return;
    win::ScreenDC screen(::GetDC(nullptr));
    const int dpi = ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
    const int points = ::MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, dpi);
    lf.lfHeight = -::MulDiv(points, 96, 72);
    lf.lfWidth = 0;
    SIZE base96 = {0, 0};
    if (win::ScopedFont font96{::CreateFontIndirectA(&lf)}) {
        // Dialog base units: the average width of the letters, rounded,
        // and the font's height. The font is deselected before its owner
        // deletes it.
        HGDIOBJ hOld = ::SelectObject(screen.Get(), font96.Get());
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        SIZE extent;
        TEXTMETRICA tm;
        if (::GetTextExtentPoint32A(screen.Get(), kLetters, 52, &extent) && ::GetTextMetricsA(screen.Get(), &tm))
            base96 = {(extent.cx / 26 + 1) / 2, tm.tmHeight};
        ::SelectObject(screen.Get(), hOld);
    }
    screen.Reset();
    RECT now = {0, 0, 4, 8};   // one base unit each way
    ::MapDialogRect(m_hWnd, &now);
    if (base96.cx <= 0 || base96.cy <= 0 || (now.right == base96.cx && now.bottom == base96.cy))
        return;

    HBITMAP hOriginal = m_stcPicture.GetBitmap();
    BITMAP bm;
    if (!hOriginal || !::GetObjectA(hOriginal, sizeof bm, &bm))
        return;
    m_scaledPicture = CreateScaledBitmap(hOriginal, ::MulDiv(bm.bmWidth, now.right, base96.cx),
                                         ::MulDiv(bm.bmHeight, now.bottom, base96.cy));
    if (!m_scaledPicture)
        return;
    // The static takes the new bitmap's size, as it took the original's,
    // and gives back the bitmap it showed, which is ours to delete.
    win::ScopedBitmap replaced(m_stcPicture.SetBitmap(m_scaledPicture.Get()));
    if (replaced.Get() == m_scaledPicture.Get())
        replaced.Release();
}

void CSetupDlg::OnOK()
{
    // Next is disabled while the installation runs; a command that reaches
    // the frame from the messages handled meanwhile starts nothing.
    if (m_bInstalling)
        return;
    // The ready page is not left: it stays for the installing and
    // finished states.
    if (m_nPage < kReady && !LeavePage())
        return;
    EnterPage(m_nPage + 1);
}

void CSetupDlg::OnBack()
{
    // Back acts on the agreement to the ready page. It is hidden on the
    // welcome page and disabled from the installing state on; a command
    // that reaches the frame there anyway is ignored.
    if (m_bInstalling || m_nPage < kAgreement || m_nPage > kReady)
        return;
    // The ready page keeps the base DestroyWindow: leaving it always
    // succeeds.
    if (!LeavePage())
        return;
    EnterPage(m_nPage - 1);
}

void CSetupDlg::EnterPage(int nPage)
{
    m_nPage = nPage;
    if (m_strTitle.IsEmpty())
        GetWindowText(m_strTitle);
    if (m_nPage != kAgreement) {
        m_btnNext.SetWindowText(g_strNextCaption);
        m_btnCancel.SetWindowText(g_strCancelCaption);
    }

    switch (m_nPage) {
    case kWelcome:
        m_pPage = new CIntoDlg(this);
        m_pPage->Create(IDD_WELCOME, this);
        m_btnBack.ShowWindow(SW_HIDE);
        break;
    case kAgreement: {
        CString text;
        text.LoadString(IDS_YES_BUTTON);
        m_btnNext.SetWindowText(text);
        text.LoadString(IDS_NO_BUTTON);
        m_btnCancel.SetWindowText(text);
        m_btnBack.ShowWindow(SW_SHOW);
        m_stcPicture.ShowWindow(SW_HIDE);
        m_pPage = new CAgreementDlg(this);
        m_pPage->Create(IDD_AGREEMENT, this);
        text.LoadString(IDS_AGREEMENT_CAPTION);
        SetWindowText(text);
        // The agreement page places and shows itself; the focus stays.
        return;
    }
    case kDestination:
        m_pPage = new CFolderDlg(this);
        m_pPage->Create(IDD_FOLDER, this);
        break;
    case kGroup:
        m_pPage = new CGroupDlg(this);
        m_pPage->Create(IDD_GROUP, this);
        break;
    case kReady:
        m_pPage = new CStartDlg(this);
        m_pPage->Create(IDD_START, this);
        break;
    case kInstalling:
        RunInstallingState();
        return;
    default:
        Finish();
        return;
    }
    PlacePage();
}

void CSetupDlg::PlacePage()
{
    SetWindowText(m_strTitle);
    m_stcPicture.ShowWindow(SW_SHOW);
    m_btnNext.EnableWindow(TRUE);
    m_btnNext.SetFocus();

    RECT rc;
    m_stcPicture.GetWindowRect(&rc);
    ScreenToClient(&rc);
    m_pPage->SetWindowPos(&CWnd::wndTop, rc.right + kPageGap, rc.top, 0, 0,
                          SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CSetupDlg::RunInstallingState()
{
    CWnd* pPage = m_pPage;
    pPage->GetDlgItem(IDC_READY_TEXT)->ShowWindow(SW_HIDE);
    pPage->GetDlgItem(IDC_READY_HINT)->ShowWindow(SW_HIDE);
    pPage->GetDlgItem(IDC_INSTALLING)->ShowWindow(SW_SHOW);
    pPage->UpdateWindow();

    // Cancel stays: the run can be cancelled and undone while it goes on.
    m_btnBack.EnableWindow(FALSE);
    m_btnNext.EnableWindow(FALSE);
    UpdateWindow();

    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    m_bInstalling = true;
    SetInstallObserver(this);
    int result = RunInstallation();
    m_bFailed = result != 0;
    SetInstallObserver(nullptr);
    m_bInstalling = false;
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    // Cancelled and undone: the wizard ends as after any cancel.
    if (result == kInstallCancelledCode) {
        CDialog::OnCancel();
        return;
    }
    // From the finished state on, there is nothing left to cancel.
    m_btnCancel.EnableWindow(FALSE);

    pPage->GetDlgItem(IDC_INSTALLING)->ShowWindow(SW_HIDE);
    pPage->GetDlgItem(IDC_PROGRESS)->ShowWindow(SW_HIDE);
    pPage->GetDlgItem(IDC_PROGRESS_FILE)->ShowWindow(SW_HIDE);
    // What failed, and why, before the page says that nothing was
    // installed.
    if (m_bFailed)
        AfxMessageBox(InstallFailureMessage(), MB_OK | MB_ICONERROR);

    CString text;
    m_btnNext.EnableWindow(TRUE);
    text.LoadString(IDS_FINISH_BUTTON);
    m_btnNext.SetWindowText(text);

    // A failed installation has no product to run.
    pPage->GetDlgItem(IDC_RUN_AFTER)->ShowWindow(m_bFailed ? SW_HIDE : SW_SHOW);
    text.LoadString(m_bFailed ? IDS_NOT_INSTALLED : IDS_INSTALLED);
    pPage->SetDlgItemText(IDC_READY_TEXT, text);
    text.LoadString(m_bFailed ? (InstallationUndone() ? IDS_NOTHING_CHANGED : IDS_NOT_ALL_UNDONE)
                              : RestartNeeded() ? IDS_RESTART_NEEDED : IDS_PRESS_FINISH);
    pPage->SetDlgItemText(IDC_READY_HINT, text);
    pPage->GetDlgItem(IDC_READY_TEXT)->ShowWindow(SW_SHOW);
    pPage->GetDlgItem(IDC_READY_HINT)->ShowWindow(SW_SHOW);

    m_btnNext.SetFocus();
}

void CSetupDlg::OnInstallStart(int nTotal)
{
    m_nProgressTotal = nTotal;
    m_dwProgressShown = ::GetTickCount();
    CWnd* pBar = m_pPage->GetDlgItem(IDC_PROGRESS);
    pBar->SendMessage(PBM_SETRANGE32, 0, nTotal);
    pBar->SendMessage(PBM_SETPOS, 0);
    pBar->ShowWindow(SW_SHOW);
    m_pPage->SetDlgItemText(IDC_PROGRESS_FILE, "");
    m_pPage->GetDlgItem(IDC_PROGRESS_FILE)->ShowWindow(SW_SHOW);
    PumpWaitingMessages();
}

void CSetupDlg::OnFilePlaced(int nDone, const char* pszFolder, const char* pszName)
{
    DWORD now = ::GetTickCount();
    if (nDone < m_nProgressTotal && now - m_dwProgressShown < kProgressIntervalMs)
        return;
    m_dwProgressShown = now;
    m_pPage->GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_SETPOS, nDone);
    m_pPage->SetDlgItemText(IDC_PROGRESS_FILE, JoinPath(pszFolder, pszName));
}

void CSetupDlg::KeepAlive() { PumpWaitingMessages(); }

void CSetupDlg::PumpWaitingMessages()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // For the modal loop, which ends on it.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // Escape and Enter go through the dialog manager as in the modal
        // loop: they reach OnCancel and OnOK, which ignore them now.
        if (::IsDialogMessageA(m_hWnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

BOOL CSetupDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The frame and its children ask their parents for the cursor first;
    // without this the arrow would replace the wait cursor at the first
    // move of the mouse.
    if (message == WM_SETCURSOR && m_bInstalling) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        *pResult = TRUE;
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

void CSetupDlg::Finish()
{
    // The box replaces whatever the command line asked for; after a
    // failed installation there is nothing to run.
    g_bRunAfter = m_bFailed ? 0 : (int)::SendDlgItemMessageA(m_pPage->m_hWnd, IDC_RUN_AFTER, BM_GETCHECK, 0, 0);
    CDialog::OnOK();
}

void CSetupDlg::OnCancel()
{
    // While it installs: the run is held (the copy workers take no further
    // file, and its own thread is in this question) and goes on after No;
    // after Yes it stops at its next file and undoes what it did.
    if (m_bInstalling) {
        if (m_bAskingCancel || InstallCancelRequested())
            return;
        m_bAskingCancel = true;
        PauseInstall(true);
        if (AfxMessageBox(IDS_CONFIRM_CANCEL_INSTALL, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            RequestInstallCancel();
        PauseInstall(false);
        m_bAskingCancel = false;
        return;
    }
    // Escape reaches OnCancel even when the Cancel button is disabled (the
    // dialog manager does not look at it): after the installation there is
    // nothing left to cancel.
    if (!m_btnCancel.IsWindowEnabled())
        return;
    if (AfxMessageBox(IDS_CONFIRM_CANCEL, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        CDialog::OnCancel();
}
