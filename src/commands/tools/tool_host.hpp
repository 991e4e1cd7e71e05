#pragma once

// The one way the drawing tools reach the application, implemented once in
// history_host.hpp: the window runs that host over its session, the tests
// and mql-commands over an edit history. A tool holds no reference to the host
// between calls and stores no document except the base of its own gesture.

#include <optional>
#include <string_view>
#include <vector>

#include "model/document.hpp"
#include "model/ids.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools {

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The document as shown, an open live preview included.
  [[nodiscard]] virtual model::Document document() const = 0;
  // The document the open live preview started from; without one, the
  // current document. Gestures build every transaction against it.
  [[nodiscard]] virtual model::Document base_document() const = 0;
  [[nodiscard]] virtual model::PageId current_page() const = 0;
  // The owner the tools attach to every transaction they build; the window
  // answers none.
  [[nodiscard]] virtual std::optional<model::SharedText> edit_owner() const = 0;
  // The selected nodes in order.
  [[nodiscard]] virtual std::vector<model::NodeId> selection() const = 0;
  // Replaces the selection.
  virtual void select(std::vector<model::NodeId> ids) = 0;
  // Opens the live preview, or replaces the open one, with the transaction
  // applied to the base document; a refusal (a locked document) shows
  // nothing and leaves the previous state.
  virtual void preview(model::tx::Tx tx) = 0;
  // Records the open preview as one undo step under the label; nothing
  // without an open preview.
  virtual void commit_preview(std::string_view label) = 0;
  // Restores the base document; nothing without an open preview.
  virtual void cancel_preview() = 0;
  [[nodiscard]] virtual bool preview_open() const = 0;
  // Records the transaction at once as one undo step (an open preview is
  // cancelled first); a refusal becomes the note "Could not change the
  // path" with the store's reason.
  virtual void apply(model::tx::Tx tx, std::string_view op) = 0;
  // A note for the user.
  virtual void note(std::string_view message) = 0;
};

}  // namespace commands::tools
