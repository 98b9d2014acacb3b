// The launch of the uninstaller's clean-up copy.
#pragma once

// Copies the running uninstaller to a temporary file ("uni….tmp") and
// starts that copy in clean-up mode (when the undo of a killed installation
// moved the running uninstaller aside, the moved file is the one copied
// and named) with BuildCleanupCommandLine
// (uninstall/CleanupCommandLine.h). When the copy has been started the
// process ends at once with exit code 0, without the exit-time clean-up
// (its entry in the product's instance list stays behind). Returns only
// when the copy could not be started.
void LaunchCleanupCopy();
