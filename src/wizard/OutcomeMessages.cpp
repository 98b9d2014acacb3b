#include "wizard/OutcomeMessages.h"

#include "common/SystemError.h"
#include "framework/Module.h"
#include "install/InstallContext.h"
#include "install/InstallRun.h"
#include "res/resource.h"

namespace {

// The string-table entry in the language given (0: the run's).
CString LoadText(UINT nID, LANGID language)
{
    CString text;
    if (language)
        text.LoadString(AfxGetResourceHandle(), nID, language);
    else
        text.LoadString(nID);
    return text;
}

// The entry filled with the texts.
CString Formatted(UINT nID, LANGID language, const char* a, const char* b, const char* c = "")
{
    CString text;
    text.Format(LoadText(nID, language), a, b, c);
    return text;
}

}  // namespace

CString InstallFailureMessage(const InstallOutcome& outcome, LANGID language)
{
    CString message = outcome.failure == InstallFailure::kCancelled
                          ? LoadText(IDS_CANCELLED_NOT_UNDONE, language)
                          : Formatted(IDS_INSTALL_FAILED, language, outcome.failedItem,
                                      SystemErrorText(outcome.failedError));
    // A drive or folder that is not there is named: the user can connect
    // it, which the system's text for a path not found does not say.
    if (!outcome.undone)
        message += outcome.undoMissing.IsEmpty()
                       ? Formatted(IDS_UNDO_INCOMPLETE, language, outcome.undoItem, SystemErrorText(outcome.undoError))
                       : Formatted(IDS_UNDO_MISSING, language, outcome.undoItem, outcome.undoMissing);
    return message;
}

CString RecoveryFailureMessage(const CUndoOutcome& recovery, LANGID language)
{
    // The advice to close the programs that use the file fits a file in use
    // alone; a drive or folder that is not there is named; any other cause
    // is named by the system's text. Where the user cannot help it, the
    // journal that keeps the steps is the way out.
    const DWORD error = recovery.FailedError();
    if (*recovery.MissingFolder())
        return Formatted(IDS_RECOVERY_MISSING, language, recovery.FailedItem(), recovery.MissingFolder(),
                         recovery.Journal());
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    return Formatted(inUse ? IDS_RECOVERY_FAILED : IDS_RECOVERY_FAILED_CAUSE, language, recovery.FailedItem(),
                     SystemErrorText(error), recovery.Journal());
}

CString FolderRefusalMessage(FolderRefusal refusal, const char* pszFolder)
{
    CString message;
    message.Format(LoadText(refusal == FolderRefusal::kNamesDevice ? IDS_DEVICE_FOLDER : IDS_REFUSED_FOLDER, 0),
                   pszFolder);
    return message;
}

const char* ShortcutTroubleMessage(ShortcutTrouble trouble)
{
    return trouble == ShortcutTrouble::kTarget ? "SetPath failed!" : "SetDescription failed!";
}
