#include "suite/util.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "project/util.hpp"

namespace suite::util {
namespace fs = std::filesystem;

bool is_json_blank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

std::expected<std::optional<nlohmann::json>, std::string> read_json_object_file(
    const fs::path& path) {
  auto bytes = project::util::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(
        fmt::format("Could not read {}: {}", path.string(), bytes.error().message()));
  }
  if (is_json_blank(*bytes)) return std::nullopt;
  auto value = parse_json_object(*bytes);
  if (!value) return std::unexpected(fmt::format("{} is not a JSON object.", path.string()));
  return std::optional<nlohmann::json>(std::move(*value));
}

std::optional<nlohmann::json> parse_json_object(std::string_view bytes) {
  base::json::ParseOptions opts;
  opts.max_value_bytes = project::util::max_value_bytes(bytes.size());
  auto value = base::json::parse(bytes, opts);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool can_write(const fs::path& path) {
  fs::path p = path;
  for (;;) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return ::access(p.c_str(), W_OK) == 0;
    if (!p.has_relative_path() || !p.has_parent_path() || p.parent_path() == p) return false;
    p = p.parent_path();
  }
}

}  // namespace suite::util
