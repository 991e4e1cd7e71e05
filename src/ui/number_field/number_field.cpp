#include "ui/number_field/number_field.hpp"

#include <algorithm>
#include <cmath>

#include "commands/value.hpp"
#include "ui/shell/weak_signal.hpp"

namespace ui::number_field {
namespace {

using shell::connect;
using shell::held;

std::string_view trimmed(std::string_view t) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return t;
}

bool is_auto(std::string_view t) {
  if (t.size() != 4) return false;
  return std::equal(t.begin(), t.end(), "auto",
                    [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace

std::string format_field_number(double value) { return commands::value::format_number(value); }

double step_factor(bool shift, bool alt) {
  if (shift) return 10.0;
  return alt ? 0.1 : 1.0;
}

double scrub_delta(double dx, double factor) { return std::round(dx * factor * 10.0) / 10.0; }

Entry read_entry(std::string_view text, double current, bool length_units) {
  const std::string_view t = trimmed(text);
  if (t.empty() || is_auto(t)) return {Entry::Kind::Auto};
  if (auto rel = commands::value::parse_relative_entry(t, length_units);
      rel && std::isfinite(rel->second)) {
    return {Entry::Kind::Relative, static_cast<std::uint8_t>(rel->first), rel->second};
  }
  // "10 px" is two words, not a length.
  if (t.find_first_of(" \t") != std::string_view::npos) return {Entry::Kind::Revert};
  const auto n = commands::value::parse_number_entry(t, length_units, current);
  if (n && std::isfinite(*n)) return {Entry::Kind::Value, 0, *n};
  return {Entry::Kind::Revert};
}

std::shared_ptr<NumberField> NumberField::create(std::string_view label, std::string_view unit,
                                                 std::string_view name, bool length_units) {
  std::shared_ptr<NumberField> f(new NumberField());
  f->length_units_ = length_units;
  f->row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_add_css_class(f->row_, "num-field");
  f->handle_ = gtk_label_new(std::string(label).c_str());
  gtk_widget_add_css_class(f->handle_, "num-handle");
  gtk_widget_set_cursor_from_name(f->handle_, "ew-resize");
  f->entry_ = gtk_entry_new();
  gtk_widget_add_css_class(f->entry_, "num");
  gtk_widget_set_hexpand(f->entry_, true);
  gtk_editable_set_width_chars(GTK_EDITABLE(f->entry_), 4);
  if (!name.empty()) gtk_widget_set_name(f->entry_, std::string(name).c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(f->entry_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 std::string(label).c_str(), -1);
  gtk_box_append(GTK_BOX(f->row_), f->handle_);
  gtk_box_append(GTK_BOX(f->row_), f->entry_);
  if (!unit.empty()) {
    GtkWidget* u = gtk_label_new(std::string(unit).c_str());
    gtk_widget_add_css_class(u, "num-unit");
    gtk_box_append(GTK_BOX(f->row_), u);
  }
  g_object_set_data_full(G_OBJECT(f->row_), "mql-number-field", new std::shared_ptr<NumberField>(f),
                         [](gpointer p) { delete static_cast<std::shared_ptr<NumberField>*>(p); });
  f->wire();
  return f;
}

NumberField::~NumberField() = default;

void NumberField::wire() {
  std::weak_ptr<NumberField> weak = weak_from_this();
  connect(
      entry_, "activate",
      [](GtkEntry*, gpointer data) {
        if (auto f = held<NumberField>(data)) f->commit();
      },
      weak);
  GtkEventController* keys = gtk_event_controller_key_new();
  connect(
      keys, "key-pressed",
      [](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
        auto f = held<NumberField>(data);
        if (!f) return false;
        const bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up;
        const bool down = keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down;
        if (!up && !down) return false;
        f->arrow(up, (state & GDK_SHIFT_MASK) != 0, (state & GDK_ALT_MASK) != 0);
        return true;
      },
      weak);
  gtk_widget_add_controller(entry_, keys);

  GtkGesture* drag = gtk_gesture_drag_new();
  connect(
      drag, "drag-begin",
      [](GtkGestureDrag*, double, double, gpointer data) {
        if (auto f = held<NumberField>(data)) f->drag_begin();
      },
      weak);
  connect(
      drag, "drag-update",
      [](GtkGestureDrag* g, double dx, double, gpointer data) {
        auto f = held<NumberField>(data);
        if (!f) return;
        const GdkModifierType state =
            gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
        f->drag_update(dx, (state & GDK_SHIFT_MASK) != 0, (state & GDK_ALT_MASK) != 0);
      },
      weak);
  connect(
      drag, "drag-end",
      [](GtkGestureDrag*, double, double, gpointer data) {
        if (auto f = held<NumberField>(data)) f->drag_end();
      },
      weak);
  connect(
      drag, "cancel",
      [](GtkGesture*, GdkEventSequence*, gpointer data) {
        if (auto f = held<NumberField>(data)) f->drag_end();
      },
      weak);
  gtk_widget_add_controller(handle_, GTK_EVENT_CONTROLLER(drag));
  connect(
      handle_, "unmap",
      [](GtkWidget*, gpointer data) {
        if (auto f = held<NumberField>(data)) f->drag_end();
      },
      weak);
  connect(
      handle_, "state-flags-changed",
      [](GtkWidget* w, GtkStateFlags, gpointer data) {
        auto f = held<NumberField>(data);
        if (f && gtk_widget_is_sensitive(w) == 0) f->drag_end();
      },
      weak);
}

void NumberField::set_value(double value) {
  value_ = value;
  mixed_ = false;
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), nullptr);
  redisplay();
}

void NumberField::set_mixed() {
  mixed_ = true;
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Mixed");
  redisplay();
}

void NumberField::set_value_notify(double value) {
  if (!std::isnan(min_)) value = std::max(value, min_);
  if (!std::isnan(max_)) value = std::min(value, max_);
  // The handler may rebuild the owner: it runs on a copy.
  if (auto change = handlers_.on_change) change(value);
  set_value(value);
}

void NumberField::redisplay() {
  gtk_editable_set_text(GTK_EDITABLE(entry_), mixed_ ? "" : format_field_number(value_).c_str());
}

void NumberField::commit() {
  const std::string text = gtk_editable_get_text(GTK_EDITABLE(entry_));
  const Entry e = read_entry(text, value_, length_units_);
  switch (e.kind) {
    case Entry::Kind::Auto:
      if (handlers_.on_auto && !mixed_) {
        auto run = handlers_.on_auto;
        run();
      }
      redisplay();
      return;
    case Entry::Kind::Relative:
      if (handlers_.on_relative) {
        auto run = handlers_.on_relative;
        run(e.op, e.number);
        redisplay();
        return;
      }
      break;
    case Entry::Kind::Value:
      set_value_notify(e.number);
      return;
    case Entry::Kind::Revert:
      redisplay();
      return;
  }
  // A relative entry without its handler: read against the value.
  const auto n = commands::value::parse_number_entry(trimmed(text), length_units_, value_);
  if (n && std::isfinite(*n)) {
    set_value_notify(*n);
  } else {
    redisplay();
  }
}

void NumberField::arrow(bool up, bool shift, bool alt) {
  const double step = (up ? 1.0 : -1.0) * step_factor(shift, alt);
  if (handlers_.on_step) {
    auto run = handlers_.on_step;
    run(step);
  } else if (!mixed_) {
    set_value_notify(value_ + step);
  }
}

void NumberField::drag_begin() {
  if (drag_ && drag_->scrubbing && handlers_.on_scrub) {
    auto run = handlers_.on_scrub;
    run(false);
  }
  drag_ = Drag{value_, false};
  last_scrub_delta_ = 0.0;
}

void NumberField::drag_update(double dx, bool shift, bool alt) {
  if (!drag_) return;
  const double delta = scrub_delta(dx, step_factor(shift, alt));
  if (delta != 0.0 && !drag_->scrubbing) {
    drag_->scrubbing = true;
    if (auto run = handlers_.on_scrub) run(true);
  }
  if (!drag_) return;  // the scrub's start ended it
  if (handlers_.on_step) {
    const double increment = delta - last_scrub_delta_;
    last_scrub_delta_ = delta;
    if (increment != 0.0) {
      auto run = handlers_.on_step;
      run(increment);
    }
  } else if (!mixed_) {
    set_value_notify(drag_->start + delta);
  }
}

void NumberField::drag_end() {
  if (!drag_) return;
  const bool was = drag_->scrubbing;
  drag_.reset();
  if (was && handlers_.on_scrub) {
    auto run = handlers_.on_scrub;
    run(false);
  }
}

}  // namespace ui::number_field
