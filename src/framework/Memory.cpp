// The program's operator new and delete, on the C runtime's heap. The C++
// library's own would throw std::bad_alloc when memory runs out, and with
// it bring the whole of its exception support into the program (the
// unwinder, the terminate handler and its name demangler, the threads
// library they use: about 100 KB), which nothing else needs: the program
// throws and catches nothing. Out of memory, a new ends the process at
// once, as the uncaught exception did.
#include <stdlib.h>
#include <new>

void* operator new(size_t cb)
{
    void* p = malloc(cb ? cb : 1);
    if (!p)
        abort();
    return p;
}

void* operator new[](size_t cb)
{
    return operator new(cb);
}

void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete[](void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    free(p);
}
