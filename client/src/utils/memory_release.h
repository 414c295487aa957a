#pragma once

namespace velloran {

// Hands memory the allocator holds on behalf of freed blocks back to the system (glibc keeps
// what a big page, its textures and its images freed inside its arenas). Nothing elsewhere.
void releaseFreedMemory();

}  // namespace velloran
