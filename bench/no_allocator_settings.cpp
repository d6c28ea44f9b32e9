// Preloaded into the server by ui/bench/serve-memory-bench.mjs (LD_PRELOAD): the program's
// allocator settings and trims do nothing, so the same build runs with the allocator as it comes,
// side by side with the build as it is.
#include <cstddef>

extern "C" int mallopt(int, int) { return 1; }
extern "C" int malloc_trim(std::size_t) { return 0; }
