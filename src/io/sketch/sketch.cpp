#include "io/sketch/sketch.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "io/import/components.hpp"
#include "io/import/doc.hpp"
#include "io/import/zip.hpp"
#include "io/mqli/util.hpp"

namespace io::sketch {

namespace {

using mqli::Matrix;
using mqli::MqliObject;
using mqli::Uuid;

// Parsed JSON can take dozens of times its text; a member may take at most
// 16 times its text and a little more.
std::optional<json> parse_object(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return std::nullopt;
  base::json::ParseOptions options;
  options.max_depth = kMaxJsonDepth;
  options.max_value_bytes = 16 * bytes.size() + 4096;
  auto parsed = base::json::parse(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

Frame frame_of(const json& layer) {
  const json* f = member(layer, "frame");
  if (!f) return {};
  return {number_or(*f, "x"), number_or(*f, "y"), number_or(*f, "width"), number_or(*f, "height")};
}

std::string name_or(const json& value, std::string_view fallback) {
  const std::string_view given = text_or_empty(value, "name");
  return std::string(given.empty() ? fallback : given);
}

PendingArtboard pending(std::uint64_t page, std::uint64_t position, std::string_view name,
                        const Frame& f, mqli::MqliColor background) {
  PendingArtboard out{page, position,
                      import::doc::new_artboard(name, f.x, f.y, f.width, f.height, std::nullopt)};
  out.artboard.background = background;
  out.artboard.exported = true;
  return out;
}

Matrix translation(const Frame& f) {
  return {1, 0, 0, 1, f.x, f.y};
}

const json& list_of(const json& value, std::string_view key) {
  static const json kEmpty = json::array();
  const json* m = member(value, key);
  return m && m->is_array() ? *m : kEmpty;
}

// Named colours: the asset list files carry ("colorAssets"), then any named
// entry of "colors", whose entries files write as bare colours.
void add_colour_tokens(SketchImport& st, const json& document) {
  const json* assets = member(document, "assets");
  if (!assets) return;
  for (const std::string_view list : {"colorAssets", "colors"}) {
    for (const json& entry : list_of(*assets, list)) {
      const std::string_view name = text_or_empty(entry, "name");
      if (name.empty()) continue;
      mqli::MqliToken token;
      token.id = base::to_string(mqli::util::new_uuid());
      token.name = std::string(name);
      token.kind = mqli::TokenKind::Color;
      token.value.form = colour(member(entry, "color"));
      st.document.tokens.push_back(std::move(token));
    }
  }
}

struct LoadedPage {
  json page;
  Uuid layer;
};

void map_master(SketchImport& st, const json& master, std::uint64_t p, std::uint64_t k,
                const Uuid& layer) {
  const Frame f = frame_of(master);
  const std::string name = name_or(master, "Symbol");
  st.artboards.push_back(pending(p, k, name, f, mqli::MqliColor::opaque_white()));
  MqliObject group = import::doc::new_object(mqli::MqliObjectKind::Group);
  group.name = name;
  mqli::MqliComponent part;
  part.set = name;
  part.placement = translation(f);
  group.component = std::move(part);
  auto& objects = st.document.objects;
  const MqliObject& placed = import::doc::insert_object(st.document, std::move(group), layer);
  const Uuid id = placed.id;
  const auto start = static_cast<std::size_t>(&placed - objects.data());
  LayerIds layer_ids;
  map_layer_list(st, list_of(master, "layers"), id, translation(f), &layer_ids);
  const std::size_t end = import::doc::subtree_end(st.document, start);

  // The master's objects lie together from its group on; they alone are
  // indexed, so that listing a master costs its own size.
  std::unordered_map<Uuid, std::size_t, mqli::util::UuidHash> position;
  for (std::size_t i = start; i < end; ++i) position.try_emplace(objects[i].id, i);
  std::unordered_map<std::size_t, std::vector<std::size_t>> kids;
  for (std::size_t i = start + 1; i < end; ++i) {
    if (!objects[i].parent) continue;
    if (const auto up = position.find(*objects[i].parent); up != position.end()) {
      kids[up->second].push_back(i);
    }
  }
  const import::ChildrenAt kids_of = [&](std::size_t i) -> const std::vector<std::size_t>* {
    const auto it = kids.find(i);
    return it == kids.end() ? nullptr : &it->second;
  };
  const import::ObjectAt object_at = [&](std::size_t i) -> const MqliObject& { return objects[i]; };
  TextMap<std::string> keys;
  if (import::walk_descendant_paths(start, kids_of, object_at, nullptr,
                                    import::components::kMaxListingBytes) <=
      import::components::kMaxListingBytes) {
    std::unordered_map<Uuid, std::string_view, mqli::util::UuidHash> sketch_id_of;
    for (const auto& [sketch_id, object] : layer_ids) sketch_id_of.emplace(object, sketch_id);
    std::vector<std::pair<std::string, std::size_t>> listing;
    import::walk_descendant_paths(start, kids_of, object_at, &listing, 0);
    for (auto& [path, at] : listing) {
      const auto found = sketch_id_of.find(objects[at].id);
      if (found != sketch_id_of.end())
        keys.insert_or_assign(std::string(found->second), std::move(path));
    }
  }
  const std::string key(text_or_empty(master, "symbolID"));
  st.symbol_masters.insert_or_assign(key, id);
  st.symbol_keys.insert_or_assign(key, std::move(keys));
  st.symbol_sizes.insert_or_assign(key, std::pair(f.width, f.height));
}

void map_page_content(SketchImport& st, const LoadedPage& loaded, std::uint64_t p,
                      std::string_view layer_name) {
  bool boards = false;
  const json& layers = list_of(loaded.page, "layers");
  for (std::uint64_t k = 0; k < layers.size(); ++k) {
    const json& layer = layers[k];
    const std::string_view kind = text_or_empty(layer, "_class");
    if (kind == "symbolMaster") {
      boards = true;
      continue;
    }
    if (kind != "artboard") {
      map_layer(st, layer, loaded.layer, Matrix{}, nullptr);
      continue;
    }
    boards = true;
    const Frame f = frame_of(layer);
    const mqli::MqliColor background = is_true(layer, "hasBackgroundColor")
                                           ? colour(member(layer, "backgroundColor"))
                                           : mqli::MqliColor::opaque_white();
    st.artboards.push_back(pending(p, k, name_or(layer, "Artboard"), f, background));
    map_layer_list(st, list_of(layer, "layers"), loaded.layer, translation(f), nullptr);
  }
  if (boards) return;
  Frame box = layers_bounds(loaded.page);
  if (!(box.width > 0 && box.height > 0)) box = {0, 0, 100, 100};
  st.artboards.push_back(pending(p, 0, layer_name, box, mqli::MqliColor::opaque_white()));
}

io::import::ImportResult map_owned(std::vector<std::uint8_t> bytes) {
  return map_document(bytes);
}

}  // namespace

// ---------------------------------------------------------------- JSON reads

std::string_view text_or_empty(const json& value, std::string_view key) {
  return text_of(value, key).value_or(std::string_view());
}

std::int32_t whole_number(const json& value, std::string_view key) {
  // The Penpot reader's rule for "index" is the same rule.
  const json* m = member(value, key);
  return m ? penpot::order_key(json{{"index", *m}}) : 0;
}

// ---------------------------------------------------------------- the file

io::import::ImportResult import_file(const std::filesystem::path& path) {
  auto bytes = import::read_file_limited(path, kFileLimit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  io::import::ImportResult result = import::run_job_on_import_thread(std::move(*bytes), map_owned);
  if (!result) return std::unexpected(import::file_error(path, std::move(result.error())));
  return result;
}

io::import::ImportResult map_document(std::span<const std::uint8_t> bytes,
                                      std::uint64_t* expansion_steps) {
  import::zip::ZipArchive archive = import::zip::ZipArchive::open(bytes);
  if (!archive.valid()) return std::unexpected(std::string(kNotZip));
  const std::vector<std::uint8_t> document_bytes = archive.read("document.json");
  if (document_bytes.empty()) return std::unexpected(std::string(kNoDocument));
  std::optional<json> document = parse_object(document_bytes);
  if (!document) return std::unexpected(std::string(kBadDocument));

  std::vector<LoadedPage> pages;
  for (const json& entry : list_of(*document, "pages")) {
    const std::string_view ref = text_or_empty(entry, "_ref");
    if (ref.empty()) continue;
    if (auto page = parse_object(archive.read(std::string(ref) + ".json"))) {
      pages.push_back({std::move(*page), Uuid{}});
    }
  }
  if (pages.empty()) return std::unexpected(std::string(kNoPages));

  SketchImport st;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const std::string& name = archive.entries()[i].name;
    if (name.starts_with("images/")) st.images.insert_or_assign(name, archive.read_entry(i));
  }
  add_colour_tokens(st, *document);
  document.reset();

  // Each page is built in a list of its own, so that every insertion lands
  // near the end of a list instead of in front of the later pages.
  const bool several = pages.size() > 1;
  std::vector<mqli::MqliPage> page_records;
  std::vector<std::string> layer_names;
  std::vector<std::vector<MqliObject>> page_objects(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    MqliObject layer =
        import::doc::new_layer(name_or(pages[p].page, "Page"), static_cast<std::int64_t>(p));
    if (several) {
      page_records.push_back(import::doc::new_page(layer.name));
      layer.page = page_records.back().id;
    }
    pages[p].layer = layer.id;
    layer_names.push_back(layer.name);
    page_objects[p].push_back(std::move(layer));
  }
  const auto on_page = [&](std::size_t p, const auto& body) {
    std::swap(st.document.objects, page_objects[p]);
    body();
    std::swap(st.document.objects, page_objects[p]);
  };
  for (std::uint64_t p = 0; p < pages.size(); ++p) {
    const json& layers = list_of(pages[p].page, "layers");
    on_page(p, [&] {
      for (std::uint64_t k = 0; k < layers.size(); ++k) {
        if (text_or_empty(layers[k], "_class") == "symbolMaster") {
          map_master(st, layers[k], p, k, pages[p].layer);
        }
      }
    });
  }
  for (std::uint64_t p = 0; p < pages.size(); ++p) {
    on_page(p, [&] { map_page_content(st, pages[p], p, layer_names[p]); });
  }
  pages.clear();
  for (auto& objects : page_objects) {
    std::move(objects.begin(), objects.end(), std::back_inserter(st.document.objects));
    objects = {};
  }

  const auto expanded = import::components::resolve_instances(st.document, kMaxExpandedObjects);
  if (expanded.over_budget) import::add_note(st.notes, import::components::kTooLargeNote);
  if (expansion_steps) *expansion_steps = expanded.steps;

  std::stable_sort(st.artboards.begin(), st.artboards.end(), [](const auto& a, const auto& b) {
    return std::pair(a.page, a.position) < std::pair(b.page, b.position);
  });
  std::vector<mqli::MqliArtboard> artboards;
  artboards.reserve(st.artboards.size());
  for (PendingArtboard& a : st.artboards) {
    if (several) a.artboard.page = page_records[a.page].id;
    artboards.push_back(std::move(a.artboard));
  }
  if (several) {
    import::doc::set_pages(st.document, std::move(page_records), std::move(artboards));
  } else {
    import::doc::set_artboards(st.document, std::move(artboards));
  }
  return import::ImportedFile{std::move(st.document), std::move(st.notes)};
}

Frame layers_bounds(const json& object) {
  import::doc::Rect box;
  for (const json& layer : list_of(object, "layers")) {
    const Frame f = frame_of(layer);
    box = import::doc::unite(box, {f.x, f.y, f.width, f.height});
  }
  return {box.x, box.y, box.width, box.height};
}

}  // namespace io::sketch
