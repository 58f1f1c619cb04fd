#include "Inkbay/Platform/LargeBuffers.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Inkbay::LargeBuffers {

void growInPlace()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        // A threshold set once stays: the allocator no longer raises it as large buffers are freed.
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    });
}

void giveFreedMemoryBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace Inkbay::LargeBuffers
