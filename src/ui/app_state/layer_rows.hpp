#pragma once

// The layers list's rows kept in step with the document: one row object per
// node, kept across refreshes in a cache keyed by the node's UUID text, with
// only the properties whose values changed set again, and each list store
// changed by at most one splice. The list widget therefore keeps its rows,
// expansion and selection across edits.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/checked_cell.hpp"
#include "base/keyed_hash.hpp"
#include "model/document.hpp"
#include "ui/app_state/layer_object.hpp"
#include "ui/gobject.hpp"

namespace ui::app_state {

using RowRef = gobject::Ref<MqlLayerObject>;

// One row object per node, keyed by the node's UUID (whose text is the
// row's "id"), with the refresh that last saw it.
struct RowCache {
  struct Entry {
    RowRef row;
    std::uint64_t seen_in = 0;
  };
  std::unordered_map<model::UuidKey, Entry, base::KeyedHash> rows;
  std::uint64_t refresh = 0;  // the refresh in progress
  std::size_t seen = 0;       // distinct rows it has seen so far
};

// Kind codes of the rows.
inline constexpr std::uint32_t kKindFrame = 0;
inline constexpr std::uint32_t kKindAutoLayout = 1;
inline constexpr std::uint32_t kKindGroup = 2;
inline constexpr std::uint32_t kKindText = 3;
inline constexpr std::uint32_t kKindEllipse = 4;
inline constexpr std::uint32_t kKindShape = 5;
inline constexpr std::uint32_t kKindLayer = 6;
inline constexpr std::uint32_t kKindPaint = 7;

struct KindAndTag {
  std::uint32_t kind = 0;
  std::string tag;
};

// The row's kind code and the short text after its name.
[[nodiscard]] KindAndTag kind_and_tag(const model::Node& node);
// The working mode a node belongs to: 0 Draw, 1 Design, 2 Motion, 3 Optimize.
[[nodiscard]] std::uint32_t mode_of(const model::Node& node);
// "50%" below full opacity (rounded to whole percent), nothing at or above.
[[nodiscard]] std::string opacity_tag(double opacity);

// Whether an agent is touching the node now.
using TouchingTest = std::function<bool(model::NodeId)>;

// Starts a refresh: rows not seen from here to the next prune are dropped.
void begin_refresh(base::CheckedCell<RowCache>& cache);

// Builds or updates the rows of `ids` (bottom to top, as a page or node
// stores them) and of their descendants, and answers the rows top-most
// first. Every row it uses is marked seen in the refresh in progress. Ids
// the document does not hold are skipped. Container rows get their child store filled the same
// way. The cache is borrowed only to look up or insert one row at a time.
// Walks with its own stack: any nesting depth is safe.
[[nodiscard]] std::vector<RowRef> fill_layer_rows(base::CheckedCell<RowCache>& cache,
                                                  const model::Document& document,
                                                  std::span<const model::NodeId> ids,
                                                  const TouchingTest& touching);

// Ends a refresh: drops every cached row it did not see. Costs nothing
// more when every cached row was seen.
void prune_row_cache(base::CheckedCell<RowCache>& cache);

// The change kinds after which the rows are rebuilt: working mode (0), file
// state (4) and shown document (7).
[[nodiscard]] constexpr bool refreshes_rows(std::uint8_t kind) {
  return kind == 0 || kind == 4 || kind == 7;
}

// The top-level store of a layers list with the row cache behind it.
class LayerRows {
 public:
  LayerRows();

  // Rows of the page's top-level objects, top-most first.
  [[nodiscard]] GListStore* store() const { return store_.get(); }
  [[nodiscard]] base::CheckedCell<RowCache>& cache() { return cache_; }
  // True exactly while a refresh splices the top-level store.
  [[nodiscard]] bool refreshing() const { return refreshing_; }

  // Brings the rows in step with `page` of `document` (none when the page is
  // missing): unchanged rows keep their object and notify nothing, each
  // store gets at most one splice, and rows of vanished nodes leave the
  // cache. O(objects on the page).
  void refresh(const model::Document& document, model::PageId page, const TouchingTest& touching);

  // The same rows as refresh with no node touched, at the cost of what
  // changed since the last refresh or follow of the same page: only rows of
  // changed nodes are set again and only the stores whose child lists
  // changed are spliced, the top-level store between its list's common
  // ends. Falls back to refresh on a new page or none seen.
  void follow(const model::Document& document, model::PageId page);

 private:
  // Rebuilds the row list of one store from its child ids, reusing cached
  // rows and filling rows only for nodes the cache lacks.
  void resplice(GListStore* store, const model::Document& document,
                std::span<const model::NodeId> ids);
  // The cached row of `id`, else its row made with its subtree's, appended
  // to `rows`; nothing for an id the document lacks.
  void add_row(std::vector<RowRef>& rows, const model::Document& document, model::NodeId id);
  // Brings the top-level store from the page of `older` to that of
  // `document` with one splice between the lists' unchanged ends: costs
  // what changed, not the page. False, with nothing done, when the ends
  // cannot be found that way or the store does not show `older`.
  bool splice_top(const model::Document& older, const model::Document& document,
                  model::PageId page);

  gobject::Ref<GListStore> store_;
  base::CheckedCell<RowCache> cache_;
  bool refreshing_ = false;
  // What the rows show now, for the next follow's comparison.
  std::optional<model::Document> shown_;
  model::PageId page_{};
};

}  // namespace ui::app_state
