// The number field: what a typed text asks for, how numbers show, and the
// arrows and drags with the handlers an owner installs.

#include "ui/number_field/number_field.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <vector>

namespace ui::number_field {
namespace {

using Kind = Entry::Kind;

class NumberFieldTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
  void SetUp() override {
    // Values are read and written with a point whatever the locale says.
    previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, GetParam());
    field = NumberField::create("W", "pt", "transformW", true);
    g_object_ref_sink(field->row());
    field->handlers().on_change = [this](double v) { changes.push_back(v); };
  }
  void TearDown() override {
    g_object_unref(field->row());
    std::setlocale(LC_ALL, previous.c_str());
  }
  std::string text() const { return gtk_editable_get_text(GTK_EDITABLE(field->entry())); }
  void type(const char* t) {
    gtk_editable_set_text(GTK_EDITABLE(field->entry()), t);
    field->commit();
  }

  std::string previous;
  std::shared_ptr<NumberField> field;
  std::vector<double> changes;
};

TEST_P(NumberFieldTest, TypedTextsAndShownNumbers) {
  struct Case {
    const char* text;
    Kind kind;
    double number;
  };
  const std::vector<Case> cases = {
      {" 42 ", Kind::Value, 42},   {"10 px", Kind::Revert, 0}, {"*2", Kind::Relative, 2},
      {"\u00d72", Kind::Relative, 2}, {"/0", Kind::Revert, 0}, {"+5", Kind::Relative, 5},
      {"AUTO", Kind::Auto, 0},     {"", Kind::Auto, 0},        {"1e999", Kind::Revert, 0},
      {"2.5", Kind::Value, 2.5},   {"50%", Kind::Value, 5},    {"abc", Kind::Revert, 0},
  };
  for (const Case& c : cases) {
    const Entry e = read_entry(c.text, 10.0, true);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    if (e.kind == Kind::Value || e.kind == Kind::Relative) {
      EXPECT_DOUBLE_EQ(e.number, c.number) << c.text;
    }
  }
  EXPECT_EQ(format_field_number(12.0000000004), "12");
  EXPECT_EQ(format_field_number(3.14159), "3.14");

  field->set_value(10);
  type(" 42 ");
  EXPECT_EQ(changes, std::vector<double>{42});
  EXPECT_EQ(text(), "42");
  type("10 px");
  type("/0");
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(text(), "42");  // reverted
  // Without a relative handler the field applies it itself.
  type("\u00d72");
  EXPECT_EQ(changes.back(), 84);
  std::vector<std::pair<std::uint8_t, double>> relatives;
  field->handlers().on_relative = [&](std::uint8_t op, double x) { relatives.emplace_back(op, x); };
  type("*2");
  EXPECT_EQ(relatives, (std::vector<std::pair<std::uint8_t, double>>{{3, 2}}));
  EXPECT_EQ(text(), "84");
  int autos = 0;
  field->handlers().on_auto = [&] { ++autos; };
  type("AUTO");
  EXPECT_EQ(autos, 1);
}

TEST_P(NumberFieldTest, ArrowsStepFromTheStoredValue) {
  field->set_value(1);
  gtk_editable_set_text(GTK_EDITABLE(field->entry()), "500");  // typed, not committed
  field->arrow(true, false, false);
  field->arrow(true, true, true);
  field->arrow(false, false, true);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_DOUBLE_EQ(changes[0], 2);
  EXPECT_DOUBLE_EQ(changes[1], 12);
  EXPECT_DOUBLE_EQ(changes[2], 11.9);
  field->set_value(1);
  field->arrow(true, true, true);  // Shift wins over Alt
  EXPECT_DOUBLE_EQ(changes.back(), 11);
  // A mixed field without a step handler ignores arrows.
  field->set_mixed();
  field->arrow(true, false, false);
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(text(), "");
}

TEST_P(NumberFieldTest, DragsScrubByPixels) {
  struct Case {
    bool shift, alt;
    double want;
  };
  for (const Case& c : {Case{false, false, 8}, Case{false, true, 5.3}, Case{true, false, 35}}) {
    field->set_value(5);
    changes.clear();
    field->drag_begin();
    field->drag_update(3, c.shift, c.alt);
    field->drag_end();
    ASSERT_FALSE(changes.empty());
    EXPECT_DOUBLE_EQ(changes.back(), c.want);
  }
  std::vector<double> steps;
  std::vector<bool> scrubs;
  field->handlers().on_step = [&](double d) { steps.push_back(d); };
  field->handlers().on_scrub = [&](bool on) { scrubs.push_back(on); };
  field->drag_begin();
  for (double dx : {2.0, 5.0, 5.0, 3.0}) field->drag_update(dx, false, false);
  EXPECT_EQ(steps, (std::vector<double>{2, 3, -2}));
  // Hiding the field mid-drag ends the scrub once; the gesture's own end adds nothing.
  g_signal_emit_by_name(field->handle(), "unmap");
  field->drag_end();
  EXPECT_EQ(scrubs, (std::vector<bool>{true, false}));
  // A drag that never moved ends silently.
  field->drag_begin();
  field->drag_update(0.01, false, false);
  field->drag_end();
  EXPECT_EQ(scrubs.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberFieldTest, ::testing::Values("C", "de_DE.UTF-8"));

}  // namespace
}  // namespace ui::number_field
