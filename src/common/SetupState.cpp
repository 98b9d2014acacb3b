// The setup state (common/SetupState.h). Its values are constant-initialised
// except g_pfnIsWow64Process and the strings, whose constructors read
// nothing of any other unit.
#include "common/SetupState.h"
#include "win/Proc.h"

CString g_strInstallDir;
CString g_strSourceDir;
CString g_strGroupName;

int g_bSilent = 0;
int g_bPassive = 0;
int g_bDesktopIcon = 1;
int g_bAutoStart = 0;
int g_bAllUsers = 0;
int g_bRunAfter = 0;
int g_bFreshInstall = 0;
int g_bUpgrade = 0;

int g_nVerMajor = 0;
int g_nVerMinor = 0;
int g_nVerRelease = 0;
int g_nVerBuild = 0;

PFN_ISWOW64PROCESS g_pfnIsWow64Process =
    win::GetProc<PFN_ISWOW64PROCESS>(GetModuleHandleA("kernel32"), "IsWow64Process");

CString g_strNextCaption;
CString g_strCancelCaption;
