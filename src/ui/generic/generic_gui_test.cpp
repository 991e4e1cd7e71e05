#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>

#include "ui/generic/generic.hpp"

namespace ui::generic {
namespace {

// A spin button with two digits shows its value as number_text does, and
// again after every change of it.
TEST(NumberTextSpin, ShowsTheValueWithoutTrailingZeros) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  GtkAdjustment* adj = gtk_adjustment_new(12.5, -1000, 1000, 1, 10, 0);
  GtkWidget* spin = g_object_ref_sink(gtk_spin_button_new(adj, 1, 2));
  show_number_text(GTK_SPIN_BUTTON(spin));
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 12.5);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(spin))), "12.5");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 40);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(spin))), "40");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 1.0 / 3.0);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(spin))), "0.33");
  g_object_unref(spin);
}

}  // namespace
}  // namespace ui::generic
