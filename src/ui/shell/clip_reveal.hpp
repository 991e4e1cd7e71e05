#pragma once

// A container that reveals its child a fraction at a time, by height or by
// width, and clips the part not yet revealed.

#include <gtk/gtk.h>

G_BEGIN_DECLS
#define MQL_TYPE_CLIP_REVEAL (mql_clip_reveal_get_type())
G_DECLARE_FINAL_TYPE(MqlClipReveal, mql_clip_reveal, MQL, CLIP_REVEAL, GtkWidget)
G_END_DECLS

namespace ui::shell {

struct ClipRevealPrivate {
  double fraction = 0;    // revealed, 0 to 1
  bool by_width = false;  // false: revealed by height
};

[[nodiscard]] ClipRevealPrivate& private_of(MqlClipReveal* reveal);

// Replaces the child (none removes it).
void set_child(MqlClipReveal* reveal, GtkWidget* child);
// Clamped to 0 to 1.
void set_fraction(MqlClipReveal* reveal, double fraction);
void set_by_width(MqlClipReveal* reveal, bool by_width);

}  // namespace ui::shell
