#pragma once

// AttrMap: an open, ordered set of named JSON values carried by documents,
// pages, nodes and many node-content records, for settings without a typed
// field and for file data the model has no place for.
//
// An AttrMap is a handle to an immutable, reference-counted map. Copying the
// handle costs one atomic increment (none for the shared empty map). The
// static mutators take the holder's handle and copy the map first unless that
// handle is its only one, so no other holder ever sees a change.
//
// Keys sort by their UTF-8 bytes, unsigned, shorter prefix first ('Z' before
// 'a', "a" before "ab"). Values keep their number kind: 1 and 1.0 differ.
//
// Only nlohmann's forward declarations are pulled in; code that reads or
// makes values includes <nlohmann/json.hpp>.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ids.hpp"

namespace model {

class AttrMap {
 public:
  using Entry = std::pair<SharedText, nlohmann::json>;

  // A handle to the process-wide shared empty map (same as shared_empty()).
  AttrMap() noexcept;
  AttrMap(const AttrMap& other) noexcept;
  AttrMap(AttrMap&& other) noexcept;
  AttrMap& operator=(const AttrMap& other) noexcept;
  AttrMap& operator=(AttrMap&& other) noexcept;
  ~AttrMap();

  // A new handle to the one empty map of the process, made on first use
  // (once, also when several threads ask at once) and never freed.
  [[nodiscard]] static AttrMap shared_empty() noexcept;

  // The value under `key`, or nullptr. Valid while a handle to this map
  // lives. O(log n); never copies.
  [[nodiscard]] static const nlohmann::json* get(const AttrMap& map, std::string_view key);
  [[nodiscard]] const nlohmann::json* get(std::string_view key) const { return get(*this, key); }

  // Stores `value` under `key` in the holder's map, copying the map first
  // unless `holder` is its only handle. A present key keeps its stored key
  // text and gets the new value. O(n) for the copy, else O(log n) + shift.
  static void insert(AttrMap& holder, std::string_view key, nlohmann::json value);

  // Removes `key` from the holder's map and returns its value. An absent key
  // costs one search and never copies: the handle keeps pointing at the same
  // map.
  static std::optional<nlohmann::json> remove(AttrMap& holder, std::string_view key);

  // True for two handles to one map, else compares entries in key order:
  // keys by bytes, values by kind-exact JSON equality.
  [[nodiscard]] static bool eq(const AttrMap& a, const AttrMap& b);
  friend bool operator==(const AttrMap& a, const AttrMap& b) { return eq(a, b); }

  // O(1): the same map.
  [[nodiscard]] static bool same(const AttrMap& a, const AttrMap& b) { return a.rep_ == b.rep_; }

  // Builds a map holding each key once in key order; of repeated keys the
  // last pair wins. No pairs give the shared empty map.
  [[nodiscard]] static AttrMap from_pairs(
      std::vector<std::pair<std::string, nlohmann::json>> pairs);

  // Sum over entries of the key's bytes plus the bytes of the value written
  // as compact JSON text; 0 for an empty map.
  [[nodiscard]] static std::size_t size_estimate(const AttrMap& map);

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return size() == 0; }

  // Entries in key order. Valid while a handle to this map lives and the
  // map is not changed through this handle.
  [[nodiscard]] const Entry* begin() const;
  [[nodiscard]] const Entry* end() const;

  struct Rep;  // defined in the .cpp

 private:
  explicit AttrMap(Rep* rep) noexcept : rep_(rep) {}
  // Makes this handle the sole owner of its map (copy on write).
  Rep& make_private();

  Rep* rep_;
};

}  // namespace model
