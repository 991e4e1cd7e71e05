#include "agent/encode/ids.hpp"

#include "base/uuid.hpp"
#include "commands/frame.hpp"
#include "model/document.hpp"

namespace agent::encode {

namespace {

constexpr std::string_view kNumericPrefix = "00000000-0000-0000-";

void put_hex(std::string& out, std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kDigits[(value >> shift) & 0xf]);
  }
}

std::optional<std::uint64_t> read_hex(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::string node_uuid_text(const model::Document& doc, model::NodeId id) {
  if (const auto uuid = doc.uuid_of(id)) return base::to_string(*uuid);
  return numeric_id_text(id.value);
}

std::string numeric_id_text(std::uint64_t id) {
  std::string out(kNumericPrefix);
  out.reserve(36);
  put_hex(out, id >> 48, 4);
  out.push_back('-');
  put_hex(out, id & 0xffff'ffff'ffffULL, 12);
  return out;
}

std::optional<std::uint64_t> parse_numeric_id(std::string_view text) {
  if (text.size() <= 18 || !text.starts_with(kNumericPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kNumericPrefix.size());
  if (rest.find('-') != 4 || text.size() != 36) return std::nullopt;
  const auto high = read_hex(rest.substr(0, 4));
  const auto low = read_hex(rest.substr(5));
  if (!high || !low) return std::nullopt;
  return (*high << 48) | *low;
}

std::optional<model::NodeId> resolve_node_ref(const model::Document& doc, std::string_view text) {
  if (const auto uuid = commands::cmds::parse_uuid_text(text)) {
    if (const auto id = doc.node_by_uuid(*uuid)) return id;
  }
  const auto numeric = parse_numeric_id(text);
  if (!numeric) return std::nullopt;
  const model::NodeId id(*numeric);
  if (doc.node(id) == nullptr) return std::nullopt;
  return id;
}

}  // namespace agent::encode
