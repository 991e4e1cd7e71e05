#include "ui/shell/layers_filter.hpp"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "base/utf8.hpp"
#include "ui/gobject.hpp"

namespace ui::shell::layers {

std::string_view kind_chip_label(std::uint8_t tag) {
  static constexpr std::string_view kLabels[kKindChipCount] = {"All",    "Text",   "Auto layout",
                                                               "Frames", "Images", "Shapes"};
  return tag < kKindChipCount ? kLabels[tag] : std::string_view{};
}

bool kind_passes(std::uint8_t chip, std::uint32_t kind, bool image) {
  switch (chip) {
    case 0:
      return true;
    case 1:
      return kind == 3;
    case 2:
      return kind == 1;
    case 3:
      return kind == 0 || kind == 1;
    case 4:
      return image;
    case 5:
      return (kind == 4 || kind == 5) && !image;
    default:
      return true;
  }
}

namespace {

struct Folded {
  std::vector<char32_t> chars;
  std::vector<std::size_t> starts;  // byte offset of each character, plus the end
};

Folded fold(std::string_view text) {
  Folded out;
  out.chars.reserve(text.size());
  out.starts.reserve(text.size() + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    out.starts.push_back(pos);
    out.chars.push_back(static_cast<char32_t>(g_unichar_tolower(base::decode_utf8(text, pos))));
  }
  out.starts.push_back(text.size());
  return out;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_folded(std::string_view name,
                                                               std::string_view needle) {
  if (needle.empty()) return std::pair<std::size_t, std::size_t>{0, 0};
  const Folded hay = fold(name);
  const Folded pat = fold(needle);
  const std::size_t m = pat.chars.size();
  if (m > hay.chars.size()) return std::nullopt;
  // Knuth–Morris–Pratt: a hostile name and search stay linear.
  std::vector<std::size_t> fail(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && pat.chars[i] != pat.chars[k]) k = fail[k - 1];
    if (pat.chars[i] == pat.chars[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < hay.chars.size(); ++i) {
    while (k > 0 && hay.chars[i] != pat.chars[k]) k = fail[k - 1];
    if (hay.chars[i] == pat.chars[k]) ++k;
    if (k == m) {
      const std::size_t first = i + 1 - m;
      return std::pair{hay.starts[first], hay.starts[i + 1] - hay.starts[first]};
    }
  }
  return std::nullopt;
}

bool LayerFilter::active() const { return !trimmed().empty() || kind != 0; }

std::string_view LayerFilter::trimmed() const { return base::trim_white_space(search); }

bool LayerFilter::matches(std::string_view name, std::uint32_t row_kind, bool image) const {
  return kind_passes(kind, row_kind, image) && find_folded(name, trimmed()).has_value();
}

int strictness(const LayerFilter& before, const LayerFilter& after) {
  if (before.kind != after.kind) return 0;
  const std::string_view was = before.trimmed();
  const std::string_view now = after.trimmed();
  if (find_folded(now, was)) return 1;
  if (find_folded(was, now)) return -1;
  return 0;
}

namespace {

std::uint8_t marks_of(const MqlLayerObject* row, std::uint64_t pass) {
  const auto& p = app_state::private_of(const_cast<MqlLayerObject*>(row));
  return p.marks_pass == pass ? p.marks : 0;
}

}  // namespace

bool MatchFlags::self(const MqlLayerObject* row) const {
  return pass != 0 && (marks_of(row, pass) & 1) != 0;
}

bool MatchFlags::subtree(const MqlLayerObject* row) const {
  return pass != 0 && (marks_of(row, pass) & 2) != 0;
}

bool MatchFlags::mode_shown(const MqlLayerObject* row) const {
  return pass != 0 && (marks_of(row, pass) & 4) != 0;
}

MatchFlags compute_matches(GListModel* root, const LayerFilter& filter, std::uint8_t modes) {
  static std::uint64_t passes = 0;  // GTK main thread only
  MatchFlags out;
  out.pass = ++passes;
  if (root == nullptr) return out;
  // Post-order with an explicit stack: a row's subtree marks are known once
  // all its children were visited.
  struct Frame {
    GListModel* model;
    guint next;
    guint count;
    MqlLayerObject* owner;  // whose children these are; none at the top
  };
  const auto mark = [&out](MqlLayerObject* row, std::uint8_t bits) {
    auto& p = app_state::private_of(row);
    if (p.marks_pass != out.pass) {
      p.marks_pass = out.pass;
      p.marks = 0;
    }
    p.marks |= bits;
  };
  std::vector<Frame> stack{{root, 0, g_list_model_get_n_items(root), nullptr}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.count) {
      MqlLayerObject* done = frame.owner;
      stack.pop_back();
      if (done != nullptr && !stack.empty() && stack.back().owner != nullptr) {
        mark(stack.back().owner, static_cast<std::uint8_t>(marks_of(done, out.pass) & 6));
      }
      continue;
    }
    auto item = gobject::Ref<GObject>::adopt(
        static_cast<GObject*>(g_list_model_get_item(frame.model, frame.next++)));
    if (!MQL_IS_LAYER_OBJECT(item.get())) continue;
    auto* row = MQL_LAYER_OBJECT(item.get());
    auto& p = app_state::private_of(row);
    ++out.rows;
    std::uint8_t flag = 0;
    if (filter.matches(*p.name.borrow(), p.kind, p.image)) {
      flag = 3;
      ++out.matching;
    }
    if ((modes >> std::min<std::uint32_t>(p.mode, 3) & 1) != 0) flag |= 4;
    mark(row, flag);
    if (frame.owner != nullptr) mark(frame.owner, static_cast<std::uint8_t>(flag & 6));
    if (GListModel* kids = app_state::children(row); kids != nullptr) {
      stack.push_back(Frame{kids, 0, g_list_model_get_n_items(kids), row});
    }
  }
  return out;
}

std::uint8_t mode_mask(std::span<const std::uint8_t> modes) {
  if (modes.empty()) return 15;
  std::uint8_t mask = 0;
  for (std::uint8_t m : modes) mask |= static_cast<std::uint8_t>(1u << std::min<std::uint8_t>(m, 3));
  return mask;
}

}  // namespace ui::shell::layers
