// The floor of file-by-file installation: copies a folder tree with
// CreateDirectoryA and CopyFileA and does nothing else.
//   floor_copy SOURCE TARGET     exit code 0 when every entry was copied
#include <windows.h>
#include <string>

namespace {

bool CopyTree(const std::string& source, const std::string& target)
{
    if (!CreateDirectoryA(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((source + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string from = source + "\\" + name, to = target + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from, to) && ok;
        else
            ok = CopyFileA(from.c_str(), to.c_str(), FALSE) && ok;
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    return CopyTree(argv[1], argv[2]) ? 0 : 1;
}
