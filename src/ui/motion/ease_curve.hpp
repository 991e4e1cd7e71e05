#pragma once

// The small picture of a keyframe's easing curve, 40 × 22.

#include <gtk/gtk.h>

#include <optional>

#include "base/checked_cell.hpp"
#include "model/motion/easing.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_EASE_CURVE (mql_ease_curve_get_type())
G_DECLARE_FINAL_TYPE(MqlEaseCurve, mql_ease_curve, MQL, EASE_CURVE, GtkWidget)
G_END_DECLS

namespace ui::motion {

struct EaseCurvePrivate {
  base::CheckedCell<std::optional<model::motion::Easing>> easing;  // none draws nothing
  bool highlighted = false;
};

[[nodiscard]] EaseCurvePrivate& private_of(MqlEaseCurve* curve);

}  // namespace ui::motion
