// The floor of file-by-file removal: clears the attributes of every file of
// a folder tree, deletes it and removes the folders, and does nothing else.
//   floor_delete FOLDER          exit code 0 when the folder is gone
#include <windows.h>
#include <string>

namespace {

bool DeleteTree(const std::string& folder)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    return RemoveDirectoryA(folder.c_str()) != FALSE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    return DeleteTree(argv[1]) ? 0 : 1;
}
