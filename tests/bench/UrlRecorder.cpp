/*
 * Points the shell's http and https open commands at a private copy of recorder.exe and reads back
 * the lines that copy appends. Addresses, Parents and WaitForAddresses read the line files at any
 * time. AddressesWhenIdle deletes the copy to show that no recorder runs, then copies it back. The
 * destructor restores the registry values before it deletes the copy.
 */
#include "bench/UrlRecorder.h"

#include "bench/Process.h"
#include "bench/Wait.h"

namespace bench {

UrlRecorder::UrlRecorder() : dir_("urls ")
{
    exe_ = dir_ / "recorder.exe";
    log_ = dir_ / "recorder.log";
    parents_ = dir_ / "recorder.parents";
    const std::string original = BesideExe("recorder.exe");
    if (!CopyFileA(original.c_str(), exe_.c_str(), FALSE))
        ThrowLastError("copying " + original + " to " + exe_);
    // The folder's prefix "urls " puts a space in the path, so the program and the address are
    // each quoted.
    command_ = "\"" + exe_ + "\" \"%1\"";
    http_.reset(new ScopedRegValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", command_));
    https_.reset(new ScopedRegValue(HKEY_CLASSES_ROOT, "https\\shell\\open\\command", "", command_));
}

UrlRecorder::~UrlRecorder()
{
    // Restore the shell's commands first, then let the recorders end so that
    // the folder can go.
    https_.reset();
    http_.reset();
    // Deleting fails while a recorder still runs from the copy, so this waits for them to end;
    // ERROR_FILE_NOT_FOUND counts as done when the copy is already gone.
    PollUntil([&] { return DeleteFileA(exe_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; },
              DefaultTimeout());
}

namespace {

// The complete lines of the file, without their line ends.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> out;
    std::string text = ReadFile(path).value_or(std::string());
    size_t pos = 0;
    for (;;) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            break;  // a line still being written counts when it is complete
        std::string line = text.substr(pos, nl - pos);
        // recorder.exe ends each line with \r\n, so for example "a\r\nb\r\nc" yields {"a", "b"}.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

}  // namespace

std::vector<std::string> UrlRecorder::Addresses() const
{
    return Lines(log_);
}

std::vector<DWORD> UrlRecorder::Parents() const
{
    std::vector<DWORD> out;
    for (const std::string& line : Lines(parents_))
        out.push_back(static_cast<DWORD>(std::stoul(line)));
    return out;
}

std::vector<std::string> UrlRecorder::WaitForAddresses(size_t n, DWORD timeoutMs) const
{
    std::vector<std::string> got;
    // got keeps the last read, so that on a timeout the message can list what did arrive.
    if (!PollUntil([&] { return (got = Addresses()).size() >= n; }, timeoutMs ? timeoutMs : DefaultTimeout())) {
        std::string list;
        for (const std::string& a : got)
            list += " \"" + a + "\"";
        throw Error("timed out waiting for " + std::to_string(n) + " recorded web address(es); recorded " +
                    std::to_string(got.size()) + ":" + list);
    }
    return got;
}

std::vector<std::string> UrlRecorder::AddressesWhenIdle(DWORD timeoutMs) const
{
    const std::string original = BesideExe("recorder.exe");
    if (!PollUntil([&] { return DeleteFileA(exe_.c_str()) != FALSE; }, timeoutMs ? timeoutMs : ProcessTimeout()))
        ThrowLastError("waiting for the recorders to end (deleting " + exe_ + ")");
    // The registry commands still name exe_, so the copy must come back for later addresses to be
    // recorded.
    if (!CopyFileA(original.c_str(), exe_.c_str(), FALSE))
        ThrowLastError("putting " + exe_ + " back");
    return Addresses();
}

}  // namespace bench
