#include "app/mqli_map/load.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/mqli_map/convert.hpp"
#include "commands/layout_edit.hpp"
#include "app/mqli_map/load_node.hpp"
#include "base/check.hpp"
#include "io/import/doc.hpp"
#include "io/import/runtime.hpp"
#include "model/board.hpp"
#include "model/census.hpp"
#include "model/components/sync.hpp"
#include "model/design_token.hpp"
#include "model/diff.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace app::mqli_map {

using namespace io::mqli;
namespace mk = model;

io::mqli::MqliDocument blank_file() {
  MqliDocument file;
  MqliObject layer = io::import::doc::new_object(MqliObjectKind::Layer);
  layer.name = "Layer 1";
  layer.layer_color = MqliColor{79, 128, 255, 255};
  file.objects.push_back(std::move(layer));
  file.width = 1280;
  file.height = 800;
  file.background = MqliColor::opaque_white();
  file.generator = std::string(kGenerator);
  return file;
}

model::PageId initial_page(const model::Document& doc, const LoadedRecord& base) {
  if (base.file.current_page) {
    for (const mk::Page& page : doc.pages_iter()) {
      const auto it = base.page_uuids.find(page.id);
      if (it != base.page_uuids.end() && it->second == *base.file.current_page) return page.id;
    }
  }
  return doc.pages_iter()[0].id;
}

}  // namespace app::mqli_map

