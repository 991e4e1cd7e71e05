#pragma once

// What the rulers and guides reach the application by while a guide is
// dragged: a live preview, the final change as one step, or a cancel.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.hpp"
#include "model/ids.hpp"
#include "model/tx/tx.hpp"

namespace ui::guides {

class GuidesHost {
 public:
  virtual ~GuidesHost() = default;

  [[nodiscard]] virtual model::Document document() const = 0;
  [[nodiscard]] virtual model::PageId current_page() const = 0;
  // Always false for this window.
  [[nodiscard]] virtual bool fixed_answer() const = 0;
  // One step; a refusal becomes the note "Could not change the guide" and
  // comes back as the store's reason.
  virtual std::expected<void, std::string> apply(model::tx::Tx tx, std::string_view op) = 0;
  virtual void preview(model::tx::Tx tx) = 0;
  virtual void cancel_preview() = 0;
  [[nodiscard]] virtual std::vector<model::NodeId> selection() const = 0;
  virtual void select(std::vector<model::NodeId> ids) = 0;
  // The current page's name; empty when the page is gone.
  [[nodiscard]] virtual std::string page_name() const = 0;
  virtual void note(std::string_view message) = 0;
  virtual void idle() = 0;
};

}  // namespace ui::guides
