#pragma once

// Small texts the window shows that several parts share.

#include <gtk/gtk.h>

#include <optional>
#include <span>
#include <string>

namespace ui::generic {

// The body of the "Missing fonts" notice for the families named, in the
// order given (repeats kept); none for no names.
[[nodiscard]] std::optional<std::string> missing_fonts_text(std::span<const std::string> names);

// The value rounded to hundredths (an exact half to the even neighbour),
// without trailing zeros or a trailing point: "12.5", "0.33", "100"; "0"
// for a negative zero.
[[nodiscard]] std::string number_text(double value);

// Makes the spin button show its value as number_text does.
void show_number_text(GtkSpinButton* spin);

}  // namespace ui::generic
