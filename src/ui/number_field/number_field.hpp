#pragma once

// The panels' number field: a handle label that scrubs when dragged, a
// one-line entry that takes a value or a small expression on Enter and
// steps with Up and Down, and a unit label. It edits nothing itself: its
// owner's handlers turn what happens into edits. GTK main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui::number_field {

// What the field shows for a value: a whole number when within 0.005 of
// one, else two decimals, always with a point.
[[nodiscard]] std::string format_field_number(double value);

// The step of Up and Down, and the factor of a drag: Shift ten, else Alt a
// tenth, else one.
[[nodiscard]] double step_factor(bool shift, bool alt);
// A drag of `dx` pixels at `factor`, to one decimal.
[[nodiscard]] double scrub_delta(double dx, double factor);

// What a committed text asks for.
struct Entry {
  enum class Kind : std::uint8_t { Auto, Relative, Value, Revert };
  Kind kind = Kind::Revert;
  std::uint8_t op = 0;  // for Relative: 1 add, 2 subtract, 3 multiply, 4 divide
  double number = 0.0;
};
// Trims the text; empty or "auto" is Auto; "+5", "*2", "×2", "/4" are
// Relative; otherwise an expression against `current` is a Value when it
// reads to a finite number, else Revert.
[[nodiscard]] Entry read_entry(std::string_view text, double current, bool length_units);

class NumberField : public std::enable_shared_from_this<NumberField> {
 public:
  struct Handlers {
    std::function<void(double)> on_change;                    // the field's own commit
    std::function<void(double)> on_step;                      // arrows and drag increments
    std::function<void(bool)> on_scrub;                       // a drag starts or stops scrubbing
    std::function<void(std::uint8_t, double)> on_relative;    // "+5", "*2"
    std::function<void()> on_auto;                            // empty or "auto"
  };

  // The row (handle, entry, unit); the entry gets `name` as its widget name.
  [[nodiscard]] static std::shared_ptr<NumberField> create(std::string_view label,
                                                           std::string_view unit,
                                                           std::string_view name,
                                                           bool length_units);
  ~NumberField();
  NumberField(const NumberField&) = delete;
  NumberField& operator=(const NumberField&) = delete;

  [[nodiscard]] GtkWidget* row() const { return row_; }
  [[nodiscard]] GtkWidget* entry() const { return entry_; }
  [[nodiscard]] GtkWidget* handle() const { return handle_; }
  Handlers& handlers() { return handlers_; }

  void set_value(double value);
  void set_mixed();
  [[nodiscard]] bool mixed() const { return mixed_; }
  [[nodiscard]] double value() const { return value_; }
  // Clamps, tells on_change, then stores and shows the value.
  void set_value_notify(double value);
  void redisplay();
  void commit();
  // An arrow key with its modifiers; Up when `up`.
  void arrow(bool up, bool shift, bool alt);
  // The drag on the handle, its offset in pixels from the press.
  void drag_begin();
  void drag_update(double dx, bool shift, bool alt);
  void drag_end();
  [[nodiscard]] bool dragging() const { return drag_.has_value(); }

 private:
  NumberField() = default;
  void wire();

  struct Drag {
    double start = 0.0;
    bool scrubbing = false;
  };
  GtkWidget* row_ = nullptr;  // owned by whoever packs it; holds this field
  GtkWidget* handle_ = nullptr;
  GtkWidget* entry_ = nullptr;
  double value_ = 0.0;
  bool mixed_ = false;
  bool length_units_ = true;
  double min_ = NAN;
  double max_ = NAN;
  std::optional<Drag> drag_;
  double last_scrub_delta_ = 0.0;
  Handlers handlers_;
};

}  // namespace ui::number_field
