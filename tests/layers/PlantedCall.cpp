// A call that the layers below install and its peer may not make: planted
// in a library that links common's library, or uninstall's, the link check
// of that library must fail on it and name this file (tests/layers).
#include "install/Transaction.h"

bool PlantedCall(CInstallContext& run)
{
    return UndoInstallTransaction(run);
}
