#include "model/attr_map.hpp"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace model {

struct AttrMap::Rep {
  // Handles to this map. The shared empty map is never counted or freed.
  std::atomic<std::uint64_t> refs{1};
  bool immortal = false;
  std::vector<Entry> entries;  // sorted by key bytes, keys unique
};

namespace {

AttrMap::Rep* empty_rep() noexcept {
  // Function-local static: initialised once, also under concurrent first use.
  static AttrMap::Rep* const rep = [] {
    auto* r = new AttrMap::Rep();
    r->immortal = true;
    return r;
  }();
  return rep;
}

void retain(AttrMap::Rep* rep) noexcept {
  if (!rep->immortal) rep->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(AttrMap::Rep* rep) noexcept {
  if (rep->immortal) return;
  if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep;
}

// First entry whose key is not below `key`.
std::vector<AttrMap::Entry>::const_iterator find_slot(const std::vector<AttrMap::Entry>& entries,
                                                      std::string_view key) {
  return std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const AttrMap::Entry& e, std::string_view k) { return e.first.view() < k; });
}

}  // namespace

AttrMap::AttrMap() noexcept : rep_(empty_rep()) {}

AttrMap::AttrMap(const AttrMap& other) noexcept : rep_(other.rep_) {
  retain(rep_);
}

AttrMap::AttrMap(AttrMap&& other) noexcept : rep_(other.rep_) {
  other.rep_ = empty_rep();
}

AttrMap& AttrMap::operator=(const AttrMap& other) noexcept {
  retain(other.rep_);
  release(rep_);
  rep_ = other.rep_;
  return *this;
}

AttrMap& AttrMap::operator=(AttrMap&& other) noexcept {
  if (this != &other) {
    release(rep_);
    rep_ = other.rep_;
    other.rep_ = empty_rep();
  }
  return *this;
}

AttrMap::~AttrMap() {
  release(rep_);
}

AttrMap AttrMap::shared_empty() noexcept {
  return AttrMap();
}

AttrMap::Rep& AttrMap::make_private() {
  // The acquire load pairs with the release in another holder's drop, so
  // that holder's last reads happen before we write.
  if (!rep_->immortal && rep_->refs.load(std::memory_order_acquire) == 1) return *rep_;
  auto* copy = new Rep();
  copy->entries = rep_->entries;  // keys share their texts, values are deep copies
  release(rep_);
  rep_ = copy;
  return *copy;
}

const nlohmann::json* AttrMap::get(const AttrMap& map, std::string_view key) {
  const auto& entries = map.rep_->entries;
  auto it = find_slot(entries, key);
  if (it == entries.end() || it->first != key) return nullptr;
  return &it->second;
}

void AttrMap::insert(AttrMap& holder, std::string_view key, nlohmann::json value) {
  Rep& rep = holder.make_private();
  auto it = find_slot(rep.entries, key);
  if (it != rep.entries.end() && it->first == key) {
    auto index = static_cast<std::size_t>(it - rep.entries.cbegin());
    rep.entries[index].second = std::move(value);
    return;
  }
  rep.entries.emplace(it, SharedText(key), std::move(value));
}

std::optional<nlohmann::json> AttrMap::remove(AttrMap& holder, std::string_view key) {
  {
    const auto& entries = holder.rep_->entries;
    auto it = find_slot(entries, key);
    if (it == entries.end() || it->first != key) return std::nullopt;
  }
  Rep& rep = holder.make_private();
  auto it = find_slot(rep.entries, key);
  auto index = static_cast<std::size_t>(it - rep.entries.cbegin());
  std::optional<nlohmann::json> removed(std::move(rep.entries[index].second));
  rep.entries.erase(rep.entries.begin() + static_cast<std::ptrdiff_t>(index));
  return removed;
}

bool AttrMap::eq(const AttrMap& a, const AttrMap& b) {
  if (same(a, b)) return true;
  const auto& x = a.rep_->entries;
  const auto& y = b.rep_->entries;
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].first != y[i].first) return false;
    if (!base::json::exact_equal(x[i].second, y[i].second)) return false;
  }
  return true;
}

AttrMap AttrMap::from_pairs(std::vector<std::pair<std::string, nlohmann::json>> pairs) {
  if (pairs.empty()) return shared_empty();
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  auto* rep = new Rep();
  rep->entries.reserve(pairs.size());
  for (auto& [key, value] : pairs) {
    if (!rep->entries.empty() && rep->entries.back().first == std::string_view(key)) {
      rep->entries.back().second = std::move(value);  // a later pair wins
      continue;
    }
    rep->entries.emplace_back(SharedText(std::move(key)), std::move(value));
  }
  return AttrMap(rep);
}

std::size_t AttrMap::size_estimate(const AttrMap& map) {
  std::size_t total = 0;
  for (const auto& [key, value] : map.rep_->entries) {
    // Replace rather than throw on text that is not UTF-8: this is an estimate.
    total +=
        key.size() + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
  }
  return total;
}

std::size_t AttrMap::size() const {
  return rep_->entries.size();
}

const AttrMap::Entry* AttrMap::begin() const {
  return rep_->entries.data();
}

const AttrMap::Entry* AttrMap::end() const {
  return rep_->entries.data() + rep_->entries.size();
}

}  // namespace model