namespace app::mqli_map::load {

using namespace io::mqli;
namespace mk = model;

namespace {

// The page a file that lists none is given.
constexpr Uuid kDefaultPageUuid = io::import::doc::kDefaultPageId;

class NoLayout final : public LayoutHook {
 public:
  std::optional<mk::tx::Tx> layout(const mk::Document&, mk::NodeId) const override {
    return std::nullopt;
  }
};

class AutoLayout final : public LayoutHook {
 public:
  std::optional<mk::tx::Tx> layout(const mk::Document& doc, mk::NodeId node) const override {
    return commands::frame_layout_tx(doc, node);
  }
  std::expected<mk::Document, mk::TxError> settle_all(const mk::Document& doc) const override {
    return commands::settle_layout(doc, commands::frame_layout_service());
  }
};


}  // namespace

const LayoutHook& no_layout() {
  static const NoLayout kHook;
  return kHook;
}

const LayoutHook& auto_layout() {
  static const AutoLayout kHook;
  return kHook;
}

std::expected<mk::Document, mk::TxError> layout_pass(const mk::Document& doc,
                                                     const LayoutHook& hook) {
  mk::Document working = doc;
  std::vector<mk::NodeId> touched;
  if (auto sync = mk::components::sync_instances(doc, std::nullopt, doc)) {
    auto applied = mk::tx::apply(working, *sync);
    if (!applied) return std::unexpected(std::move(applied.error()));
    working = std::move(applied->document);
    for (const mk::tx::TouchedKey& key : sync->touched_keys()) {
      if (key.kind != mk::tx::TouchedKey::Kind::Node) continue;
      const mk::NodeId id(key.id);
      if (working.node(id)) touched.push_back(id);
    }
  }
  for (const mk::NodeId id : touched) {
    if (!working.node(id)) continue;
    std::optional<mk::tx::Tx> step = hook.layout(working, id);
    if (!step) continue;
    auto applied = mk::tx::apply(working, *step);
    if (!applied) return std::unexpected(std::move(applied.error()));
    working = std::move(applied->document);
  }
  return working;
}

std::expected<mk::Document, mk::TxError> settle(const mk::Document& doc, const LayoutHook& hook) {
  mk::Document current = doc;
  for (int pass = 0; pass < 4; ++pass) {
    auto next = layout_pass(current, hook);
    if (!next) return next;
    const bool unchanged = mk::Document::diff(current, *next).empty();
    current = std::move(*next);
    if (unchanged) break;
  }
  return current;
}

std::string message(const LoadError& e) {
  if (const auto* tx = std::get_if<mk::TxError>(&e.value)) return mk::message(*tx);
  if (std::holds_alternative<LoadError::PathsTooLarge>(e.value)) {
    return "Its components nest too deep under names too long to pair their layers with "
           "their instances' (more than 256 MiB of layer paths).";
  }
  if (const auto* copies = std::get_if<LoadError::CopiesTooMany>(&e.value)) {
    return fmt::format(
        "Its instances, with the instances inside their components, would make more than {} "
        "layers.",
        copies->budget);
  }
  return mk::message(std::get<mk::ContentError>(e.value));
}

namespace {

// Whether pairing the layers of every main component that has instances
// stays within the budget; counted without building a single path.
// Every instance pairs its layers with its main's, so each pays the main's
// paths once more; each main's are counted once.
bool layer_paths_within_budget(const mk::Document& doc) {
  if (mk::census_of(doc).instances == 0) return true;
  std::unordered_map<mk::NodeId, std::uint64_t> main_bytes;
  std::uint64_t total = 0;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    const auto* instance = entry->node->kind.get<mk::NodeKind::Instance>();
    if (!instance || !instance->master) continue;
    const auto [it, fresh] = main_bytes.try_emplace(*instance->master, 0);
    if (fresh) it->second = mk::layer_paths_bytes(doc, *instance->master, kLayerPathBudget - total);
    total += it->second;
    if (total > kLayerPathBudget) return false;
  }
  return true;
}

// How many layers the file's objects make once every instance holds a copy
// of its main (copies of instances inside a main holding copies in turn),
// counted without copying and without recursion; stops counting past
// `budget`. A main reached again through its own copies adds nothing there:
// the copies stop where a loop closes.
std::uint64_t expanded_layers(const MqliDocument& file, std::uint64_t budget) {
  const std::size_t count = file.objects.size();
  std::unordered_map<Uuid, std::size_t, UuidHash> index;
  index.reserve(count);
  for (std::size_t i = 0; i < count; ++i) index.try_emplace(file.objects[i].id, i);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first_child(count, kNone);
  std::vector<std::size_t> next_sibling(count, kNone);
  std::vector<bool> has_parent(count, false);
  for (std::size_t i = count; i-- > 0;) {
    const MqliObject& o = file.objects[i];
    if (!o.parent) continue;
    const auto p = index.find(*o.parent);
    if (p == index.end() || p->second == i) continue;
    has_parent[i] = true;
    next_sibling[i] = first_child[p->second];
    first_child[p->second] = i;
  }
  const auto master_of = [&](std::size_t i) -> std::size_t {
    const MqliObject& o = file.objects[i];
    if (!o.instance) return kNone;
    const auto m = index.find(o.instance->master);
    return m == index.end() ? kNone : m->second;
  };
  const auto add = [budget](std::uint64_t a, std::uint64_t b) {
    return a > budget || b > budget - a ? budget + 1 : a + b;
  };
  // below[i]: the layers under object i once copied (i itself not counted).
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  std::vector<std::uint8_t> state(count, kUnseen);
  std::vector<std::uint64_t> below(count, 0);
  std::vector<std::size_t> stack;
  std::uint64_t total = 0;
  for (std::size_t root = 0; root < count && total <= budget; ++root) {
    if (state[root] == kUnseen) stack.push_back(root);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      if (state[i] == kUnseen) {
        state[i] = kOpen;
        for (std::size_t c = first_child[i]; c != kNone; c = next_sibling[c])
          if (state[c] == kUnseen) stack.push_back(c);
        if (const std::size_t m = master_of(i); m != kNone && state[m] == kUnseen)
          stack.push_back(m);
        continue;
      }
      stack.pop_back();
      if (state[i] == kDone) continue;
      std::uint64_t n = 0;
      for (std::size_t c = first_child[i]; c != kNone; c = next_sibling[c])
        if (state[c] == kDone) n = add(n, add(1, below[c]));
      if (const std::size_t m = master_of(i); m != kNone && state[m] == kDone)
        n = add(n, below[m]);
      below[i] = n;
      state[i] = kDone;
    }
    if (!has_parent[root]) total = add(total, add(1, below[root]));
  }
  return total;
}

}  // namespace

