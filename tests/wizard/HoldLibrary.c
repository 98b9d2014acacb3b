/* A stand-in for the shell's shortcut class that pauses the installation
   run inside its real run. While a test holds the run (InstallationHold),
   the class's registration points at this library, so the run's first
   shortcut has COM load it and ask it for the class. When the test process
   has created the two events named after its process id, it signals the
   first and waits for the second: the run pauses, the wizard stays in its
   installing state, and the robot can look at it. Then, and without the
   events at once, it hands the request on to the shell's own library, so
   the shortcuts are made as always. */
#include <windows.h>
#include <objbase.h>
#include <stdio.h>

/* The longest pause, so that a test that fails to release it still ends. */
#define HOLD_LIMIT_MS 60000

typedef HRESULT(WINAPI* GetClassObject)(REFCLSID, REFIID, void**);

static void Hold(void)
{
    char name[64];
    HANDLE entered, release;
    snprintf(name, sizeof name, "WizardTestHold.Entered.%lu", GetCurrentProcessId());
    entered = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!entered)
        return;
    snprintf(name, sizeof name, "WizardTestHold.Release.%lu", GetCurrentProcessId());
    release = OpenEventA(SYNCHRONIZE, FALSE, name);
    SetEvent(entered);
    if (release) {
        WaitForSingleObject(release, HOLD_LIMIT_MS);
        CloseHandle(release);
    }
    CloseHandle(entered);
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    HMODULE shell;
    GetClassObject forward;
    Hold();
    shell = LoadLibraryA("shell32.dll");
    forward = shell ? (GetClassObject)(void*)GetProcAddress(shell, "DllGetClassObject") : NULL;
    if (!forward) {
        *object = NULL;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return forward(clsid, iid, object);
}

HRESULT WINAPI DllCanUnloadNow(void)
{
    return S_FALSE;
}
