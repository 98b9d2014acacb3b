// Links of the test prefix, made on its Unix side: Wine cannot make a
// junction or a symbolic link through the Windows calls. It reports a Unix
// symbolic link to a folder as a folder that is a reparse point, and one to
// a file as the file it points to (no reparse point).
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// The Unix path of a Windows path of the prefix; throws when there is none
// (or the program does not run under Wine).
std::string UnixPath(const std::string& path);

// Starts a Unix program of the host (commandLine begins with the program's
// name). Wine hands it its arguments split by the Windows rules, and its
// end cannot be waited for: the caller polls for the effect.
void RunUnix(const char* program, std::string commandLine);

// Sets the Unix mode (chmod's octal or symbolic mode) of a file or folder of
// the prefix and returns once chmod has ended; throws when it failed. A
// caller that probes the folder while chmod may still run could leave its
// probe behind (made before the change, not deletable after it).
void ChangeMode(const std::string& path, const std::string& mode);

// A symbolic link at `link` to the existing file or folder `target`, made
// when constructed and removed, as the link alone, at scope exit.
class SymbolicLink {
public:
    SymbolicLink(const std::string& link, const std::string& target);
    ~SymbolicLink();
    SymbolicLink(const SymbolicLink&) = delete;
    SymbolicLink& operator=(const SymbolicLink&) = delete;

protected:
    std::string link_, unix_;
};

// A link to a folder; throws when it does not appear as a reparse point.
class FolderLink : public SymbolicLink {
public:
    FolderLink(const std::string& link, const std::string& target);
};

// A link to a file; through the Windows calls it reads as the target.
class FileLink : public SymbolicLink {
public:
    using SymbolicLink::SymbolicLink;
};

}  // namespace bench
