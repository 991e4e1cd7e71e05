#include "app/design_sync/library.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <unordered_set>

#include "app/design_sync/document_tokens.hpp"
#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "app/session/open_shared.hpp"
#include "app/shared/shared.hpp"
#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/json.hpp"
#include "base/keyed_hash.hpp"
#include "base/utf8.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/util.hpp"
#include "io/tokens/mod.hpp"
#include "model/tx/apply.hpp"

namespace app::design_sync::library {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kFormat = "marqueline-library";
constexpr std::size_t kMaxLibraryBytes = std::size_t{256} << 20;

std::string path_text(const fs::path& p) {
  return base::to_valid_utf8(p.string());
}

// The key a library component answers to: the set text of its component
// record (which the file model keeps among the members it carries as they
// are on objects other than groups).
std::optional<std::string> set_of(const io::mqli::MqliObject& o) {
  if (o.component) return o.component->set;
  auto it = o.extras.find("component");
  if (it == o.extras.end() || !it->second.is_object()) return std::nullopt;
  auto set = it->second.find("set");
  return set != it->second.end() && set->is_string() ? set->get<std::string>() : std::string();
}

}  // namespace

fs::path library_folder() {
  return base::legacy_app_dir(base::AppDirKind::Data) / "libraries";
}

std::string library_slug(std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  std::string slug;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t c = base::decode_utf8(trimmed, pos);
    const auto u = static_cast<UChar32>(c);
    if (u_isalnum(u) || c == '_' || c == '-') {
      // The full lower-case mapping, which may be several characters.
      UChar one[2];
      int32_t one_len = 0;
      U16_APPEND_UNSAFE(one, one_len, u);
      UChar lower[8];
      UErrorCode err = U_ZERO_ERROR;
      const int32_t n = u_strToLower(lower, 8, one, one_len, "", &err);
      if (U_FAILURE(err)) {
        base::append_utf8(slug, c);
        continue;
      }
      for (int32_t i = 0; i < n;) {
        UChar32 out;
        U16_NEXT(lower, i, n, out);
        base::append_utf8(slug, static_cast<char32_t>(out));
      }
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  return slug.empty() ? "library" : slug;
}

fs::path library_path(std::string_view name) {
  return library_folder() / (library_slug(name) + ".json");
}

std::optional<json> read_library_file(const fs::path& path) {
  auto bytes = base::read_regular_file(path, kMaxLibraryBytes);
  if (!bytes) return std::nullopt;
  base::json::ParseOptions opts;
  opts.max_value_bytes = kMaxLibraryBytes * 4;
  auto value = base::json::parse(*bytes, opts);
  if (!value || !value->is_object()) return std::nullopt;
  auto format = value->find("format");
  if (format == value->end() || !format->is_string() ||
      format->get_ref<const std::string&>() != kFormat) {
    return std::nullopt;
  }
  return std::move(*value);
}

DesignLibrary load_library(std::string_view name) {
  DesignLibrary lib;
  lib.name = std::string(name);
  lib.path = library_path(name);
  auto raw = read_library_file(lib.path);
  if (!raw) return lib;
  if (auto modes = raw->find("modes"); modes != raw->end() && modes->is_array()) {
    for (const auto& m : *modes) {
      if (m.is_string()) lib.modes.push_back(m.get<std::string>());
    }
  }
  io::mqli::MqliDocument blank;
  blank.objects.push_back(io::mqli::decode::default_layer());
  json doc = io::mqli::to_json_value(blank);
  auto tokens = raw->find("tokens");
  doc["tokens"] = tokens != raw->end() ? *tokens : json(nullptr);
  const json layer_id = doc["objects"].is_array() && !doc["objects"].empty()
                            ? doc["objects"][0]["id"]
                            : json(nullptr);
  auto components = raw->find("components");
  if (components != raw->end() && components->is_array()) {
    for (const auto& c : *components) {
      // A member that can't take a parent fails the whole library.
      if (!c.is_object() && !c.is_null()) return lib;
      json copy = c.is_null() ? json::object() : c;
      if (!copy.contains("parent") || copy["parent"].is_null()) copy["parent"] = layer_id;
      doc["objects"].push_back(std::move(copy));
    }
  }
  auto decoded = io::mqli::decode::read_top_level(doc);
  if (!decoded || decoded->objects.empty()) return lib;
  lib.tokens = std::move(decoded->tokens);
  const io::mqli::Uuid layer = decoded->objects.front().id;
  for (std::size_t i = 1; i < decoded->objects.size(); ++i) {
    io::mqli::MqliObject o = std::move(decoded->objects[i]);
    if (o.parent == layer) o.parent.reset();
    lib.components.push_back(std::move(o));
  }
  return lib;
}

std::string library_json(const DesignLibrary& library) {
  io::mqli::MqliDocument doc;
  doc.tokens = library.tokens;
  json value = io::mqli::to_json_value(doc);
  json out = json::object();
  out["format"] = kFormat;
  out["version"] = 1;
  out["name"] = library.name;
  out["tokens"] = value.contains("tokens") ? value["tokens"] : json::array();
  out["components"] = io::mqli::encode::objects_to_value(library.components);
  if (!out["components"].is_array()) out["components"] = json::array();
  if (!library.modes.empty()) out["modes"] = library.modes;
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::vector<io::mqli::MqliObject> merge_components(
    std::vector<io::mqli::MqliObject> library, const std::vector<std::string>& document_keys,
    std::optional<std::vector<io::mqli::MqliObject>> document) {
  // With nothing to put in their place, no library component is replaced.
  if (!document) return library;
  const std::unordered_set<std::string, base::KeyedHash> key_set(document_keys.begin(),
                                                                 document_keys.end());
  std::unordered_set<io::mqli::Uuid, io::mqli::util::UuidHash> dropped;
  std::vector<io::mqli::MqliObject> out;
  for (auto& o : library) {
    const auto set = o.parent ? std::nullopt : set_of(o);
    const bool drop = o.parent ? dropped.contains(*o.parent) : (set && key_set.contains(*set));
    if (drop) {
      dropped.insert(o.id);
    } else {
      out.push_back(std::move(o));
    }
  }
  for (auto& o : *document) out.push_back(std::move(o));
  return out;
}

SyncPlan save_to_library(std::string_view name, const model::Document& doc) {
  DesignLibrary lib = load_library(name);
  std::optional<std::string> old;
  if (auto bytes = base::read_regular_file(lib.path, kMaxLibraryBytes)) old = std::move(*bytes);

  // The document's components go through the normal file mapping in a
  // scratch document that is never recorded anywhere.
  mqli_map::LoadedDocument scratch = mqli_map::load::new_document("Library");
  const model::Document& sd = scratch.document;
  model::Parent parent = model::Parent::page(sd.pages_iter().begin()->id);
  if (const model::Page* page = sd.page(sd.pages_iter().begin()->id);
      page && !page->children.empty()) {
    parent = model::Parent::node(page->children[page->children.size() - 1]);
  }
  model::tx::Tx tx = model::tx::Tx::make("Library");
  for (const auto& [id, token] : doc.tokens_iter()) tx.push(model::tx::TxOp::SetToken{id, token});
  for (const auto& [key, image] : doc.images_iter()) tx.push(model::tx::TxOp::SetImage{key, image});
  std::vector<model::NodeId> outermost;
  std::vector<std::string> keys;
  for (const model::NodeId id : doc.component_ids()) {
    const model::NodeEntry* e = doc.node(id);
    if (!e) continue;
    const auto& part = e->node->component;
    keys.push_back(part->variant_set ? part->variant_set->str() : part->name.str());
    bool nested = false;
    // Walk up the parent chain; iterative, any depth.
    for (model::Parent p = e->parent; p.is_node();) {
      const model::NodeEntry* up = doc.node(*p.node_id());
      if (!up) break;
      if (up->node->component) {
        nested = true;
        break;
      }
      p = up->parent;
    }
    if (!nested) outermost.push_back(id);
  }
  std::vector<model::Subtree> copies = app::import::rekey_node_ids(doc, outermost, parent);
  std::uint64_t index = 0;
  for (auto& copy : copies) {
    if (!copy.entries.empty())
      tx.push(model::tx::TxOp::Insert{parent, std::move(copy.entries), index++});
  }

  std::vector<io::mqli::MqliToken> doc_tokens;
  std::optional<std::vector<io::mqli::MqliObject>> doc_components{std::in_place};
  bool components_copied = false;
  if (auto applied = model::tx::apply(sd, tx)) {
    io::mqli::MqliDocument file =
        mqli_map::save::document_to_file(applied->document, *scratch.base, {});
    doc_tokens = std::move(file.tokens);
    std::optional<io::mqli::Uuid> layer;
    for (auto& o : file.objects) {
      if (!layer && !o.parent) {
        layer = o.id;
        continue;
      }
      if (layer && o.parent == *layer) o.parent.reset();
      doc_components->push_back(std::move(o));
    }
    components_copied = true;
  } else {
    doc_tokens = document_tokens(doc);
  }

  io::tokens::merge_tokens(lib.tokens, doc_tokens);
  std::unordered_set<std::string, base::KeyedHash> have(lib.modes.begin(), lib.modes.end());
  for (const auto& m : document_modes(doc)) {
    if (have.insert(m).second) lib.modes.push_back(m);
  }
  if (!components_copied) doc_components.reset();
  lib.components = merge_components(std::move(lib.components), keys, std::move(doc_components));

  SyncPlan plan = SyncPlan::make("Save to Library", SyncDirection::Publish);
  if (lib.tokens.empty() && lib.components.empty()) {
    plan.blocked = "This document has no tokens or components to save.";
    return plan;
  }
  PlanEntry entry;
  entry.path = lib.path;
  entry.content = library_json(lib);
  entry.old = std::move(old);
  plan.entries.push_back(std::move(entry));
  plan.target = fmt::format(
      "Your global library \u201c{}\u201d at {}, on this machine only. Nothing is committed or "
      "published.",
      std::string(name), path_text(lib.path));
  return plan;
}

SyncPlan use_library_tokens_plan(std::string_view name,
                                 std::shared_ptr<shared::SharedHandle> handle) {
  DesignLibrary lib = load_library(name);
  SyncPlan plan = SyncPlan::make("Use Library Tokens", SyncDirection::BringIn);
  if (lib.tokens.empty()) {
    plan.blocked = fmt::format("The library \u201c{}\u201d has no tokens yet.", std::string(name));
    return plan;
  }
  plan.reads.push_back(path_text(lib.path));
  bring_in_tokens(plan, std::move(handle), std::move(lib.tokens), "Use Library Tokens");
  return plan;
}

}  // namespace app::design_sync::library
