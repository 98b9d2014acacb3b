// The program's objects with static storage. They are defined in this one
// unit because their construction order matters: the instance list object
// first (it enters the process in the product's list of running copies),
// then the application object. Neither constructor reads the other object
// or the setup state (common/SetupState.cpp), whose order against this
// unit the language leaves open.
#include "app/SetupApp.h"
#include "instances/InstanceManager.h"

// The product's instance name. The test programs that carry the program's
// objects build this unit with SETUP_OWN_INSTANCE_LIST: each of them then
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
