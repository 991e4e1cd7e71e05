#pragma once

// Dropping the last reference to a large persistent value (a whole document
// a cache kept after its window closed) frees every node it alone held.
// Caches that evict such values hand them here, so that the freeing happens
// on a background thread ("mql-release") and not inside the frame or the
// edit that happened to evict them.

#include <memory>

namespace base {

// Drops `value` on the release thread, started on first use. Values handed
// over are dropped in the order they came; nothing else runs there.
void release_later(std::shared_ptr<const void> value);

// Small blocks go straight back into the allocator's bins as they are freed
// instead of piling up for the next large allocation to sort out, so that
// freeing a large structure costs the thread that frees it (the release
// thread), not whichever frame allocates next. Once, early in main.
void free_small_blocks_at_once();

}  // namespace base
