// The main of every test program, in place of GoogleTest's own. Two jobs
// beyond running the tests:
//
// - The program never ends while one of its threads is still starting.
//   Under 32-bit Wine a process that ends at that moment can die inside
//   Wine's signal handler (SIGSEGV, exit status 139), after every test
//   passed: the handler loads the thread-data segment of the new thread
//   before that thread has filled it in. GoogleTest itself starts a thread
//   (the watcher of its thread-local values) on a thread's first use of
//   one, which a short test with SCOPED_TRACE meets milliseconds before
//   the end. So after the tests the program waits, with a bound, until
//   every thread that the system lists for it has attached: the loader
//   calls the TLS callback below on each thread's attach and detach, once
//   the thread is set up.
//
// - A crash outside a test body (a worker thread, a static destructor)
//   ends the process at once with the exception's code, after a report of
//   where it happened, instead of starting a debugger that waits for
//   nobody. Inside a test body GoogleTest already catches the exception
//   and fails the test.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

volatile LONG g_attached = 0;
volatile LONG g_detached = 0;

void NTAPI OnThread(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        InterlockedIncrement(&g_attached);
    else if (reason == DLL_THREAD_DETACH)
        InterlockedIncrement(&g_detached);
}

// How many threads the system lists for this process; -1 when it cannot
// tell.
LONG ListedThreads()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD self = GetCurrentProcessId();
    LONG n = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++n;
    }
    CloseHandle(snapshot);
    return n;
}

// The main thread (which attaches as the process) and every thread that
// has attached and not yet detached.
LONG RunningThreads()
{
    return 1 + InterlockedCompareExchange(&g_attached, 0, 0) - InterlockedCompareExchange(&g_detached, 0, 0);
}

// Returns once every listed thread has attached, or after the bound, then
// says so: a thread that never attaches (started without the attach
// calls) would otherwise go unnoticed and cost the bound in every test.
void WaitUntilNoThreadIsStarting()
{
    const DWORD kBoundMs = 5000;
    const DWORD start = GetTickCount();
    for (;;) {
        const LONG listed = ListedThreads();
        if (listed < 0 || listed <= RunningThreads())
            return;
        if (GetTickCount() - start >= kBoundMs) {
            std::fprintf(stderr, "test main: %ld threads listed, %ld attached, after %lu ms; ending anyway\n",
                         listed, RunningThreads(), static_cast<unsigned long>(kBoundMs));
            return;
        }
        Sleep(1);
    }
}

// A readable address (a frame of the walk may point anywhere).
bool Readable(const void* p, size_t cb)
{
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(p, &info, sizeof info) || info.State != MEM_COMMIT ||
        (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)))
        return false;
    const char* end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    return static_cast<const char*>(p) + cb <= end;
}

// "module+0xRVA" for a code address: scripts/wine-run turns such lines
// into function names and source lines.
void PrintFrame(int n, DWORD_PTR address)
{
    HMODULE module = nullptr;
    char path[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &module))
        GetModuleFileNameA(module, path, MAX_PATH);
    std::fprintf(stderr, "test main: frame %d: %s+0x%lx\n", n, path,
                 static_cast<unsigned long>(address - reinterpret_cast<DWORD_PTR>(module)));
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pInfo)
{
    const EXCEPTION_RECORD* record = pInfo->ExceptionRecord;
    std::fprintf(stderr, "test main: unhandled exception 0x%08lx in thread %lu\n",
                 static_cast<unsigned long>(record->ExceptionCode), GetCurrentThreadId());
    PrintFrame(0, reinterpret_cast<DWORD_PTR>(record->ExceptionAddress));
#if defined(_M_IX86) || defined(__i386__)
    // The frame-pointer chain of the test build (no frame pointers are
    // left out at -O0).
    const DWORD* frame = reinterpret_cast<const DWORD*>(pInfo->ContextRecord->Ebp);
    for (int n = 1; n < 24 && frame && Readable(frame, 2 * sizeof(DWORD)); ++n) {
        if (!frame[1])
            break;
        PrintFrame(n, frame[1]);
        const DWORD* next = reinterpret_cast<const DWORD*>(frame[0]);
        if (next <= frame)
            break;
        frame = next;
    }
#else
    const DWORD64* frame = reinterpret_cast<const DWORD64*>(pInfo->ContextRecord->Rbp);
    for (int n = 1; n < 24 && frame && Readable(frame, 2 * sizeof(DWORD64)); ++n) {
        if (!frame[1])
            break;
        PrintFrame(n, static_cast<DWORD_PTR>(frame[1]));
        const DWORD64* next = reinterpret_cast<const DWORD64*>(frame[0]);
        if (next <= frame)
            break;
        frame = next;
    }
#endif
    std::fflush(stderr);
    // Ends the process with the exception's code: no debugger, no dialog.
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// The loader calls the callbacks of this section on every thread's attach
// and detach (and the process's).
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK g_testMainThreadCallback = OnThread;

int main(int argc, char** argv)
{
    SetUnhandledExceptionFilter(OnUnhandledException);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    WaitUntilNoThreadIsStarting();
    std::fflush(stdout);
    std::fflush(stderr);
    return result;
}
