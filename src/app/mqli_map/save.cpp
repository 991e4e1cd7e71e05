#include "app/mqli_map/save.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "io/import/doc.hpp"
#include "model/board.hpp"
#include "model/design_token.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"
#include "render/brush.hpp"

namespace app::mqli_map::save {

using namespace io::mqli;
namespace mk = model;
using Tag = mk::NodeKind::Tag;

namespace {

// "marqueline-0.2", then the bytes 0 and 1.
constexpr Uuid kDerivedNamespace{
    {'m', 'a', 'r', 'q', 'u', 'e', 'l', 'i', 'n', 'e', '-', '0', '.', '2', 0x00, 0x01}};

bool is_identity(const geom::Affine& a) {
  return a.a == 1 && a.b == 0 && a.c == 0 && a.d == 1 && a.e == 0 && a.f == 0;
}

// A node the writer turns into a layer object, so it may stand without a
// parent in the file.
bool writes_as_layer(const mk::Node& node) {
  const Tag tag = node.kind.tag();
  return node.layer_color.has_value() && (tag == Tag::Group || tag == Tag::Instance);
}

bool same_guides(const mk::Document& doc, const mk::Document& base) {
  if (doc.pages_iter().size() != base.pages_iter().size()) return false;
  if (persist::Vector<mk::Page>::same(doc.pages_iter().items(), base.pages_iter().items()))
    return true;
  // Pages mostly stand where they stood: the one beside is tried first.
  auto beside = base.pages_iter().begin();
  const auto beside_end = base.pages_iter().end();
  for (const mk::Page& page : doc.pages_iter()) {
    const mk::Page* before = nullptr;
    if (beside != beside_end && (*beside).id == page.id) before = &*beside;
    if (beside != beside_end) ++beside;
    if (!before) before = base.page(page.id);
    if (!before) return false;
    if (page.guides == before->guides) continue;
    if (page.guides->size() != before->guides->size()) return false;
    for (std::size_t i = 0; i < page.guides->size(); ++i) {
      const mk::Guide& a = (*page.guides)[i];
      const mk::Guide& b = (*before->guides)[i];
      if (a.position() != b.position() || a.axis() != b.axis()) return false;
    }
  }
  return true;
}

void write_guides(MqliDocument& out, const SaveContext& c) {
  if (same_guides(c.document, c.base.document)) {
    out.guides = c.base.file.guides;
    return;
  }
  for (const mk::Page& page : c.document.pages_iter()) {
    for (const mk::Guide& g : *page.guides) {
      MqliGuide guide;
      guide.position = g.position();
      guide.vertical = g.axis() == 1;
      if (c.write_pages) guide.page = c.page_uuids.at(page.id);
      for (const MqliGuide& old : c.base.file.guides) {
        if (old.vertical == guide.vertical && old.position == guide.position) {
          guide.extras = old.extras;
          break;
        }
      }
      out.guides.push_back(std::move(guide));
    }
  }
}

void write_size(MqliDocument& out, const SaveContext& c) {
  const MqliDocument& file = c.base.file;
  if (!c.base.assembled) {
    out.width = file.width;
    out.height = file.height;
    out.background = file.background;
    out.artboards = file.artboards;
    // A file that lists no artboard would be given an implicit one on the
    // next open, which this document never had.
    out.artboards_listed = file.artboards_listed || file.artboards.empty();
    return;
  }
  out.artboards.clear();
  out.artboards_listed = true;
  out.width = file.width;
  out.height = file.height;
  out.background = file.background;
  for (const mk::Page& page : c.document.pages_iter()) {
    const std::vector<mk::NodeId> boards = c.document.boards(page);
    if (boards.empty()) continue;
    const auto info = c.document.board_info(boards.front());
    if (!info) break;
    // A board squashed flat or scaled past the largest number has no size a
    // file can hold: the document keeps the size it had.
    const double w = info->bounds.width();
    const double h = info->bounds.height();
    if (std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0) {
      out.width = w;
      out.height = h;
    }
    out.background =
        info->fill ? convert::colour_to_file(*info->fill) : MqliColor{255, 255, 255, 0};
    break;
  }
}

void write_text_styles(MqliDocument& out, SaveContext& c) {
  std::unordered_map<Uuid, const MqliTextStyle*, UuidHash> before;
  for (const MqliTextStyle& s : c.base.file.text_styles) before.emplace(s.id, &s);
  for (const auto& [id, style] : c.document.text_styles_iter()) {
    Uuid uuid;
    if (const auto it = c.base.style_uuids.find(id); it != c.base.style_uuids.end()) {
      uuid = it->second;
    } else {
      uuid = derived_uuid("textstyle", id);
    }
    c.style_uuids[id] = uuid;
    c.style_ids[uuid] = id;
    const auto prev = before.find(uuid);
    out.text_styles.push_back(convert::text_style_to_file(
        prev == before.end() ? nullptr : prev->second, uuid, *style, c.tokens));
  }
}

void write_objects(MqliDocument& out, const SaveContext& c) {
  // Objects are large: grow the list once, by a layer for each page whose
  // objects stand on none.
  std::size_t layers_made = 0;
  for (const mk::Page& page : c.document.pages_iter()) {
    bool home = false;
    for (const mk::NodeId child : page.children) {
      const mk::NodeEntry* entry = c.document.node(child);
      home = home || (entry && writes_as_layer(*entry->node));
    }
    if (!home && page.children.size() != 0) ++layers_made;
  }
  out.objects.reserve(c.document.nodes_iter().size() + layers_made);
  for (const mk::Page& page : c.document.pages_iter()) {
    if (page.children.size() == 0) continue;
    const Uuid page_uuid = c.page_uuids.at(page.id);
    std::optional<Uuid> home;
    for (const mk::NodeId child : page.children) {
      const mk::NodeEntry* entry = c.document.node(child);
      if (entry && writes_as_layer(*entry->node)) home = entry->uuid;
    }
    if (!home) {
      MqliObject layer = io::import::doc::new_object(MqliObjectKind::Layer);
      layer.id = derived_uuid("layer", page.id.value);
      layer.name = "Layer 1";
      layer.layer_color = MqliColor{79, 128, 255, 255};
      if (c.write_pages) layer.page = page_uuid;
      home = layer.id;
      out.objects.push_back(std::move(layer));
    }
    for (const mk::NodeId child : page.children) {
      const mk::NodeEntry* entry = c.document.node(child);
      if (!entry) continue;
      const std::optional<Uuid> parent =
          writes_as_layer(*entry->node) ? std::nullopt : std::optional(*home);
      write_subtree(c, child, parent, geom::Affine::identity(), page.id, out.objects);
    }
  }
}

void write_current_page(MqliDocument& out, const SaveContext& c, const SaveOptions& options) {
  const std::optional<Uuid>& before = c.base.file.current_page;
  if (out.pages.empty()) {
    out.current_page = before;
    return;
  }
  const auto written = [&](const Uuid& id) {
    for (const MqliPage& p : out.pages)
      if (p.id == id) return true;
    return false;
  };
  std::optional<Uuid> candidate;
  if (options.shown_page) {
    if (const auto it = c.page_uuids.find(*options.shown_page); it != c.page_uuids.end())
      candidate = it->second;
  }
  if (!candidate) candidate = before;
  const Uuid first = out.pages.front().id;
  const Uuid chosen = candidate && written(*candidate) ? *candidate : first;
  if (before) {
    const Uuid resolves = written(*before) ? *before : first;
    out.current_page = chosen == resolves ? before : std::optional(chosen);
    return;
  }
  out.current_page = chosen;
}

void write_export_assets(MqliDocument& out, const SaveContext& c) {
  std::unordered_set<Uuid, UuidHash> exported;
  std::vector<Uuid> order;
  for (const auto& [id, entry] : c.document.nodes_iter()) {
    if (!entry->node->export_asset) continue;
    exported.insert(entry->uuid);
    order.push_back(entry->uuid);
  }
  std::unordered_set<Uuid, UuidHash> listed;
  for (const Uuid& id : c.base.file.export_assets) {
    if (!exported.contains(id)) continue;
    out.export_assets.push_back(id);
    listed.insert(id);
  }
  for (const Uuid& id : order)
    if (!listed.contains(id)) out.export_assets.push_back(id);
}

void write_extras(MqliDocument& out, const SaveContext& c) {
  out.extras = convert::attrs_to_extras(c.document.attrs);
  if (!c.base.assembled) return;
  const auto [w, h] = default_frame_size(c.base.file.extras, c.base.file.width, c.base.file.height);
  if (std::abs(w - out.width) > 1e-9 || std::abs(h - out.height) > 1e-9) {
    out.extras["defaultFrame"] =
        JsonValue::array({util::number_to_value(w), util::number_to_value(h)});
  } else {
    out.extras.erase("defaultFrame");
  }
}

}  // namespace

Uuid derived_uuid(std::string_view kind, std::uint64_t id) {
  return util::uuid_v5(kDerivedNamespace, std::string(kind) + "-" + std::to_string(id));
}

void write_subtree(const SaveContext& c, mk::NodeId root, const std::optional<Uuid>& root_parent,
                   const geom::Affine& root_world, mk::PageId page,
                   std::vector<MqliObject>& objects) {
  struct Step {
    mk::NodeId id;
    std::optional<Uuid> parent;
    geom::Affine parent_world;
  };
  // An explicit stack: documents nest as deep as their authors like.
  std::vector<Step> stack{{root, root_parent, root_world}};
  const Uuid page_uuid = c.page_uuids.at(page);
  while (!stack.empty()) {
    const Step step = std::move(stack.back());
    stack.pop_back();
    const mk::NodeEntry* entry = c.document.node(step.id);
    if (!entry) continue;
    const mk::Node& node = *entry->node;
    const geom::Affine world = step.parent_world * node.transform;
    const auto found = c.base_objects.find(entry->uuid);
    const MqliObject* previous = found == c.base_objects.end() ? nullptr : found->second;

    bool unchanged = false;
    if (previous && is_identity(step.parent_world)) {
      if (const mk::NodeEntry* before = c.base.document.entry_by_uuid(entry->uuid))
        unchanged = before->node == entry->node || *before->node == node;
    }
    MqliObject object =
        !unchanged          ? write_node(entry->uuid, node, world, previous, c)
        : c.take_unchanged ? std::move(*const_cast<MqliObject*>(previous))
                           : *previous;
    object.parent = step.parent;
    if (!step.parent) {
      if (c.write_pages) {
        object.page = page_uuid;
      } else {
        object.page = previous ? previous->page : std::nullopt;
      }
    }
    objects.push_back(std::move(object));
    for (std::size_t i = entry->children.size(); i-- > 0;)
      stack.push_back(Step{entry->children[i], entry->uuid, world});
  }
}

namespace {

// keep_file_order with each object's place in the baseline found by
// `base_position` (none for a new object).
template <class Position>
std::vector<MqliObject> order_like_file(std::vector<MqliObject> written,
                                        const Position& base_position) {
  const std::size_t n = written.size();
  // Group keys: (0, parent) for children, (1, page) or (2, nil) for objects
  // without a parent.
  using Key = std::pair<int, Uuid>;
  const auto key_of = [](const MqliObject& o) -> Key {
    if (o.parent) return {0, *o.parent};
    if (o.page) return {1, *o.page};
    return {2, Uuid{}};
  };
  // Each group's members in written order, one run per group: a queue per
  // group would take a block of its own for every parent.
  std::vector<std::size_t> grouped(n);
  for (std::size_t i = 0; i < n; ++i) grouped[i] = i;
  std::stable_sort(grouped.begin(), grouped.end(), [&](std::size_t a, std::size_t b) {
    return key_of(written[a]) < key_of(written[b]);
  });
  struct Run {
    Key key;
    std::size_t next;
    std::size_t end;
  };
  std::vector<Run> groups;
  for (std::size_t k = 0; k < n; ++k) {
    Key key = key_of(written[grouped[k]]);
    if (groups.empty() || groups.back().key != key) groups.push_back(Run{std::move(key), k, k});
    groups.back().end = k + 1;
  }

  using Rank = std::pair<std::size_t, std::size_t>;
  const auto rank_of = [&](std::size_t i) -> Rank {
    return {base_position(written[i].id).value_or(std::numeric_limits<std::size_t>::max()), i};
  };
  std::priority_queue<Rank, std::vector<Rank>, std::greater<>> candidates;
  const auto take_from = [&](const Key& key) {
    const auto it = std::lower_bound(groups.begin(), groups.end(), key,
                                     [](const Run& r, const Key& k) { return r.key < k; });
    if (it == groups.end() || it->key != key || it->next == it->end) return;
    candidates.push(rank_of(grouped[it->next]));
    ++it->next;
  };
  for (const Run& run : groups)
    if (run.key.first != 0) take_from(run.key);

  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<bool> emitted(n, false);
  while (!candidates.empty()) {
    const std::size_t i = candidates.top().second;
    candidates.pop();
    order.push_back(i);
    emitted[i] = true;
    take_from(key_of(written[i]));
    take_from(Key{0, written[i].id});
  }
  // Objects whose parent was never written keep their place at the end.
  for (std::size_t i = 0; i < n; ++i)
    if (!emitted[i]) order.push_back(i);
  // An unchanged document comes out in the order it was written.
  bool same = true;
  for (std::size_t i = 0; i < n && same; ++i) same = order[i] == i;
  if (same) return written;

  // Permute in place, cycle by cycle: objects are large, and a second list
  // of them would double what a save holds.
  std::vector<bool> placed(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start] || order[start] == start) continue;
    MqliObject held = std::move(written[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) {
        written[at] = std::move(held);
        break;
      }
      written[at] = std::move(written[from]);
      at = from;
    }
  }
  return written;
}

}  // namespace

