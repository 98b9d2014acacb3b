// A program that keeps running until the process named by its first
// argument (a process id) ends: its image file is then a file in use, as
// the running product's is during an update.
//
//   engine_waiter PID [ACCESS SHARE EVENT PATH...]
//
// With more arguments it also holds the files open for that long, with the
// access and sharing given in hexadecimal (as another program would hold a
// product file), and then sets the named event: from that moment the files
// are held.
#include <windows.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, strtoul(argv[1], nullptr, 10));
    if (!parent)
        return 3;
    if (argc >= 6) {
        DWORD access = strtoul(argv[2], nullptr, 16), share = strtoul(argv[3], nullptr, 16);
        for (int i = 5; i < argc; ++i)
            if (CreateFileA(argv[i], access, share, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE)
                return 4;
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
        if (!ready || !SetEvent(ready))
            return 5;
    }
    WaitForSingleObject(parent, INFINITE);
    return 0;
}
