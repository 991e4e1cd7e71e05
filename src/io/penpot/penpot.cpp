#include "io/penpot/penpot.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/json.hpp"
#include "io/import/components.hpp"
#include "io/import/doc.hpp"

namespace io::penpot {

namespace {

using mqli::MqliObject;
using mqli::Uuid;

bool ends_with_json(std::string_view name) {
  return name.size() >= 5 && name.ends_with(".json");
}

// Parsed JSON can take dozens of times its text: each member may take at
// most 16 times its text and a little more, charged against the room the
// import keeps for what it holds parsed at one time.
std::uint64_t json_charge(std::size_t text) {
  return 16 * std::uint64_t(text) + 4096;
}

std::optional<json> parse_object(PenpotImport& st, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::uint64_t charge = json_charge(bytes.size());
  if (charge > st.json_room) {
    import::add_note(st.notes, kTooLargeJsonNote);
    return std::nullopt;
  }
  base::json::ParseOptions options;
  options.max_value_bytes = charge;
  auto parsed = base::json::parse(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
  if (!parsed && parsed.error().kind == base::json::JsonErrorKind::TooLarge) {
    import::add_note(st.notes, kTooLargeJsonNote);
  }
  if (!parsed || !parsed->is_object()) return std::nullopt;
  st.json_room -= charge;
  return std::move(*parsed);
}

// The page's loose shapes' box; rotation is ignored.
struct LooseBox {
  import::doc::Rect box;
  std::optional<std::size_t> first;  // top-level position of the shape that opened it

  void fold(const import::doc::Rect& shape, std::size_t position) {
    if (box.width == 0 && box.height == 0) first = position;
    box = import::doc::unite(box, shape);
  }
};

// The checks every entry of a children list passes before it is mapped.
const json* admit(PenpotImport& st, const json& entry, const PenpotShapeMap& shapes) {
  const std::string_view id = entry.is_string() ? entry.get_ref<const std::string&>() : "";
  const auto found = shapes.find(id);
  if (found == shapes.end() || !found->second.is_object() || found->second.empty()) return nullptr;
  if (id == kRootId) return nullptr;
  if (st.depth > 255) {
    st.noted_depth = true;
    import::add_note(st.notes, kDepthNote);
    return nullptr;
  }
  if (st.visited.contains(id)) {
    st.noted_cycle = true;
    import::add_note(st.notes, kCycleNote);
    return nullptr;
  }
  st.visited.emplace(id);
  return &found->second;
}

struct KeyedArtboard {
  std::size_t page = 0;
  std::size_t position = 0;
  mqli::MqliArtboard artboard;
};

}  // namespace

// ---------------------------------------------------------------- JSON reads

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

double number_or(const json& value, std::string_view key, double fallback) {
  const json* m = member(value, key);
  return m && m->is_number() ? m->get<double>() : fallback;
}

std::optional<std::string_view> text_of(const json& value, std::string_view key) {
  const json* m = member(value, key);
  if (!m || !m->is_string()) return std::nullopt;
  return std::string_view(m->get_ref<const std::string&>());
}

bool is_true(const json& value, std::string_view key) {
  const json* m = member(value, key);
  return m && m->is_boolean() && m->get<bool>();
}

std::int32_t order_key(const json& value) {
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  const json* m = member(value, "index");
  if (!m) return 0;
  if (m->is_number_unsigned()) {
    const auto v = m->get<std::uint64_t>();
    return v <= std::uint64_t(kHigh) ? static_cast<std::int32_t>(v) : 0;
  }
  if (m->is_number_integer()) {
    const auto v = m->get<std::int64_t>();
    return v >= std::int64_t(kLow) && v <= std::int64_t(kHigh) ? static_cast<std::int32_t>(v) : 0;
  }
  if (m->is_number_float()) {
    const double v = m->get<double>();
    if (std::isfinite(v) && v == std::floor(v) && v >= kLow && v <= kHigh) {
      return static_cast<std::int32_t>(v);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- member index

MemberIndex::MemberIndex(const import::zip::ZipArchive& archive, std::string_view page_prefix) {
  const auto& entries = archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[i].name;
    if (name.starts_with("objects/") && !ends_with_json(name)) pictures_.emplace_back(name, i);
    if (!name.starts_with(page_prefix) || !ends_with_json(name)) continue;
    const std::string_view rest = name.substr(page_prefix.size());
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) {
      pages_.push_back(i);
      continue;
    }
    // "<page id>/<shape id>.json": the page id may hold slashes, the shape id none.
    const std::string_view shape = rest.substr(slash + 1, rest.size() - slash - 1 - 5);
    shapes_[std::string(rest.substr(0, slash))].emplace_back(std::string(shape), std::string(name));
  }
  std::sort(pictures_.begin(), pictures_.end());
  if (pictures_.empty()) return;
  minima_.emplace_back();
  for (const auto& p : pictures_) minima_[0].push_back(p.second);
  for (std::size_t span = 2; span <= pictures_.size(); span *= 2) {
    const auto& below = minima_.back();
    std::vector<std::size_t> level(pictures_.size() - span + 1);
    for (std::size_t i = 0; i < level.size(); ++i)
      level[i] = std::min(below[i], below[i + span / 2]);
    minima_.push_back(std::move(level));
  }
}

const std::vector<std::pair<std::string, std::string>>& MemberIndex::shapes(
    std::string_view page_id) const {
  static const std::vector<std::pair<std::string, std::string>> kNone;
  const auto found = shapes_.find(page_id);
  return found == shapes_.end() ? kNone : found->second;
}

std::optional<std::size_t> MemberIndex::first_picture(std::string_view prefix) const {
  const auto lo = std::lower_bound(pictures_.begin(), pictures_.end(), prefix,
                                   [](const auto& p, std::string_view v) { return p.first < v; });
  auto hi = lo;
  // Names starting with the prefix are one run of the sorted list.
  hi = std::partition_point(lo, pictures_.end(),
                            [&](const auto& p) { return p.first.starts_with(prefix); });
  if (lo == hi) return std::nullopt;
  const std::size_t a = static_cast<std::size_t>(lo - pictures_.begin());
  const std::size_t n = static_cast<std::size_t>(hi - lo);
  const std::size_t level = std::bit_width(n) - 1;
  return std::min(minima_[level][a], minima_[level][a + n - (std::size_t{1} << level)]);
}

// ---------------------------------------------------------------- the file

import::ImportResult import_file(const std::filesystem::path& path){
    auto bytes = import::read_file_limited(path, kFileLimit);
if (!bytes) return std::unexpected(std::move(bytes.error()));
  import::ImportResult result = import::run_job_on_import_thread(
      std::move(*bytes), [](std::vector<std::uint8_t> data) { return read_export(data);
  }  // namespace io::penpot
);
if (!result) return std::unexpected(import::file_error(path, std::move(result.error())));
return result;
}

import::ImportResult read_export(std::span<const std::uint8_t> bytes){
    import::zip::ZipArchive archive = import::zip::ZipArchive::open(bytes);
if (!archive.valid()) return std::unexpected(std::string(kNotZip));
const std::vector<std::uint8_t> manifest_bytes = archive.read("manifest.json");
if (manifest_bytes.empty()) return std::unexpected(std::string(kOlderExport));
base::json::ParseOptions options;
options.max_value_bytes = json_charge(manifest_bytes.size());
auto manifest = base::json::parse(
    std::string_view(reinterpret_cast<const char*>(manifest_bytes.data()), manifest_bytes.size()),
    options);
if (!manifest || !manifest->is_object()) return std::unexpected(std::string(kBadManifest));
const json* files = member(*manifest, "files");
if (!files || !files->is_array() || files->empty()) return std::unexpected(std::string(kNoFiles));

PenpotImport st;
st.file_id = std::string(text_of(files->front(), "id").value_or(""));
st.archive = &archive;
map_file(st);
if (files->size() != 1) import::add_note(st.notes, kLibrariesNote);
return import::ImportedFile{std::move(st.document), std::move(st.notes)};
}

void map_file(PenpotImport& st) {
  import::zip::ZipArchive& archive = *st.archive;
  const std::string page_prefix = "files/" + st.file_id + "/pages/";
  const MemberIndex members(archive, page_prefix);
  st.members = &members;

  std::vector<json> pages;
  for (std::size_t at : members.pages()) {
    if (auto page = parse_object(st, archive.read_entry(at))) pages.push_back(std::move(*page));
  }
  sort_shapes_by_index(pages);
  st.several_pages = pages.size() > 1;

  std::vector<KeyedArtboard> artboards;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const json& page = pages[p];
    const std::string page_id(text_of(page, "id").value_or(""));
    PenpotShapeMap shapes;
    std::vector<std::string> member_order;
    const std::uint64_t room_before = st.json_room;
    // The page's shapes are let go with it.
    struct Credit {
      PenpotImport& st;
      std::uint64_t room;
      ~Credit() { st.json_room = room; }
    } credit{st, room_before};
    for (const auto& [shape_id, name] : members.shapes(page_id)) {
      if (auto shape = parse_object(st, archive.read(name))) {
        shapes.insert_or_assign(shape_id, std::move(*shape));
        member_order.push_back(shape_id);
      }
    }
    const std::string_view given = text_of(page, "name").value_or("");
    const std::string name = given.empty() ? std::string("Page") : std::string(given);

    // Every shape goes under a layer, so the top level holds the layers alone.
    MqliObject layer = import::doc::new_layer(name, static_cast<std::int64_t>(p));
    std::optional<Uuid> page_record;
    if (st.several_pages) {
      mqli::MqliPage record = import::doc::new_page(layer.name);
      layer.page = record.id;
      page_record = record.id;
      st.pages.push_back(std::move(record));
    }
    const Uuid layer_id = layer.id;
    st.document.objects.push_back(std::move(layer));

    json top = json::array();
    if (const auto root = shapes.find(kRootId); root != shapes.end()) {
      if (const json* list = member(root->second, "shapes"); list && list->is_array()) top = *list;
    } else {
      std::vector<std::string> ordered;
      for (const std::string& id : member_order)
        if (is_top_level_shape(shapes, id)) ordered.push_back(id);
      std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
        return order_key(shapes.at(a)) < order_key(shapes.at(b));
      });
      for (std::string& id : ordered) top.push_back(std::move(id));
    }

