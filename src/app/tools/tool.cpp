#include "app/tools/tool.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "agent/encode/ids.hpp"
#include "app/session/session.hpp"
#include "base/utf8.hpp"
#include "commands/geometry.hpp"

namespace app::tools {


namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- origin

const model::Document& target_document(const session::Session& session, const EditOrigin& origin) {
  return session.target_document(origin.agent);
}

model::tx::Tx make_history_entry(const EditOrigin& origin, std::string_view label) {
  return model::tx::Tx::make(label).with_owner(origin.owner);
}

Result<void> commit(session::Session& session, const EditOrigin& origin, model::tx::Tx tx,
                    std::string_view command_id, std::optional<std::vector<NodeId>> selection) {
  if (auto done = session.commit(std::move(tx), command_id, std::move(selection)); !done) {
    return std::unexpected(edit_error(session, origin, model::message(done.error())));
  }
  return {};
}

// ---------------------------------------------------------------- ids

std::string id_text(const model::Document& doc, NodeId id) {
  return agent::encode::node_uuid_text(doc, id);
}

std::optional<NodeId> resolve_id(const model::Document& doc, std::string_view text) {
  return agent::encode::resolve_node_ref(doc, text);
}

Json id_texts(const model::Document& doc, const std::vector<NodeId>& ids) {
  Json out = Json::array();
  for (NodeId id : ids) out.push_back(id_text(doc, id));
  return out;
}

std::string no_object_text(std::string_view id) {
  return fmt::format("No object has the id {}. Call document_get for the current ids.", id);
}

// ---------------------------------------------------------------- scalar readers

const Json& member(const Json& params, std::string_view key) {
  static const Json null_value;
  if (!params.is_object()) return null_value;
  const auto it = params.find(key);
  return it == params.end() ? null_value : *it;
}

bool present(const Json& params, std::string_view key) {
  return !member(params, key).is_null();
}

Result<std::string> required_str(const Json& params, std::string_view key) {
  const Json& v = member(params, key);
  if (v.is_null()) return std::unexpected(bad_params(fmt::format("“{}” is required.", key)));
  if (!v.is_string())
    return std::unexpected(bad_params(fmt::format("“{}” must be a string.", key)));
  const std::string& s = v.get_ref<const std::string&>();
  if (base::trim_white_space(s).empty()) {
    return std::unexpected(bad_params(fmt::format("“{}” must not be empty.", key)));
  }
  return s;
}

Result<std::optional<std::string>> optional_str(const Json& params, std::string_view key) {
  const Json& v = member(params, key);
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string())
    return std::unexpected(bad_params(fmt::format("“{}” must be a string.", key)));
  return std::optional<std::string>(v.get<std::string>());
}

Result<std::optional<double>> optional_number(const Json& params, std::string_view key) {
  const Json& v = member(params, key);
  if (v.is_null()) return std::optional<double>();
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    return std::unexpected(bad_params(fmt::format("“{}” must be a number.", key)));
  }
  return std::optional<double>(v.get<double>());
}

Result<bool> optional_bool(const Json& params, std::string_view key, bool fallback) {
  const Json& v = member(params, key);
  if (v.is_null()) return fallback;
  if (!v.is_boolean()) {
    return std::unexpected(bad_params(fmt::format("“{}” must be true or false.", key)));
  }
  return v.get<bool>();
}

Result<std::optional<std::vector<double>>> optional_numbers(const Json& params,
                                                            std::string_view key,
                                                            std::size_t count) {
  const Json& v = member(params, key);
  if (v.is_null()) return std::optional<std::vector<double>>();
  const auto refuse = [&] {
    return std::unexpected(
        bad_params(fmt::format("“{}” must be an array of {} numbers.", key, count)));
  };
  if (!v.is_array() || v.size() != count) return refuse();
  std::vector<double> out;
  out.reserve(count);
  for (const Json& e : v) {
    if (!e.is_number() || !std::isfinite(e.get<double>())) return refuse();
    out.push_back(e.get<double>());
  }
  return std::optional<std::vector<double>>(std::move(out));
}

Result<std::optional<std::size_t>> param_choice(const Json& params, std::string_view key,
                                                const std::vector<std::string_view>& words,
                                                bool required) {
  std::string given;
  if (required) {
    auto s = required_str(params, key);
    if (!s) return std::unexpected(s.error());
    given = std::move(*s);
  } else {
    auto s = optional_str(params, key);
    if (!s) return std::unexpected(s.error());
    if (!*s) return std::optional<std::size_t>();
    given = std::move(**s);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!given.empty() && words[i] == given) return std::optional<std::size_t>(i);
  }
  return std::unexpected(bad_params(fmt::format("“{}” must be one of: {}.", key, joined(words))));
}

Result<int> value_choice(const Json& value, std::string_view key,
                         const std::array<WordValue, 3>& words) {
  const std::string given = value.is_string() ? value.get<std::string>() : std::string();
  for (const WordValue& w : words) {
    if (!given.empty() && w.word == given) return w.value;
  }
  return std::unexpected(bad_params(fmt::format(
      "“{}” must be one of: {}.", key, joined({words[0].word, words[1].word, words[2].word}))));
}

