#include "model/ids.hpp"

#include <atomic>

#include <fmt/format.h>

#include "base/check.hpp"

namespace model {

namespace {
// The next id to hand out. Namespace scope, constant-initialised: it exists
// before any code of the process runs.
constinit std::atomic<std::uint64_t> g_next_id{1};
}  // namespace

std::uint64_t next_id() {
  const std::uint64_t id = g_next_id.fetch_add(1, std::memory_order_seq_cst);
  // Wrapping would take centuries; were it ever to happen, ids would repeat.
  MQL_CHECK(id != 0, "the id counter wrapped around");
  return id;
}

std::string debug_string(NodeId id) {
  return fmt::format("NodeId({})", id.value);
}
std::string debug_string(PageId id) {
  return fmt::format("PageId({})", id.value);
}

SharedText::SharedText(std::string_view text) {
  if (!text.empty()) text_ = std::make_shared<const std::string>(text);
}

SharedText::SharedText(std::string&& text) {
  if (!text.empty()) text_ = std::make_shared<const std::string>(std::move(text));
}

const std::string& SharedText::str() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

}  // namespace model