    LooseBox loose;
    std::size_t frames = 0;
    if (!shapes.empty()) {
      for (std::size_t i = 0; i < top.size(); ++i) {
        const json* shape = admit(st, top[i], shapes);
        if (!shape) continue;
        if (text_of(*shape, "type") == "frame") {
          ++frames;
        } else {
          loose.fold({number_or(*shape, "x"), number_or(*shape, "y"), number_or(*shape, "width"),
                      number_or(*shape, "height")},
                     i);
        }
        map_shape(st, *shape, shapes, layer_id);
      }
    }
    if (loose.box.width == 0 && loose.box.height == 0 && frames > 0) continue;
    import::doc::Rect box = loose.box;
    if (box.width == 0 && box.height == 0) box = {0, 0, 100, 100};
    artboards.push_back(
        {p, loose.first.value_or(0),
         import::doc::new_artboard(name, box.x, box.y, box.width, box.height, std::nullopt)});
    artboards.back().artboard.page = page_record;  // kept aside until the pages are handed over
  }

  link_copies(st);
  import::components::resolve_instances(st.document, st.notes);

  std::stable_sort(artboards.begin(), artboards.end(), [](const auto& a, const auto& b) {
    return std::pair(a.page, a.position) < std::pair(b.page, b.position);
  });
  std::vector<mqli::MqliArtboard> sorted;
  for (auto& a : artboards) {
    if (!st.several_pages) a.artboard.page.reset();
    sorted.push_back(std::move(a.artboard));
  }
  if (st.several_pages) {
    import::doc::set_pages(st.document, std::move(st.pages), std::move(sorted));
  } else {
    import::doc::set_artboards(st.document, std::move(sorted));
  }
  import::doc::fit_to_first_frame(st.document);
  st.members = nullptr;
}

void map_children(PenpotImport& st, const json& children, const PenpotShapeMap& shapes,
                  const Uuid& parent) {
  if (!children.is_array() || shapes.empty()) return;
  for (const json& entry : children) {
    const json* shape = admit(st, entry, shapes);
    if (!shape) continue;
    ++st.depth;
    map_shape(st, *shape, shapes, parent);
    --st.depth;
  }
}

void sort_shapes_by_index(std::vector<json>& shapes) {
  std::stable_sort(shapes.begin(), shapes.end(),
                   [](const json& a, const json& b) { return order_key(a) < order_key(b); });
}

bool is_top_level_shape(const PenpotShapeMap& shapes, std::string_view id) {
  const auto found = shapes.find(id);
  if (found == shapes.end()) return true;
  const auto parent = text_of(found->second, "parentId");
  if (!parent || parent->empty()) return true;
  return !shapes.contains(*parent);
}

}  // namespace io::penpot