std::shared_ptr<const mk::StyleFormats> default_text_format() {
  return std::make_shared<const mk::StyleFormats>();
}

std::expected<LoadedDocument, LoadError> file_to_document(MqliDocument file, std::string_view title,
                                                          bool newer, const LayoutHook& layout,
                                                          bool assemble, KeepFile keep) {
  auto record = std::make_shared<LoadedRecord>();
  if (assemble && !newer) {
    io::import::assemble_document(file);
    record->assembled = true;
  }
  const auto content_error = [](mk::ContentError e) {
    return std::unexpected(LoadError{std::move(e)});
  };

  mk::Document doc;
  const mk::PageId first_page = doc.pages_iter()[0].id;
  mk::tx::Tx tx = mk::tx::Tx::make("Open");
  // A few operations per page, token and style, one per object on a page.
  tx.ops.reserve(2 * file.pages.size() + file.tokens.size() + file.text_styles.size() + 8);

  // Pages and their UUIDs.
  std::vector<std::pair<Uuid, mk::PageId>> entries;
  if (file.pages.empty()) {
    entries.emplace_back(kDefaultPageUuid, first_page);
    record->had_no_pages = true;
  } else {
    for (std::size_t i = 0; i < file.pages.size(); ++i)
      entries.emplace_back(file.pages[i].id, i == 0 ? first_page : mk::PageId::fresh());
  }
  std::unordered_map<Uuid, mk::PageId, UuidHash> page_of;
  for (const auto& [uuid, id] : entries) {
    record->page_uuids[id] = uuid;
    page_of.emplace(uuid, id);
  }
  const auto page_for = [&](const std::optional<Uuid>& uuid) {
    if (uuid) {
      const auto it = page_of.find(*uuid);
      if (it != page_of.end()) return it->second;
    }
    return first_page;
  };

  std::unordered_map<mk::PageId, std::vector<mk::Guide>> guides;
  for (const MqliGuide& g : file.guides) {
    auto guide = mk::Guide::make(g.position, g.vertical ? 1 : 0);
    if (!guide) return content_error(std::move(guide.error()));
    guides[page_for(g.page)].push_back(*guide);
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const mk::PageId id = entries[i].second;
    const MqliPage* source = file.pages.empty() ? nullptr : &file.pages[i];
    const mk::SharedText name(source ? std::string_view(source->name) : "Page 1");
    const mk::AttrMap attrs =
        source ? convert::extras_to_attrs(source->extras) : mk::AttrMap::shared_empty();
    mk::GuideList list = mk::Page::no_guides();
    if (const auto it = guides.find(id); it != guides.end())
      list = std::make_shared<const std::vector<mk::Guide>>(std::move(it->second));
    if (i == 0) {
      tx.push(mk::tx::TxOp::UpdatePage{name, list, id});
      tx.push(mk::tx::TxOp::SetPageAttrs{attrs, id});
    } else {
      mk::Page page = mk::Page::make(name.view());
      page.id = id;
      page.guides = list;
      page.attrs = attrs;
      tx.push(mk::tx::TxOp::InsertPage{std::move(page), i});
    }
  }

  // Design tokens, modes and named text styles.
  convert::TokenIndex tokens;
  for (const MqliToken& t : file.tokens) {
    const std::uint64_t id = mk::next_id();
    tokens[t.id] = id;
    tx.push(mk::tx::TxOp::SetToken{
        id, std::make_shared<const mk::DesignToken>(convert::token_to_model(t, id))});
  }
  if (!file.token_modes.empty()) {
    std::vector<mk::SharedText> modes;
    for (const std::string& m : file.token_modes) modes.emplace_back(m);
    tx.push(
        mk::tx::TxOp::SetModes{persist::Vector<mk::SharedText>::from(modes.begin(), modes.end()),
                               mk::SharedText(file.token_mode)});
  }
  for (const MqliTextStyle& s : file.text_styles) {
    const std::uint64_t id = mk::next_id();
    record->style_ids[s.id] = id;
    record->style_uuids[id] = s.id;
    tx.push(mk::tx::TxOp::SetTextStyle{
        id, std::make_shared<const mk::NamedStyle>(convert::text_style_to_model(s, id, tokens))});
  }

  // Objects: every id first, then each object under its parent.
  std::vector<mk::NodeId> object_ids;
  object_ids.reserve(file.objects.size());
  for (std::size_t i = 0; i < file.objects.size(); ++i) object_ids.push_back(mk::NodeId::fresh());
  // Instance overrides and instance sync pair layers by paths whose text
  // grows with depth times name length: refuse a file that would need more
  // than the budget before building any.
  std::optional<io::import::MasterPaths> master_paths;
  {
    const std::uint64_t budget =
        std::max<std::uint64_t>(kExpandedLayerBudget, 4 * std::uint64_t{file.objects.size()});
    // Without instances every object is one layer, within the budget.
    const bool copies = std::any_of(file.objects.begin(), file.objects.end(),
                                    [](const MqliObject& o) { return o.instance.has_value(); });
    if (copies && expanded_layers(file, budget) > budget)
      return std::unexpected(LoadError{LoadError::CopiesTooMany{budget}});
    // Each instance pays its main's paths; each main's are counted once.
    std::unordered_map<Uuid, std::uint64_t, UuidHash> master_bytes;
    std::uint64_t total = 0;
    for (const MqliObject& o : file.objects) {
      if (!o.instance) continue;
      const auto [it, fresh] = master_bytes.try_emplace(o.instance->master, 0);
      if (fresh) {
        if (!master_paths) master_paths.emplace(file);
        it->second = master_paths->bytes(o.instance->master, kLayerPathBudget - total);
      }
      total += it->second;
      if (total > kLayerPathBudget) return std::unexpected(LoadError{LoadError::PathsTooLarge{}});
    }
  }
  LoadContext context(file, tokens, record->style_ids, object_ids);
  if (master_paths) context.master_paths = &*master_paths;
  // Each object hangs at the end of its parent's children, its parent being
  // an earlier object or else its page. The objects on a page then go in
  // each with everything below it as one subtree, child lists whole, so the
  // store takes every record once rather than rewriting a parent per child.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::size_t count = file.objects.size();
  std::vector<std::shared_ptr<const mk::Node>> nodes(count);
  std::vector<std::size_t> parent_at(count, kNone);  // kNone: on a page
  std::vector<std::size_t> first_child(count, kNone);
  std::vector<std::size_t> last_child(count, kNone);
  std::vector<std::size_t> next_sibling(count, kNone);
  std::unordered_map<Uuid, std::size_t, UuidHash> placed;
  placed.reserve(count);
  // The store's refusal of the first object it would refuse, in file order,
  // as when each object went in alone.
  std::optional<mk::TxError> refused;
  for (std::size_t i = 0; i < count; ++i) {
    const MqliObject& o = file.objects[i];
    auto node = node_from_object(o, context);
    if (!node) return content_error(std::move(node.error()));
    nodes[i] = std::make_shared<const mk::Node>(std::move(*node));
    if (keep == KeepFile::No) {
      // Instances still read ids, parents, names and components; nothing
      // reads the bulk of an object whose node is made.
      MqliObject& done = file.objects[i];
      done.path = {};
      done.text.reset();
      done.image.reset();
    }
    if (o.parent) {
      if (const auto it = placed.find(*o.parent); it != placed.end()) {
        const std::size_t p = it->second;
        parent_at[i] = p;
        if (!refused && !nodes[p]->kind.is_container())
          refused = mk::TxError::NotContainer{object_ids[p]};
        if (last_child[p] == kNone) {
          first_child[p] = i;
        } else {
          next_sibling[last_child[p]] = i;
        }
        last_child[p] = i;
      }
    }
    if (!placed.try_emplace(o.id, i).second) {
      if (!refused) refused = mk::TxError::DuplicateUuid{o.id};
    }
  }
  if (refused) return std::unexpected(LoadError{std::move(*refused)});

  tx.ops.reserve(tx.ops.size() + std::count(parent_at.begin(), parent_at.end(), kNone) +
                 context.images.size() + 2);
  std::unordered_map<mk::PageId, std::uint64_t> page_counts;
  // Each object with everything below it; a parent always comes first.
  std::vector<std::size_t> below(count, 1);
  for (std::size_t i = count; i-- > 0;)
    if (parent_at[i] != kNone) below[parent_at[i]] += below[i];
  std::vector<std::size_t> stack;
  std::vector<mk::NodeId> children;
  for (std::size_t root = 0; root < count; ++root) {
    if (parent_at[root] != kNone) continue;
    std::vector<mk::NodeEntry> entries;
    entries.reserve(below[root]);
    stack.assign(1, root);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      children.clear();
      for (std::size_t c = first_child[i]; c != kNone; c = next_sibling[c])
        children.push_back(object_ids[c]);
      // Pre-order: the first child is taken next.
      const std::size_t before = stack.size();
      for (std::size_t c = first_child[i]; c != kNone; c = next_sibling[c]) stack.push_back(c);
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end());
      entries.push_back(mk::NodeEntry{
          .id = object_ids[i],
          .uuid = file.objects[i].id,
          .parent =
              parent_at[i] == kNone ? mk::Parent() : mk::Parent::node(object_ids[parent_at[i]]),
          .children = mk::ChildList::from(children.begin(), children.end()),
          .node = std::move(nodes[i])});
    }
    const mk::PageId page = page_for(file.objects[root].page);
    std::uint64_t& index = page_counts[page];
    tx.push(mk::tx::TxOp::Insert{
        .parent = mk::Parent::page(page), .entries = std::move(entries), .index = index});
    ++index;
  }

  for (auto& [key, asset] : context.images)
    tx.push(mk::tx::TxOp::SetImage{mk::SharedText(key), asset});
  tx.push(mk::tx::TxOp::SetDocumentInfo{mk::SharedText(title), newer || file.locked});
  tx.push(mk::tx::TxOp::SetDocumentAttrs{convert::extras_to_attrs(file.extras)});
  if (keep == KeepFile::No) {
    MqliDocument kept;
    kept.current_page = file.current_page;
    file = std::move(kept);
  }

  auto applied = mk::tx::apply(doc, tx);
  // Neither the operations nor their inverse are kept: both list every
  // object once more.
  tx.ops = {};
  if (!applied) return std::unexpected(LoadError{std::move(applied.error())});
  applied->inverse.ops = {};
  if (!layer_paths_within_budget(applied->document))
    return std::unexpected(LoadError{LoadError::PathsTooLarge{}});
  auto synced = settle(applied->document, layout);
  if (!synced) return std::unexpected(LoadError{std::move(synced.error())});
  auto settled = layout.settle_all(*synced);
  if (!settled) return std::unexpected(LoadError{std::move(settled.error())});

  record->document = *settled;
  record->file = std::move(file);
  return LoadedDocument{std::move(*settled), std::move(record)};
}

