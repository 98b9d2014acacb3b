// What the user is told about an installation that did not install, and
// about an interrupted one that could not be undone, as a table: each kind
// of outcome that the engine returns, in English and in German, against
// the texts as the user reads them (the system's reason for an error is
// the system's own text, which the prefix gives in its language).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/Language.h"
#include "common/SystemError.h"
#include "install/InstallContext.h"
#include "install/InstallRun.h"
#include "wizard/OutcomeMessages.h"

namespace {

// The German entry is found through the same lookup the program uses for a locale name, so the
// test follows whatever index the language table gives "de-DE" rather than a fixed position.
LANGID German()
{
    return kLanguages[MatchLanguage("de-DE")].id;
}

// A text of this source (UTF-8) as the program's ANSI calls give it.
std::string Ansi(const std::string& utf8)
{
    // The source's texts are UTF-8, but the messages come from ANSI calls, so each expected text
    // goes UTF-8 to UTF-16 to the active code page. UTF-8 never takes fewer bytes than UTF-16
    // units, so size()+1 covers the text and its terminator.
    std::wstring wide(utf8.size() + 1, L'\0');
    // With -1 as the length the count includes the terminator, hence the -1 on resize. For
    // example, "Änderungen" is 11 UTF-8 bytes, gets a 12-unit buffer, converts to 11 units with
    // the terminator, and ends as 10 characters.
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size())) - 1);
    // Two bytes per character plus a terminator leaves room for a double-byte code page.
    std::string ansi(wide.size() * 2 + 1, '\0');
    // As above, the returned count includes the terminator, which resize drops.
    ansi.resize(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], static_cast<int>(ansi.size()), nullptr,
                                    nullptr) - 1);
    return ansi;
}

// The expected text: "{1}" and "{2}" stand for the system's reason for
// the outcome's first and second error code.
std::string Expected(const char* pszUtf8, DWORD first, DWORD second = 0)
{
    // The conversion comes before the substitution, so the system's reason is inserted as the
    // system returns it and is not converted again.
    std::string text = Ansi(pszUtf8);
    // Each placeholder is paired with its own error code. A row whose text has only "{1}" never
    // uses the second code, whatever it is.
    const std::pair<const char*, DWORD> reasons[] = {{"{1}", first}, {"{2}", second}};
    // Only the first occurrence of each placeholder is replaced, and 3 is the length of "{1}" and
    // "{2}". The expected texts have each placeholder at most once.
    for (const auto& r : reasons) {
        const size_t at = text.find(r.first);
        if (at != std::string::npos)
            text.replace(at, 3, SystemErrorText(r.second).GetString());
    }
    return text;
}

// This builds an outcome of one kind of failure from its exit code, the item that failed and that
// item's error code. The undo fields stay as a default InstallOutcome has them.
InstallOutcome Failed(InstallFailure failure, ExitCode code, const char* item, DWORD error)
{
    InstallOutcome outcome;
    outcome.failure = failure;
    outcome.code = code;
    outcome.failedItem = item;
    outcome.failedError = error;
    return outcome;
}

// The outcome is taken by value and extended, so a failed install can be wrapped as one whose undo
// also failed. An empty missing means no absent drive or folder; a value such as "E:\\" selects
// the wording that asks the user to connect it.
InstallOutcome NotUndone(InstallOutcome outcome, const char* item, DWORD error, const char* missing = "")
{
    outcome.undone = false;
    outcome.undoItem = item;
    outcome.undoError = error;
    outcome.undoMissing = missing;
    return outcome;
}