namespace {

MqliDocument to_file(const mk::Document& doc, const LoadedRecord& base, const SaveOptions& options,
                     bool take_unchanged) {
  // The style tables hold the document's styles only, so that no text
  // refers to a style the file no longer lists.
  SaveContext c{doc, base, convert::TokenTable::of(doc), {}, {}, {}, {}, true, {}};
  c.take_unchanged = take_unchanged;
  const auto& pages = doc.pages_iter();
  c.write_pages = !(base.had_no_pages && pages.size() == 1 && pages[0].name == "Page 1" &&
                    pages[0].attrs.empty());
  for (const mk::Page& page : pages) {
    const auto it = base.page_uuids.find(page.id);
    c.page_uuids[page.id] =
        it != base.page_uuids.end() ? it->second : derived_uuid("page", page.id.value);
  }
  c.base_objects.reserve(base.file.objects.size());
  for (const MqliObject& o : base.file.objects) c.base_objects[o.id] = &o;

  MqliDocument out;
  if (c.write_pages) {
    for (const mk::Page& page : pages)
      out.pages.push_back(MqliPage{page.name.str(), c.page_uuids.at(page.id),
                                   convert::attrs_to_extras(page.attrs)});
  }
  write_guides(out, c);
  write_size(out, c);
  // The first baseline token of each id text.
  std::unordered_map<std::string_view, const MqliToken*> base_tokens;
  base_tokens.reserve(base.file.tokens.size());
  for (const MqliToken& t : base.file.tokens) base_tokens.try_emplace(t.id, &t);
  out.tokens.reserve(doc.tokens_iter().size());
  for (const auto& [id, token] : doc.tokens_iter()) {
    const auto it = base_tokens.find(token->uuid.view());
    out.tokens.push_back(
        convert::token_to_file(it == base_tokens.end() ? nullptr : it->second, *token));
  }
  write_text_styles(out, c);
  write_objects(out, c);
  // Each object's place in the baseline, from the index of its records.
  out.objects = order_like_file(std::move(out.objects), [&](const Uuid& id) {
    const auto it = c.base_objects.find(id);
    return it == c.base_objects.end()
               ? std::nullopt
               : std::optional(static_cast<std::size_t>(it->second - base.file.objects.data()));
  });
  write_current_page(out, c, options);
  for (const mk::SharedText& mode : doc.modes_iter()) out.token_modes.push_back(mode.str());
  out.token_mode = doc.mode.str();
  out.locked = options.read_only ? base.file.locked : doc.locked;
  write_export_assets(out, c);
  out.generator = base.file.generator;
  out.requires_ = base.file.requires_;
  write_extras(out, c);
  return out;
}

}  // namespace