// ---------------------------------------------------------------- ids and the selection

Result<std::optional<std::vector<NodeId>>> optional_ids(const model::Document& doc,
                                                        const Json& params, std::string_view key) {
  const Json& v = member(params, key);
  if (v.is_null()) return std::optional<std::vector<NodeId>>();
  const auto refuse = [&] {
    return std::unexpected(bad_params(fmt::format("“{}” must be an array of object ids.", key)));
  };
  if (!v.is_array()) return refuse();
  std::vector<NodeId> out;
  std::unordered_set<NodeId> seen;
  for (const Json& e : v) {
    if (!e.is_string()) return refuse();
  }
  for (const Json& e : v) {
    const std::string& text = e.get_ref<const std::string&>();
    const auto id = resolve_id(doc, text);
    if (!id) return std::unexpected(bad_params(no_object_text(text)));
    if (seen.insert(*id).second) out.push_back(*id);
  }
  return std::optional<std::vector<NodeId>>(std::move(out));
}

Result<std::vector<NodeId>> target_ids(const model::Document& doc, const session::Session& session,
                                       const Json& params, bool required) {
  auto given = optional_ids(doc, params, "ids");
  if (!given) return std::unexpected(given.error());
  if (*given) {
    if ((*given)->empty()) return std::unexpected(bad_params("“ids” is empty."));
    return std::move(**given);
  }
  if (required) return std::unexpected(bad_params("“ids” is required."));
  std::vector<NodeId> out;
  for (NodeId id : session.selection()) {
    if (doc.node(id)) out.push_back(id);
  }
  if (out.empty()) {
    return std::unexpected(bad_params("Nothing is selected. Pass “ids”, or call select first."));
  }
  return out;
}

bool locked_or_inside_locked(const model::Document& doc, NodeId id) {
  // Bounded by the number of nodes, whatever the parent links say.
  std::size_t steps = doc.nodes_iter().size() + 1;
  for (const model::NodeEntry* e = doc.node(id); e && steps > 0; --steps) {
    if (e->node->locked) return true;
    const auto parent = e->parent.node_id();
    if (!parent) break;
    e = doc.node(*parent);
  }
  return false;
}

Result<std::vector<NodeId>> unlocked_ids(const model::Document& doc,
                                         const std::vector<NodeId>& ids) {
  std::vector<NodeId> out;
  for (NodeId id : ids) {
    if (!locked_or_inside_locked(doc, id)) out.push_back(id);
  }
  if (out.empty()) return std::unexpected(bad_params(std::string(kLockedObjects)));
  return out;
}

std::vector<NodeId> outermost(const model::Document& doc, const std::vector<NodeId>& ids) {
  const std::unordered_set<NodeId> listed(ids.begin(), ids.end());
  std::vector<NodeId> out;
  for (NodeId id : ids) {
    bool inside = false;
    std::size_t steps = doc.nodes_iter().size() + 1;
    const model::NodeEntry* e = doc.node(id);
    while (e && steps-- > 0) {
      const auto parent = e->parent.node_id();
      if (!parent) break;
      if (listed.contains(*parent)) {
        inside = true;
        break;
      }
      e = doc.node(*parent);
    }
    if (!inside) out.push_back(id);
  }
  return out;
}

// ---------------------------------------------------------------- object lists

std::vector<NodeId> in_stacking_order(const model::Document& doc, const std::vector<NodeId>& ids) {
  if (ids.empty()) return {};
  const auto page = doc.page_of(ids.front());
  if (!page) return ids;
  const std::unordered_set<NodeId> wanted(ids.begin(), ids.end());
  std::vector<NodeId> out;
  for (NodeId id : commands::descendant_ids(doc, *page)) {
    if (wanted.contains(id)) out.push_back(id);
  }
  return out;
}

