#include "ui/app_state/layer_object.hpp"

#include <array>
#include <new>

#include "base/check.hpp"

struct _MqlLayerObject {
  GObject parent_instance;
};

using MqlLayerObjectPrivate = ui::app_state::LayerObjectPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlLayerObject, mql_layer_object, G_TYPE_OBJECT,
                        ui::gobject::require_registered(g_define_type_id, "MqlLayerObject");
                        G_ADD_PRIVATE(MqlLayerObject))

namespace ui::app_state {

LayerObjectPrivate& private_of(MqlLayerObject* row) {
  return *static_cast<LayerObjectPrivate*>(mql_layer_object_get_instance_private(row));
}

}  // namespace ui::app_state

namespace {

using ui::app_state::LayerProp;
using ui::app_state::private_of;

constexpr guint kPropCount = 12;
std::array<GParamSpec*, kPropCount> properties{};

base::CheckedCell<std::string>* string_field(MqlLayerObject* row, guint id) {
  auto& p = private_of(row);
  switch (static_cast<LayerProp>(id)) {
    case LayerProp::Id: return &p.id;
    case LayerProp::Name: return &p.name;
    case LayerProp::Tag: return &p.tag;
    default: return nullptr;
  }
}

std::uint32_t* number_field(MqlLayerObject* row, guint id) {
  auto& p = private_of(row);
  switch (static_cast<LayerProp>(id)) {
    case LayerProp::Kind: return &p.kind;
    case LayerProp::Owner: return &p.owner;
    case LayerProp::Mode: return &p.mode;
    default: return nullptr;
  }
}

bool* flag_field(MqlLayerObject* row, guint id) {
  auto& p = private_of(row);
  switch (static_cast<LayerProp>(id)) {
    case LayerProp::Hidden: return &p.hidden;
    case LayerProp::Locked: return &p.locked;
    case LayerProp::Touching: return &p.touching;
    case LayerProp::Fixed: return &p.fixed;
    case LayerProp::Image: return &p.image;
    default: return nullptr;
  }
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) noexcept {
  auto* row = MQL_LAYER_OBJECT(object);
  if (auto* s = string_field(row, id)) {
    MQL_CHECK(G_VALUE_HOLDS_STRING(value), "MqlLayerObject: a string property needs a string");
    const char* text = g_value_get_string(value);
    MQL_CHECK(text != nullptr, "MqlLayerObject: a string property was given no string");
    *s->borrow_mut() = text;
  } else if (auto* n = number_field(row, id)) {
    MQL_CHECK(G_VALUE_HOLDS_UINT(value), "MqlLayerObject: a number property needs a uint");
    *n = g_value_get_uint(value);
  } else if (auto* f = flag_field(row, id)) {
    MQL_CHECK(G_VALUE_HOLDS_BOOLEAN(value), "MqlLayerObject: a flag property needs a boolean");
    *f = g_value_get_boolean(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) noexcept {
  auto* row = MQL_LAYER_OBJECT(object);
  if (auto* s = string_field(row, id))
    g_value_set_string(value, s->borrow()->c_str());
  else if (auto* n = number_field(row, id))
    g_value_set_uint(value, *n);
  else if (auto* f = flag_field(row, id))
    g_value_set_boolean(value, *f);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void mql_layer_object_finalize(GObject* object) noexcept {
  private_of(MQL_LAYER_OBJECT(object)).~LayerObjectPrivate();
  G_OBJECT_CLASS(mql_layer_object_parent_class)->finalize(object);
}

// Sets one property through the object's setter, which notifies once.
void set_through_setter(MqlLayerObject* row, LayerProp prop, GValue* value) {
  g_object_set_property(G_OBJECT(row), properties[static_cast<guint>(prop)]->name, value);
  g_value_unset(value);
}

}  // namespace

static void mql_layer_object_class_init(MqlLayerObjectClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = mql_layer_object_finalize;
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  constexpr auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  auto at = [](LayerProp p) -> GParamSpec*& { return properties[static_cast<guint>(p)]; };
  at(LayerProp::Id) = g_param_spec_string("id", nullptr, nullptr, nullptr, rw);
  at(LayerProp::Name) = g_param_spec_string("name", nullptr, nullptr, nullptr, rw);
  at(LayerProp::Kind) = g_param_spec_uint("kind", nullptr, nullptr, 0, G_MAXUINT32, 0, rw);
  at(LayerProp::Owner) = g_param_spec_uint("owner", nullptr, nullptr, 0, G_MAXUINT32, 0, rw);
  at(LayerProp::Hidden) = g_param_spec_boolean("hidden", nullptr, nullptr, false, rw);
  at(LayerProp::Locked) = g_param_spec_boolean("locked", nullptr, nullptr, false, rw);
  at(LayerProp::Tag) = g_param_spec_string("tag", nullptr, nullptr, nullptr, rw);
  at(LayerProp::Touching) = g_param_spec_boolean("touching", nullptr, nullptr, false, rw);
  at(LayerProp::Fixed) = g_param_spec_boolean("fixed", nullptr, nullptr, false, rw);
  at(LayerProp::Image) = g_param_spec_boolean("image", nullptr, nullptr, false, rw);
  at(LayerProp::Mode) = g_param_spec_uint("mode", nullptr, nullptr, 0, G_MAXUINT32, 1, rw);
  g_object_class_install_properties(object_class, kPropCount, properties.data());
}

static void mql_layer_object_init(MqlLayerObject* self) {
  new (mql_layer_object_get_instance_private(self)) MqlLayerObjectPrivate();
}

namespace ui::app_state {

MqlLayerObject* new_layer_object(std::string_view id, std::string_view name, std::uint32_t kind,
                                 std::uint32_t owner) {
  const std::string id_text(id);
  const std::string name_text(name);
  return MQL_LAYER_OBJECT(g_object_new(MQL_TYPE_LAYER_OBJECT, "id", id_text.c_str(), "name",
                                       name_text.c_str(), "kind", guint(kind), "owner",
                                       guint(owner), nullptr));
}

bool update(MqlLayerObject* row, LayerProp prop, std::string_view value) {
  auto* field = string_field(row, static_cast<guint>(prop));
  MQL_CHECK(field != nullptr, "MqlLayerObject: not a string property");
  if (*field->borrow() == value) return false;
  const std::string text(value);
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_STRING);
  g_value_set_string(&v, text.c_str());
  set_through_setter(row, prop, &v);
  return true;
}

bool update(MqlLayerObject* row, LayerProp prop, std::uint32_t value) {
  auto* field = number_field(row, static_cast<guint>(prop));
  MQL_CHECK(field != nullptr, "MqlLayerObject: not a number property");
  if (*field == value) return false;
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_UINT);
  g_value_set_uint(&v, value);
  set_through_setter(row, prop, &v);
  return true;
}

bool update(MqlLayerObject* row, LayerProp prop, bool value) {
  auto* field = flag_field(row, static_cast<guint>(prop));
  MQL_CHECK(field != nullptr, "MqlLayerObject: not a flag property");
  if (*field == value) return false;
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_BOOLEAN);
  g_value_set_boolean(&v, value);
  set_through_setter(row, prop, &v);
  return true;
}

GListModel* children(MqlLayerObject* row) { return private_of(row).children.borrow()->get(); }

void set_children(MqlLayerObject* row, GListModel* model) {
  *private_of(row).children.borrow_mut() = gobject::Ref<GListModel>::ref(model);
}

}  // namespace ui::app_state
