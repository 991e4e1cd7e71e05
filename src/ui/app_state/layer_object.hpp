#pragma once

// One row of the layers list: a plain GObject whose eleven properties the
// list binds to. A new row holds its declared defaults (empty strings,
// zeros, false, and "mode" 1, Design) until its maker sets them.

#include <gio/gio.h>
#include <glib-object.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_LAYER_OBJECT (mql_layer_object_get_type())
G_DECLARE_FINAL_TYPE(MqlLayerObject, mql_layer_object, MQL, LAYER_OBJECT, GObject)
G_END_DECLS

namespace ui::app_state {

// Property ids, in the order they are installed.
enum class LayerProp : guint {
  Id = 1,
  Name,
  Kind,
  Owner,
  Hidden,
  Locked,
  Tag,
  Touching,
  Fixed,
  Image,
  Mode,
};

struct LayerObjectPrivate {
  base::CheckedCell<std::string> id;
  base::CheckedCell<std::string> name;
  base::CheckedCell<std::string> tag;
  std::uint32_t kind = 0;
  std::uint32_t owner = 0;
  std::uint32_t mode = 1;  // the declared default
  bool hidden = false;
  bool locked = false;
  bool touching = false;
  bool fixed = false;
  bool image = false;
  // The row's child rows in the layers tree; not a property.
  base::CheckedCell<gobject::Ref<GListModel>> children;
  // The layers panel's match marks and the filter pass that wrote them;
  // not properties.
  std::uint8_t marks = 0;
  std::uint64_t marks_pass = 0;
};

[[nodiscard]] LayerObjectPrivate& private_of(MqlLayerObject* row);

// A new row with its id, name, kind and owner set.
[[nodiscard]] MqlLayerObject* new_layer_object(std::string_view id, std::string_view name,
                                               std::uint32_t kind, std::uint32_t owner);

// Sets a property through the object's setter when `value` differs from the
// current one, so each change notifies exactly once. Answers whether it set.
bool update(MqlLayerObject* row, LayerProp prop, std::string_view value);
bool update(MqlLayerObject* row, LayerProp prop, std::uint32_t value);
bool update(MqlLayerObject* row, LayerProp prop, bool value);

// The row's child rows (borrowed; none when it has none) and their setter.
[[nodiscard]] GListModel* children(MqlLayerObject* row);
void set_children(MqlLayerObject* row, GListModel* model);

}  // namespace ui::app_state