// Each row is one kind of outcome, built as the engine would return it, with the full text a user
// reads in each language.
TEST(InstallFailureMessage, EachKindOfFailureInEnglishAndGerman)
{
    // Used as the item that could not be put back when the undo fails.
    const char* const exe = "C:\\Programme\\Pictavo 6\\Pictavo6.exe";
    const char* const key = "HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path";
    const struct {
        const char* kind;
        InstallOutcome outcome;
        const char* english;
        const char* german;
    } rows[] = {
        {"a refused install folder",
         Failed(InstallFailure::kFolderRefused, kInstallFailedCode, "C:\\", ERROR_BAD_PATHNAME),
         "Setup could not install Pictavo 6.\n\nC:\\:\n{1}.",
         "Pictavo 6 konnte nicht installiert werden.\n\nC:\\:\n{1}."},
        {"a drive without room", Failed(InstallFailure::kNoRoom, kDiskFullCode, "D:\\", ERROR_DISK_FULL),
         "Setup could not install Pictavo 6.\n\nD:\\:\n{1}.",
         "Pictavo 6 konnte nicht installiert werden.\n\nD:\\:\n{1}."},
        {"a failed step, undone", Failed(InstallFailure::kStep, kInstallFailedCode, key, ERROR_ACCESS_DENIED),
         "Setup could not install Pictavo 6.\n\nHKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path:\n{1}.",
         "Pictavo 6 konnte nicht installiert werden.\n\nHKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path:\n{1}."},
        {"a failed step whose undo left a file",
         NotUndone(Failed(InstallFailure::kStep, kInstallFailedCode, key, ERROR_ACCESS_DENIED), exe,
                   ERROR_SHARING_VIOLATION),
         "Setup could not install Pictavo 6.\n\nHKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path:\n{1}."
         "\n\nSetup could not undo every change it had made: C:\\Programme\\Pictavo 6\\Pictavo6.exe could not be "
         "put back ({2}). Setup will try again the next time it starts.",
         "Pictavo 6 konnte nicht installiert werden.\n\nHKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path:\n{1}."
         "\n\nSetup konnte nicht alle Änderungen rückgängig machen: C:\\Programme\\Pictavo 6\\Pictavo6.exe konnte "
         "nicht wiederhergestellt werden ({2}). Setup versucht es beim nächsten Start erneut."},
        {"a failed step whose undo met a drive that is not there",
         NotUndone(Failed(InstallFailure::kStep, kInstallFailedCode, key, ERROR_ACCESS_DENIED), "E:\\Samples\\a.txt",
                   ERROR_PATH_NOT_FOUND, "E:\\"),
         "Setup could not install Pictavo 6.\n\nHKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path:\n{1}."
         "\n\nSetup could not undo every change it had made: E:\\Samples\\a.txt could not be put back, because "
         "the drive or folder E:\\ is not there. Please connect it; Setup will try again the next time it starts.",
         "Pictavo 6 konnte nicht installiert werden.\n\nHKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pictavo 6\\Path:\n{1}."
         "\n\nSetup konnte nicht alle Änderungen rückgängig machen: E:\\Samples\\a.txt konnte nicht "
         "wiederhergestellt werden, weil das Laufwerk oder der Ordner E:\\ nicht vorhanden ist. Bitte schließen Sie "
         "es an; Setup versucht es beim nächsten Start erneut."},
        {"a cancel whose undo left a file",
         NotUndone(Failed(InstallFailure::kCancelled, kInstallFailedCode, "", ERROR_CANCELLED), exe,
                   ERROR_SHARING_VIOLATION),
         "The installation of Pictavo 6 was cancelled.\n\nSetup could not undo every change it had made: "
         "C:\\Programme\\Pictavo 6\\Pictavo6.exe could not be put back ({2}). Setup will try again the next time "
         "it starts.",
         "Die Installation von Pictavo 6 wurde abgebrochen.\n\nSetup konnte nicht alle Änderungen rückgängig "
         "machen: C:\\Programme\\Pictavo 6\\Pictavo6.exe konnte nicht wiederhergestellt werden ({2}). Setup "
         "versucht es beim nächsten Start erneut."},
    };
    // Every row is checked in both languages, so a missing translation or a wrong branch shows in
    // the row that names the case.
    for (const auto& row : rows) {
        // Labels any failing expectation with the row's kind, because the rows share one loop.
        SCOPED_TRACE(row.kind);
        // The placeholders take their codes from the outcome itself, so "{1}" is the failed step's
        // reason and "{2}" the undo's.
        const DWORD first = row.outcome.failedError, second = row.outcome.undoError;
        EXPECT_EQ(std::string(InstallFailureMessage(row.outcome, kLanguages[kEnglish].id)),
                  Expected(row.english, first, second));
        // The German message is built from the same outcome; only the language id differs.
        EXPECT_EQ(std::string(InstallFailureMessage(row.outcome, German())), Expected(row.german, first, second));
    }
}

