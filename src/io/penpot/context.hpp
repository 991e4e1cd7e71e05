#pragma once

// The state of one Penpot import and what every part of the importer shares:
// the shape map of a page, the pending component copies, the one index of
// the archive's member names, and the readers of JSON values with their
// defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/keyed_hash.hpp"
#include "io/import/zip.hpp"
#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"

namespace io::penpot {

using json = nlohmann::json;

template <class V>
using TextMap = std::unordered_map<std::string, V, base::KeyedHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, base::KeyedHash, std::equal_to<>>;

// A page's shapes by id, as read from the file.
using PenpotShapeMap = TextMap<json>;

inline constexpr std::string_view kRootId = "00000000-0000-0000-0000-000000000000";

// A component copy waiting to be linked once every page is mapped.
struct PenpotPendingCopy {
  std::string component_id;
  std::string shape_ref;
  mqli::Uuid object_id;
};

struct ShapeSize {
  double width = 0;
  double height = 0;
  double rotation = 0;
};

// The archive's member names sorted once into what the importer asks for,
// so that no page or picture scans the names again.
class MemberIndex {
 public:
  MemberIndex(const import::zip::ZipArchive& archive, std::string_view page_prefix);
  // Page members in directory order.
  [[nodiscard]] const std::vector<std::size_t>& pages() const { return pages_; }
  // (shape id, member name) of the page's shape members in directory order.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& shapes(
      std::string_view page_id) const;
  // The first member in directory order whose name starts with the prefix
  // and does not end with ".json".
  [[nodiscard]] std::optional<std::size_t> first_picture(std::string_view prefix) const;

 private:
  std::vector<std::size_t> pages_;
  TextMap<std::vector<std::pair<std::string, std::string>>> shapes_;
  // Picture members sorted by name, and a table of range minima over their
  // directory positions.
  std::vector<std::pair<std::string_view, std::size_t>> pictures_;
  std::vector<std::vector<std::size_t>> minima_;
};

struct PenpotImport {
  std::vector<std::string> notes;
  mqli::MqliDocument document;
  std::string file_id;
  std::vector<mqli::MqliPage> pages;
  std::vector<PenpotPendingCopy> pending_copies;
  import::zip::ZipArchive* archive = nullptr;
  const MemberIndex* members = nullptr;
  TextMap<mqli::Uuid> object_ids;
  TextMap<mqli::Uuid> main_ids;
  TextSet visited;
  std::unordered_map<mqli::Uuid, ShapeSize, mqli::util::UuidHash> sizes;
  std::uint64_t depth = 0;
  // What parsed members may still take (see parse_object).
  std::uint64_t json_room = 1'073'741'824;
  bool several_pages = false;
  bool noted_cycle = false;
  bool noted_depth = false;
};

// ---------------------------------------------------------------- JSON reads

// The member when `value` is an object holding it; else null.
[[nodiscard]] const json* member(const json& value, std::string_view key);
// A JSON number as f64, else `fallback`.
[[nodiscard]] double number_or(const json& value, std::string_view key, double fallback = 0);
// A JSON text, else none.
[[nodiscard]] std::optional<std::string_view> text_of(const json& value, std::string_view key);
// Only the JSON value true.
[[nodiscard]] bool is_true(const json& value, std::string_view key);
// "index" (or any member) as a signed 32-bit integer: an integer or a whole
// float within range; anything else 0.
[[nodiscard]] std::int32_t order_key(const json& value);

}  // namespace io::penpot
