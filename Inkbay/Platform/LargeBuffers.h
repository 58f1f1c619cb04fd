#pragma once

namespace Inkbay::LargeBuffers {

// From the first call on, every buffer of a megabyte or more gets a mapping of its own, which grows
// in place. Otherwise the allocator soon serves such buffers from its heap, and each time one doubles
// (the text and the fragment tables of a long note's document as it fills in) all of it is copied into
// fresh pages: a tenth of a second and more, on the interface thread. Any thread; calls after the first
// do nothing.
void growInPlace();

// Hands what the allocator holds free, in every thread's pool, back to the system. For the end of
// work that built and dropped data in the size of the whole library, partly on other threads: their
// pools would otherwise keep it for as long as the program runs. Any thread.
void giveFreedMemoryBack();

}  // namespace Inkbay::LargeBuffers