MqliDocument document_to_file(const mk::Document& doc, const LoadedRecord& base,
                              const SaveOptions& options) {
  return to_file(doc, base, options, false);
}

MqliDocument document_to_file_taking(const mk::Document& doc,
                                     std::shared_ptr<const LoadedRecord> base,
                                     const SaveOptions& options) {
  // Every record is made by the loader as a mutable one: held by no one
  // else, nothing sees its objects go.
  if (base.use_count() != 1) return to_file(doc, *base, options, false);
  const std::shared_ptr<LoadedRecord> sole = std::const_pointer_cast<LoadedRecord>(std::move(base));
  return to_file(doc, *sole, options, true);
}


std::vector<MqliObject> keep_file_order(std::vector<MqliObject> written,
                                        const std::vector<MqliObject>& baseline) {
  std::unordered_map<Uuid, std::size_t, UuidHash> positions;
  positions.reserve(baseline.size());
  for (std::size_t i = 0; i < baseline.size(); ++i) positions[baseline[i].id] = i;
  return order_like_file(std::move(written), [&](const Uuid& id) -> std::optional<std::size_t> {
    const auto it = positions.find(id);
    if (it == positions.end()) return std::nullopt;
    return it->second;
  });
}

std::uint8_t layers_modes_of(const MqliDocument& file) {
  const auto it = file.extras.find("layersModes");
  if (it == file.extras.end() || !it->second.is_array()) return kAllModes;
  std::uint8_t modes = 0;
  for (const JsonValue& v : it->second) {
    if (!v.is_string()) continue;
    const auto& name = v.get_ref<const std::string&>();
    if (name == "draw") modes |= kModeDraw;
    if (name == "design") modes |= kModeDesign;
    if (name == "motion") modes |= kModeMotion;
    if (name == "optimize") modes |= kModeOptimize;
  }
  return modes == 0 ? kAllModes : modes;
}

