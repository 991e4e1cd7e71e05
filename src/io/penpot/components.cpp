#include <algorithm>
#include <cmath>

#include "io/import/doc.hpp"
#include "io/penpot/penpot.hpp"

namespace io::penpot {

namespace {

using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Uuid;

bool near(double a, double b) {
  return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool takes_paints(MqliObjectKind kind) {
  return kind == MqliObjectKind::Path || kind == MqliObjectKind::Text ||
         kind == MqliObjectKind::Frame;
}

std::optional<Uuid> lookup(const TextMap<Uuid>& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

void read_component_info(PenpotImport& st, const json& shape, MqliObject& object) {
  const bool main = is_true(shape, "componentRoot") && is_true(shape, "mainInstance");
  const std::string_view component = text_of(shape, "componentId").value_or("");
  if (!main && component.empty()) return;
  const double x = number_or(shape, "x");
  const double y = number_or(shape, "y");
  st.sizes[object.id] = {number_or(shape, "width"), number_or(shape, "height"),
                         number_or(shape, "rotation")};
  if (main) {
    mqli::MqliComponent part;
    part.set = object.name;
    part.placement = {1, 0, 0, 1, x, y};
    object.component = std::move(part);
    if (!component.empty()) st.main_ids.insert_or_assign(std::string(component), object.id);
    return;
  }
  mqli::MqliInstance part;
  part.placement = {1, 0, 0, 1, x, y};
  object.instance = std::move(part);
  st.pending_copies.push_back(
      {std::string(component), std::string(text_of(shape, "shapeRef").value_or("")), object.id});
}

void link_copies(PenpotImport& st) {
  if (st.pending_copies.empty()) return;
  auto& objects = st.document.objects;
  // Linking changes no parent, so one index and one listing of the tree serve every copy.
  std::unordered_map<Uuid, std::size_t, mqli::util::UuidHash> first;
  for (std::size_t i = 0; i < objects.size(); ++i) first.try_emplace(objects[i].id, i);
  const import::MasterPaths paths(st.document);
  const auto object = [&](const Uuid& id) -> MqliObject* {
    const auto it = first.find(id);
    return it == first.end() ? nullptr : &objects[it->second];
  };

  for (const PenpotPendingCopy& pending : st.pending_copies) {
    MqliObject* copy = object(pending.object_id);
    if (!copy) continue;
    std::optional<Uuid> master_id = lookup(st.main_ids, pending.component_id);
    if (!master_id) master_id = lookup(st.object_ids, pending.shape_ref);
    if (!master_id) master_id = lookup(st.object_ids, pending.component_id);
    const MqliObject* master = master_id ? object(*master_id) : nullptr;
    if (!master || !master->component) {
      import::add_note(st.notes, kMainMissingNote);
      copy->instance.reset();
      continue;
    }
    const auto size_of = [&](const Uuid& id) {
      const auto it = st.sizes.find(id);
      return it == st.sizes.end() ? ShapeSize{} : it->second;
    };
    const ShapeSize a = size_of(copy->id);
    const ShapeSize b = size_of(master->id);
    if (!near(a.width + 1, b.width + 1) || !near(a.height + 1, b.height + 1) ||
        !near(a.rotation + 1, b.rotation + 1)) {
      import::add_note(st.notes, kResizedNote);
      copy->instance.reset();
      continue;
    }
    copy->instance->master = master->id;

    const auto master_layers = paths.paths(master->id);
    const auto copy_layers = paths.paths(copy->id);
    TextMap<Uuid> by_path;
    for (const auto& [path, id] : master_layers) by_path.try_emplace(path, id);
    bool differ = master_layers.size() != copy_layers.size();
    for (const auto& [path, id] : copy_layers) {
      const auto match = by_path.find(path);
      if (match == by_path.end()) {
        differ = true;
        continue;
      }
      const MqliObject* mine = object(id);
      const MqliObject* theirs = object(match->second);
      if (!mine || !theirs) continue;
      mqli::MqliOverride o;
      if (mine->kind == MqliObjectKind::Text && theirs->kind == MqliObjectKind::Text &&
          mine->text->string != theirs->text->string) {
        o.text = mine->text->string;
      }
      if (takes_paints(mine->kind) && takes_paints(theirs->kind)) {
        if (!(*mine->fill == *theirs->fill)) o.fill = *mine->fill;
        if (!(mine->stroke->paint == theirs->stroke->paint)) o.stroke = mine->stroke->paint;
      }
      if (mine->visible != theirs->visible) o.visible = mine->visible;
      if (o != mqli::MqliOverride{}) copy->instance->overrides.insert_or_assign(path, std::move(o));
    }
    if (differ) import::add_note(st.notes, kLayersDifferNote);
  }
}

}  // namespace io::penpot