// ---------------------------------------------------------------- entry points

LoadedDocument new_document(std::string_view title) {
  MqliDocument file = blank_file();
  file.artboards_listed = true;
  auto loaded = file_to_document(std::move(file), title, false, no_layout(), true);
  MQL_CHECK(loaded.has_value(), "a blank document builds");
  return std::move(*loaded);
}

LoadedDocument new_framed_document(std::string_view title) {
  MqliDocument file = blank_file();
  MqliArtboard frame;
  frame.name = "Frame 1";
  frame.id = util::new_uuid();
  frame.width = file.width;
  frame.height = file.height;
  frame.background = file.background;
  frame.exported = true;
  file.artboards = {frame};
  file.artboards_listed = true;
  auto loaded = file_to_document(std::move(file), title, false, no_layout(), true);
  MQL_CHECK(loaded.has_value(), "a blank document builds");
  return std::move(*loaded);
}

std::string message(const OpenError& e) {
  if (const auto* d = std::get_if<OpenError::Decode>(&e.value))
    return fmt::format("not a Marqueline document, or it is damaged: {}", d->reason);
  const LoadError& load = std::get<OpenError::Build>(e.value).error;
  if (std::holds_alternative<mk::ContentError>(load.value))
    return fmt::format("not a Marqueline document, or it is damaged: {}", message(load));
  return message(load);
}

