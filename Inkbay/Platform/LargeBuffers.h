#pragma once

namespace Inkbay::LargeBuffers {

// From the first call on, every buffer of a megabyte or more gets a mapping of its own, which grows
// in place. Otherwise the allocator soon serves such buffers from its heap, and each time one doubles
// (the text and the fragment tables of a long note's document as it fills in) all of it is copied into
// fresh pages: a tenth of a second and more, on the interface thread. Any thread; calls after the first
// do nothing.
void growInPlace();

}  // namespace Inkbay::LargeBuffers