void set_layers_modes(MqliDocument& file, std::uint8_t modes) {
  file.extras.erase("layersModes");
  if ((modes & kAllModes) == kAllModes) return;
  JsonValue list = JsonValue::array();
  if (modes & kModeDraw) list.push_back("draw");
  if (modes & kModeDesign) list.push_back("design");
  if (modes & kModeMotion) list.push_back("motion");
  if (modes & kModeOptimize) list.push_back("optimize");
  file.extras["layersModes"] = std::move(list);
}

void bake_brush_strokes(MqliDocument& file) {
  for (MqliObject& o : file.objects) {
    if (!o.path.contours.empty()) continue;
    const auto it = o.extras.find("brushStroke");
    if (it == o.extras.end()) continue;
    const auto stroke = mk::BrushStroke::from_json(it->second);
    if (!stroke) continue;
    o.path.contours = convert::path_to_contours(render::brush::outline(*stroke));
    o.path.even_odd = false;
  }
}

std::pair<double, double> default_frame_size(const Extras& settings, double width, double height) {
  const auto it = settings.find("defaultFrame");
  if (it == settings.end() || !it->second.is_array() || it->second.size() != 2)
    return {width, height};
  const JsonValue& a = it->second[0];
  const JsonValue& b = it->second[1];
  if (!a.is_number() || !b.is_number()) return {width, height};
  const double w = a.get<double>();
  const double h = b.get<double>();
  if (!(w >= 1) || !(h >= 1)) return {width, height};
  return {w, h};
}

}  // namespace app::mqli_map::save
