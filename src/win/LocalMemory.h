// Owner of a block that the system allocates for its caller from the local
// heap (a security descriptor made from its text or read from an object, a
// message of FormatMessage), given back with LocalFree at scope exit; and
// the security descriptor that a text in the security descriptor
// definition language describes.
#pragma once
#include <windows.h>
#include <sddl.h>
#include "win/Owner.h"

namespace win {

template <typename T>
using LocalMemory = UniqueOwner<ClosedBy<T, LocalFree>>;

using ScopedSecurityDescriptor = LocalMemory<PSECURITY_DESCRIPTOR>;

// The security descriptor of the text (as "D:P(A;OICI;FA;;;SY)"), or an
// empty owner when the text does not convert (GetLastError says why).
inline ScopedSecurityDescriptor SecurityDescriptorFromText(const char* pszSddl)
{
    ScopedSecurityDescriptor sd;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(pszSddl, SDDL_REVISION_1, sd.Receive(), nullptr);
    return sd;
}

}  // namespace win
