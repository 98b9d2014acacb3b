// The application object. The whole life of the program takes place in
// its InitInstance: it chooses the mode from the file name and the command
// line and hands over to the setup run, the uninstall launcher or, in the
// clean-up copy, the uninstall run. The program has no main window of its
// own; the only modal loops are the wizard's and those of message boxes.
//
//   install mode   the file name contains "setup.exe" (in any case, folder
//                  names included), or argument 1 is "-install" (any case)
//   uninstall mode any other file name, normally PtvUnInst.exe
//   clean-up mode  argument 1 is "-delself" (exact case) and an argument 2,
//                  the uninstaller's path, follows; unless that is a full
//                  path of a file (drive letter, colon and backslash, or a
//                  network path), the process ends with exit code 0 at once
//                  and changes nothing
//
// "-s" in any case as any argument makes the run silent; "-log FILE" in any
// mode writes the diagnostics log (common/Diagnostics.h). One setup at a time
// (common/SetupLock.h): install mode and the uninstaller take the machine-wide
// lock first (the clean-up copy inherits it) and end at once, changing
// nothing, while another holds it. Then an installation that a dead process
// left half-way is undone. Exit codes: 0, 1 (a damaged setup), 1602 (the
// installation was cancelled and undone), 1603 (it failed and was undone,
// or an interrupted one could not be undone), 1618 (another setup runs).
//
// Before any static object is constructed, the process restricts the
// search for libraries loaded by name to the system folder (app/
// LibrarySearch.cpp): a library planted beside the program, in the current
// folder or on PATH is never loaded.
#pragma once
#include "common/ExitCodes.h"
#include "framework/App.h"

class CSetupApp : public CWinApp {
public:
    CSetupApp() = default;
    BOOL InitInstance() override;
    // Logs the exit code and ends with it.
    int ExitInstance() override;
    DECLARE_MESSAGE_MAP()

private:
    // What the program ends with when InitInstance returns.
    ExitCode m_exitCode = kSucceededCode;
};

extern CSetupApp theApp;
