// The program's objects with static storage. They are defined in this one
// unit because their construction order matters: the instance list object
// first (it enters the process in the product's list of running copies),
// then the application object, then the setup state.
#include "app/SetupState.h"
#include "app/SetupApp.h"
#include "instances/InstanceManager.h"
#include "win/Proc.h"

// The product's instance name. The test programs that carry the setup
// state build this unit with SETUP_OWN_INSTANCE_LIST: each of them then
// stands in a list of its own (tests/fixtures/OwnInstanceList.h), so that a
// test program is never taken for a running copy of the product and only
// the processes that a test starts stand in the product's list.
#ifdef SETUP_OWN_INSTANCE_LIST
const char* OwnInstanceListName();
#define SETUP_INSTANCE_LIST_NAME OwnInstanceListName()
#else
#define SETUP_INSTANCE_LIST_NAME "Quorvane.PictavoPro.v4"
#endif

COXInstanceManager g_InstanceManager(SETUP_INSTANCE_LIST_NAME, 1024);
CSetupApp theApp;

CString g_strInstallDir;
CString g_strSourceDir;
CString g_strGroupName;

int g_bSilent = 0;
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
