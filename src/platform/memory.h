// How the program's memory is laid out for a run (see memory.cpp).
#pragma once

namespace keldrun {

// Sets up the heap for a run that reads a whole hub's configuration into
// memory: large pages where the system offers them on request, and large
// blocks kept for reuse. Call once, first thing; a system that refuses any of
// it just runs as before.
void prepareHeap();

}  // namespace keldrun