// Covers the message for an earlier interrupted run whose recovery failed. The cause decides the
// advice: close programs, fix and retry, or connect a drive, with deleting the journal as a last
// step for the last two causes.
TEST(RecoveryFailureMessage, EachCauseInEnglishAndGerman)
{
    // This path appears in the advice for every cause except a file in use.
    const char* const journal = "C:\\ProgramData\\Quorvane\\Setup\\Journals\\1.jnl";
    const struct {
        const char* cause;
        DWORD error;
        const char* missing;
        const char* english;
        const char* german;
    } rows[] = {
        {"a file in use", ERROR_SHARING_VIOLATION, nullptr,
         "An earlier installation of Pictavo 6 was interrupted, and Setup could not undo all of its changes.\n\n"
         "C:\\P\\a.dll:\n{1}.\n\nPlease close the programs that use this file (restarting the computer closes "
         "them all) and start Setup again.",
         "Eine frühere Installation von Pictavo 6 wurde unterbrochen, und Setup konnte nicht alle ihre Änderungen "
         "rückgängig machen.\n\nC:\\P\\a.dll:\n{1}.\n\nBitte schließen Sie die Programme, die diese Datei "
         "verwenden (ein Neustart des Computers schließt sie alle), und starten Sie Setup erneut."},
        {"another cause", ERROR_ACCESS_DENIED, nullptr,
         "An earlier installation of Pictavo 6 was interrupted, and Setup could not undo all of its changes.\n\n"
         "C:\\P\\a.dll:\n{1}.\n\nPlease correct this and start Setup again. If it cannot be corrected, an "
         "administrator can delete C:\\ProgramData\\Quorvane\\Setup\\Journals\\1.jnl; Setup then no longer "
         "undoes what is left of that installation.",
         "Eine frühere Installation von Pictavo 6 wurde unterbrochen, und Setup konnte nicht alle ihre Änderungen "
         "rückgängig machen.\n\nC:\\P\\a.dll:\n{1}.\n\nBitte beheben Sie das Problem und starten Sie Setup "
         "erneut. Lässt es sich nicht beheben, kann ein Administrator "
         "C:\\ProgramData\\Quorvane\\Setup\\Journals\\1.jnl löschen; Setup macht dann nicht mehr rückgängig, was "
         "von jener Installation übrig ist."},
        {"a drive that is not there", ERROR_PATH_NOT_FOUND, "E:\\",
         "An earlier installation of Pictavo 6 was interrupted, and Setup could not undo all of its changes.\n\n"
         "C:\\P\\a.dll:\nthe drive or folder E:\\ is not there.\n\nPlease connect it and start Setup again. If it "
         "will never come back, an administrator can delete C:\\ProgramData\\Quorvane\\Setup\\Journals\\1.jnl; "
         "Setup then no longer undoes what that installation left there.",
         "Eine frühere Installation von Pictavo 6 wurde unterbrochen, und Setup konnte nicht alle ihre Änderungen "
         "rückgängig machen.\n\nC:\\P\\a.dll:\ndas Laufwerk oder der Ordner E:\\ ist nicht vorhanden.\n\nBitte "
         "schließen Sie es an und starten Sie Setup erneut. Kommt es nie wieder, kann ein Administrator "
         "C:\\ProgramData\\Quorvane\\Setup\\Journals\\1.jnl löschen; Setup macht dann nicht mehr rückgängig, was "
         "jene Installation dort hinterlassen hat."},
    };
    // A fresh CUndoOutcome is made for each row, so one row's recorded failure cannot carry into
    // the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cause);
        CUndoOutcome recovery;
        // The failed path is the same in every row; only the error code and the missing drive
        // change. A missing drive given as nullptr is the case without an absent drive.
        recovery.NoteFailure("C:\\P\\a.dll", row.error, row.missing);
        recovery.NoteJournal(journal);
        // Only "{1}" is used here. The drive row's text has no placeholder, because its reason is
        // the absent drive and not the system's text for the error.
        EXPECT_EQ(std::string(RecoveryFailureMessage(recovery, kLanguages[kEnglish].id)),
                  Expected(row.english, row.error));
        EXPECT_EQ(std::string(RecoveryFailureMessage(recovery, German())), Expected(row.german, row.error));
    }
}

}  // namespace
