// The exit codes of a run that failed or was cancelled, which the
// installation, the uninstaller and the program's start-up all end with.
#pragma once

// Windows Installer's exit code of an installation that failed, which
// deployment tools know: the setup ends with it after a failed run.
constexpr int kInstallFailedCode = 1603;
// Windows Installer's exit code of an installation that the user cancelled.
constexpr int kInstallCancelledCode = 1602;
