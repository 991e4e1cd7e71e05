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

}  // namespace base