std::vector<NodeId> styleable_ids(const model::Document& doc, const std::vector<NodeId>& ids) {
  using Tag = model::NodeKind::Tag;
  std::vector<NodeId> out;
  std::unordered_set<NodeId> seen;
  const auto takes_paint = [](Tag t) {
    return t != Tag::Group && t != Tag::Image && t != Tag::Instance;
  };
  for (NodeId id : ids) {
    const model::NodeEntry* e = doc.node(id);
    if (!e) continue;
    if (e->node->kind.tag() != Tag::Group) {
      if (takes_paint(e->node->kind.tag()) && seen.insert(id).second) out.push_back(id);
      continue;
    }
    for (NodeId below : doc.subtree_ids(id)) {
      const model::NodeEntry* d = doc.node(below);
      if (d && takes_paint(d->node->kind.tag()) && seen.insert(below).second) {
        out.push_back(below);
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- geometry and answers

std::optional<geom::Rect> union_bounds(const model::Document& doc, const std::vector<NodeId>& ids) {
  std::optional<geom::Rect> out;
  for (NodeId id : ids) {
    const geom::Rect b = commands::node_world_bounds(doc, id);
    if (!out) {
      out = b;
      continue;
    }
    // A NaN side keeps the other side.
    out->x0 = std::fmin(out->x0, b.x0);
    out->y0 = std::fmin(out->y0, b.y0);
    out->x1 = std::fmax(out->x1, b.x1);
    out->y1 = std::fmax(out->y1, b.y1);
  }
  return out;
}

Json json_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  if (v == std::trunc(v) && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
  return v;
}

Json rect_json(const geom::Rect& r) {
  return Json::array(
      {json_number(r.x0), json_number(r.y0), json_number(r.x1 - r.x0), json_number(r.y1 - r.y0)});
}

Json bounds_json(const model::Document& doc, const std::vector<NodeId>& ids) {
  const auto b = union_bounds(doc, ids);
  return b ? rect_json(*b) : Json(nullptr);
}

std::string color_hex(const model::paint::Rgba& color) {
  const auto channel = [](float v) {
    const double c = std::clamp(static_cast<double>(v), 0.0, 1.0) * 255.0;
    return static_cast<unsigned>(std::clamp(std::round(c), 0.0, 255.0));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", channel(color.r), channel(color.g), channel(color.b));
}

// ---------------------------------------------------------------- document, page and lock

Result<void> check_unlocked(const session::Session& session, const EditOrigin& origin) {
  if (target_document(session, origin).locked) {
    return std::unexpected(ToolError{std::string(kLockedText), kLocked});
  }
  return {};
}

ToolError edit_error(const session::Session& session, const EditOrigin& origin,
                     std::string_view message) {
  if (target_document(session, origin).locked) return ToolError{std::string(kLockedText), kLocked};
  return ToolError{std::string(message), kEditFailed};
}

model::Parent layer_named(const model::Document& doc, model::PageId page,
                          std::optional<std::string_view> name) {
  const model::Page* p = doc.page(page);
  if (!p) return model::Parent::page(page);
  std::optional<NodeId> first;
  for (std::size_t i = p->children.size(); i-- > 0;) {
    const model::NodeEntry* e = doc.node(p->children[i]);
    if (!e || !e->node->is_layer() || !e->node->visible || e->node->locked) continue;
    if (!first) first = e->id;
    if (!name || e->node->name.view() == *name) return model::Parent::node(e->id);
  }
  return first ? model::Parent::node(*first) : model::Parent::page(page);
}

model::Parent page_frame(const model::Document& doc, model::PageId page) {
  return layer_named(doc, page, std::nullopt);
}

Result<model::PageId> resolve_page(const model::Document& doc, const session::Session& session,
                                   std::optional<std::string_view> page) {
  if (!page) return session.current_page();
  const std::string_view text = *page;
  const auto refuse = [&] {
    return std::unexpected(bad_params(fmt::format("There is no page “{}”.", text)));
  };
  const auto& pages = doc.pages_iter();
  if (const auto id = agent::encode::parse_numeric_id(text); id && doc.page(model::PageId(*id))) {
    return model::PageId(*id);
  }
  std::uint64_t number = 0;
  if (const auto r = std::from_chars(text.data(), text.data() + text.size(), number);
      r.ec == std::errc() && r.ptr == text.data() + text.size() && number >= 1 &&
      number <= pages.size()) {
    return pages[number - 1].id;
  }
  for (const model::Page& p : pages) {
    if (p.name.view() == text) return p.id;
  }
  const std::string lowered = ascii_lower(text);
  for (const model::Page& p : pages) {
    if (ascii_lower(p.name.view()) == lowered) return p.id;
  }
  return refuse();
}

// ---------------------------------------------------------------- helpers

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  std::string word;
  std::size_t pos = 0;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8(text, pos);
    if (base::is_white_space(c)) {
      flush();
    } else {
      word.append(text.substr(start, pos - start));
    }
  }
  flush();
  return out;
}

bool is_blank(std::string_view text) {
  return base::trim_white_space(text).empty();
}

std::string next_page_name(const model::Document& doc) {
  return doc.unique_page_name(fmt::format("Page {}", doc.pages_iter().size() + 1));
}

// ---------------------------------------------------------------- node edits

model::Node* NodeEdits::node_mut(const model::Document& doc, NodeId id) {
  if (auto it = copies_.find(id); it != copies_.end()) return &it->second;
  const model::NodeEntry* e = doc.node(id);
  if (!e) return nullptr;
  order_.push_back(id);
  return &copies_.emplace(id, *e->node).first->second;
}

void NodeEdits::into_tx(model::tx::Tx& tx) && {
  for (NodeId id : order_) {
    auto node = std::make_shared<const model::Node>(std::move(copies_.at(id)));
    tx.push(model::tx::TxOp::SetNode{std::move(node), id});
  }
  order_.clear();
  copies_.clear();
}

}  // namespace app::tools
