// Owner of one COM interface pointer, released at scope exit.
#pragma once
#include <unknwn.h>
#include "win/Owner.h"

namespace win {

template <typename T>
struct ComPtrTraits {
    using Type = T*;
    static Type Invalid() { return nullptr; }
    static void Close(Type p) { p->Release(); }
};

template <typename T>
class ComPtr : public UniqueOwner<ComPtrTraits<T>> {
public:
    T* operator->() const { return this->Get(); }
    // For out-parameters of type void**: releases what is held and returns
    // the slot.
    void** ReceiveVoid() { return reinterpret_cast<void**>(this->Receive()); }
};

}  // namespace win
