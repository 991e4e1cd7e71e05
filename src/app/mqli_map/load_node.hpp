#pragma once

// One file object becomes one node: a step of the load.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/mqli_map/convert.hpp"
#include "model/content_error.hpp"
#include "model/image.hpp"
#include "model/node.hpp"

namespace io::import {
class MasterPaths;
}  // namespace io::import

namespace app::mqli_map::load {

// What the object mapping needs of one load.
struct LoadContext {
  const io::mqli::MqliDocument& file;
  const convert::TokenIndex& tokens;
  const convert::StyleIndex& styles;
  // The node id drawn for each object, in file order.
  const std::vector<model::NodeId>& ids;
  // Object UUID to its position in the file (the later of one UUID); made
  // on first use, as only instances ask.
  [[nodiscard]] const std::unordered_map<Uuid, std::size_t, UuidHash>& positions() const;
  // Master UUID to its descendants' name paths and UUID texts, made once.
  std::unordered_map<Uuid, std::unordered_map<std::string, std::string>, UuidHash> masters;
  // Where those paths are found; set when the file holds instances.
  const io::import::MasterPaths* master_paths = nullptr;
  // Pictures to add, one per key.
  std::map<std::string, std::shared_ptr<const model::ImageAsset>> images;
  std::unordered_set<Uuid, UuidHash> export_assets;
  // The stroke list of every object that leaves its stroke at the default,
  // made once and shared: most objects do.
  model::StrokeList default_strokes;
  // The last name given: objects in a row often share theirs, which they
  // then hold once.
  model::SharedText last_name;

  LoadContext(const io::mqli::MqliDocument& f, const convert::TokenIndex& t,
              const convert::StyleIndex& s,
              const std::vector<model::NodeId>& i);

 private:
  mutable std::optional<std::unordered_map<Uuid, std::size_t, UuidHash>> positions_;
};

// The node of one object, checked as outside input: a number the document
// cannot hold (not finite) or text that is not UTF-8 refuses it.
[[nodiscard]] std::expected<model::Node, model::ContentError> node_from_object(
    const io::mqli::MqliObject& object, LoadContext& context);

}  // namespace app::mqli_map::load