namespace {

// One sentence for every loop of components that hold instances of each
// other, naming a few of them.
std::optional<std::string> loop_note(const mk::Document& doc) {
  const std::vector<mk::NodeId> looped = mk::components::components_in_loops(doc);
  if (looped.empty()) return std::nullopt;
  constexpr std::size_t kNamed = 4;
  std::string names;
  for (std::size_t i = 0; i < looped.size() && i < kNamed; ++i) {
    const mk::NodeEntry* entry = doc.node(looped[i]);
    if (!names.empty()) names += ", ";
    names += fmt::format("“{}”", entry && !entry->node->name.empty() ? entry->node->name.view()
                                                                    : std::string_view("unnamed"));
  }
  if (looped.size() > kNamed) names += fmt::format(" and {} more", looped.size() - kNamed);
  return fmt::format(
      "The components {} hold instances of each other; their copies stop where the loop closes.",
      names);
}

// `owner`, when given, holds the bytes and lets them go once decoded: the
// document built next need not share memory with the file's text.
std::expected<OpenedDocument, OpenError> open(std::string_view bytes, std::string_view title,
                                              const LayoutHook& layout, bool assemble,
                                              std::vector<std::uint8_t>* owner = nullptr,
                                              KeepFile keep = KeepFile::Yes) {
  auto decoded = decode_document(bytes);
  if (owner != nullptr) std::vector<std::uint8_t>().swap(*owner);
  if (!decoded) return std::unexpected(OpenError{OpenError::Decode{message(decoded.error())}});
  auto loaded = file_to_document(std::move(decoded->document), title, decoded->newer, layout,
                                 assemble, keep);
  if (!loaded) return std::unexpected(OpenError{OpenError::Build{std::move(loaded.error())}});
  OpenedDocument out;
  out.loaded = std::move(*loaded);
  out.unknown_features = std::move(decoded->unknown_features);
  out.version = decoded->version;
  out.newer = decoded->newer;
  if (auto note = loop_note(out.loaded.document)) out.notes.push_back(std::move(*note));
  return out;
}

}  // namespace

std::expected<OpenedDocument, OpenError> open_document(std::string_view bytes,
                                                       std::string_view title,
                                                       const LayoutHook& layout) {
  return open(bytes, title, layout, true);
}

std::expected<OpenedDocument, OpenError> open_clipboard_document(std::string_view bytes,
                                                                 std::string_view title,
                                                                 const LayoutHook& layout) {
  return open(bytes, title, layout, false);
}

std::expected<OpenedDocument, std::string> open_document_file(const std::filesystem::path& path,
                                                              std::string_view title,
                                                              const LayoutHook& layout,
                                                              KeepFile keep) {
  const std::uint64_t limit = *io::import::import_limit("mqli");
  auto bytes = io::import::read_file_limited(path, limit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::string name(title);
  auto opened = io::import::run_job_on_import_thread(
      std::move(*bytes),
      [&](std::vector<std::uint8_t> data) -> std::expected<OpenedDocument, std::string> {
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        auto result = open(text, name, layout, true, &data, keep);
        if (!result) return std::unexpected(message(result.error()));
        return std::move(*result);
      });
  if (!opened) return std::unexpected(io::import::file_error(path, std::move(opened.error())));
  return opened;
}

}  // namespace app::mqli_map::load
