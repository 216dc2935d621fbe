// Without the C runtime nothing provides the memset and memcpy that the compiler emits for zeroing and
// copying records. Written as string instructions, so the optimiser cannot turn them back into calls to
// themselves.
#include <stddef.h>

extern "C" void* memset(void* destination, int value, size_t count)
{
    void* at = destination;
    __asm__ volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(value) : "memory");
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t count)
{
    void* to = destination;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return destination;
}
