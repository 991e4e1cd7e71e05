#include "app/mqli_map/component.hpp"

#include <string>
#include <unordered_map>

#include "model/board.hpp"

namespace app::mqli_map::component {

using namespace io::mqli;

namespace {

Matrix matrix(const geom::Affine& a) {
  return {a.a, a.b, a.c, a.d, a.e, a.f};
}

std::optional<MqliPaint> paint_override(const model::PaintOverride& o,
                                        const convert::TokenTable& tokens) {
  switch (o.kind) {
    case model::PaintOverride::Kind::Unset:
      return std::nullopt;
    case model::PaintOverride::Kind::Cleared:
      return MqliPaint{};
    case model::PaintOverride::Kind::Set:
      return convert::paint_to_file(MqliPaint{}, o.paint, tokens);
  }
  return std::nullopt;
}

}  // namespace

MqliComponent component_to_file(const model::ComponentPart& part, const geom::Affine& world) {
  MqliComponent out;
  out.set = part.variant_set ? part.variant_set->str() : std::string();
  for (const auto& [k, v] : *part.variant_props) out.variant.emplace(k.str(), v.str());
  out.placement = matrix(world * part.placement);
  out.extras = convert::attrs_to_extras(part.attrs);
  return out;
}

std::optional<MqliInstance> instance_to_file(const model::Document& doc,
                                             const save::SaveContext& context,
                                             const model::NodeKind::Instance& instance,
                                             const geom::Affine& world) {
  if (!instance.master) return std::nullopt;
  const model::NodeEntry* master = doc.node(*instance.master);
  if (!master || !master->node->component) return std::nullopt;
  MqliInstance out;
  out.master = master->uuid;
  auto cached = context.main_paths.find(*instance.master);
  if (cached == context.main_paths.end() && !instance.overrides->empty()) {
    std::unordered_map<std::string, std::string> table;
    for (auto& [path, id] : doc.layer_paths(*instance.master)) {
      const model::NodeEntry* entry = doc.node(id);
      if (!entry) continue;
      std::string key;
      io::fmt_uuid(entry->uuid, key);
      table.emplace(std::move(key), std::move(path));
    }
    cached = context.main_paths.emplace(*instance.master, std::move(table)).first;
  }
  for (const auto& [key, value] : *instance.overrides) {
    const auto& paths = cached->second;
    const auto it = paths.find(key.str());
    out.overrides.emplace(it == paths.end() ? key.str() : it->second,
                          override_to_file(value, context));
  }
  out.placement = matrix(world * instance.placement);
  out.extras = convert::attrs_to_extras(instance.attrs);
  return out;
}

MqliOverride override_to_file(const model::Override& o, const save::SaveContext& context) {
  MqliOverride out;
  out.fill = paint_override(o.fill, context.tokens);
  out.stroke = paint_override(o.stroke, context.tokens);
  if (o.text) out.text = o.text->str();
  out.visible = o.visible;
  out.extras = convert::attrs_to_extras(o.attrs);
  return out;
}

}  // namespace app::mqli_map::component
