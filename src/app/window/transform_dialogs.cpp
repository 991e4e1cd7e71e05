#include "app/window/transform_dialogs.hpp"

#include <algorithm>
#include <utility>

#include "app/session/session.hpp"

namespace app::window {

namespace {

using commands::value::ArgValue;
using commands::value::CommandArg;
using commands::value::LengthAmount;
using shared::Session;

struct DialogState {
  std::shared_ptr<shared::SharedHandle> handle;
  TransformDialogSpec spec;
  std::vector<GtkWidget*> numbers;  // spin buttons, owned by the window
  std::vector<GtkWidget*> axes;     // check buttons in one group
  GtkWindow* window = nullptr;
};

void on_ok(GtkButton*, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  std::vector<double> values;
  values.reserve(state->numbers.size());
  for (GtkWidget* spin : state->numbers) {
    // Text still being typed counts.
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    values.push_back(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)));
  }
  std::size_t axis = state->spec.start_axis;
  for (std::size_t i = 0; i < state->axes.size(); ++i) {
    if (gtk_check_button_get_active(GTK_CHECK_BUTTON(state->axes[i]))) axis = i;
  }
  run_transform(*state->handle, state->spec, values, axis);
  gtk_window_destroy(state->window);
}

GtkWidget* left_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

}  // namespace

std::optional<TransformDialogSpec> transform_dialog_spec(std::string_view action) {
  const std::vector<std::pair<std::string, std::string>> two_axes{{"Horizontal", "vertical"},
                                                                  {"Vertical", "horizontal"}};
  if (action == "object.move_dialog") {
    return TransformDialogSpec{action, "Move", "object.move",
                               {{"Horizontal (pt):", "x", 0, -100000, 100000, "pt"},
                                {"Vertical (pt):", "y", 0, -100000, 100000, "pt"}},
                               {}, 0};
  }
  if (action == "object.rotate_dialog") {
    return TransformDialogSpec{
        action, "Rotate", "object.rotate", {{"Angle (degrees):", "a", 45, -360, 360, "degrees"}},
        {}, 0};
  }
  if (action == "object.scale_dialog") {
    return TransformDialogSpec{action, "Scale", "object.scale",
                               {{"Horizontal (%):", "p", 100, 0.01, 100000, "percent"},
                                {"Vertical (%):", "py", 100, 0.01, 100000, "percent"}},
                               {}, 0};
  }
  if (action == "object.reflect_dialog") {
    // Mirroring across the vertical axis flips horizontally.
    return TransformDialogSpec{action, "Reflect", "object.flip", {}, two_axes, 1};
  }
  if (action == "path.offset") {
    return TransformDialogSpec{
        action, "Offset Path", "path.offset", {{"Offset (pt):", "d", 10, -1000, 1000, "pt"}},
        {}, 0};
  }
  if (action == "path.average") {
    return TransformDialogSpec{action,
                               "Average",
                               "path.average",
                               {},
                               {{"Horizontal", "horizontal"},
                                {"Vertical", "vertical"},
                                {"Both", "both"}},
                               2};
  }
  return std::nullopt;
}

std::vector<CommandArg> transform_args(const TransformDialogSpec& spec,
                                       const std::vector<double>& numbers, std::size_t axis) {
  std::vector<CommandArg> args;
  if (!spec.axes.empty()) {
    const std::size_t at = axis < spec.axes.size() ? axis : spec.start_axis;
    args.push_back({"axis", ArgValue{ArgValue::Choice{spec.axes[at].second}}});
    return args;
  }
  for (std::size_t i = 0; i < spec.numbers.size() && i < numbers.size(); ++i) {
    const TransformField& field = spec.numbers[i];
    // The fields' own bounds hold whatever reached them.
    const double v = std::clamp(numbers[i], field.lowest, field.highest);
    if (field.unit == "pt") {
      args.push_back(
          {field.slot, ArgValue{ArgValue::Length{LengthAmount{LengthAmount::Kind::Points, v}}}});
    } else if (field.unit == "degrees") {
      args.push_back({field.slot, ArgValue{ArgValue::Angle{v}}});
    } else {
      args.push_back({field.slot, ArgValue{ArgValue::Percent{v}}});
    }
  }
  return args;
}

void run_transform(shared::SharedHandle& handle, const TransformDialogSpec& spec,
                   const std::vector<double>& numbers, std::size_t axis) {
  const std::vector<CommandArg> args = transform_args(spec, numbers, axis);
  auto ran = handle.edit([&](Session& s) {
    return s.run_command_with(spec.command, std::nullopt, std::nullopt, args);
  });
  if (ran) return;
  handle.edit([&](Session& s) { s.add_plain_note(spec.command, ran.error()); });
}

ActionOutcome open_transform_dialog(std::string_view action,
                                    const std::shared_ptr<shared::SharedHandle>& handle,
                                    GtkWindow* parent) {
  std::optional<TransformDialogSpec> spec = transform_dialog_spec(action);
  if (!spec) return {"", 0};
  const bool selected = handle->read([](const Session& s) { return !s.selection().empty(); });
  if (!selected) return {"Select something first", 0};
  if (parent == nullptr) return {"This needs a window", 0};

  GtkWidget* window = gtk_window_new();
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_set_title(GTK_WINDOW(window), spec->title.c_str());

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_widget_set_margin_top(grid, 20);
  gtk_widget_set_margin_bottom(grid, 20);
  gtk_widget_set_margin_start(grid, 24);
  gtk_widget_set_margin_end(grid, 24);

  auto* state = new DialogState{handle, *spec, {}, {}, GTK_WINDOW(window)};
  g_object_set_data_full(G_OBJECT(window), "mql-transform", state,
                         [](gpointer data) { delete static_cast<DialogState*>(data); });
  int row = 0;
  for (const TransformField& field : spec->numbers) {
    GtkAdjustment* adjustment =
        gtk_adjustment_new(field.start, field.lowest, field.highest, 1, 10, 0);
    GtkWidget* spin = gtk_spin_button_new(adjustment, 1, 2);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    gtk_editable_set_width_chars(GTK_EDITABLE(spin), 10);
    gtk_widget_set_tooltip_text(spin, field.unit.c_str());
    // Enter presses OK.
    if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(spin)); GTK_IS_TEXT(text)) {
      gtk_text_set_activates_default(GTK_TEXT(text), TRUE);
    }
    gtk_grid_attach(GTK_GRID(grid), left_label(field.label), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), spin, 1, row, 1, 1);
    state->numbers.push_back(spin);
    ++row;
  }
  if (!spec->axes.empty()) {
    GtkWidget* label = left_label("Axis:");
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    for (std::size_t i = 0; i < spec->axes.size(); ++i) {
      GtkWidget* choice = gtk_check_button_new_with_label(spec->axes[i].first.c_str());
      if (!state->axes.empty()) {
        gtk_check_button_set_group(GTK_CHECK_BUTTON(choice), GTK_CHECK_BUTTON(state->axes[0]));
      }
      gtk_check_button_set_active(GTK_CHECK_BUTTON(choice), i == spec->start_axis);
      gtk_grid_attach(GTK_GRID(grid), choice, 1, static_cast<int>(i), 1, 1);
      state->axes.push_back(choice);
    }
  }

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(buttons, 16);
  gtk_widget_set_margin_end(buttons, 24);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  GtkWidget* ok = gtk_button_new_with_label("OK");
  gtk_widget_add_css_class(ok, "suggested-action");
  gtk_box_append(GTK_BOX(buttons), cancel);
  gtk_box_append(GTK_BOX(buttons), ok);
  gtk_window_set_default_widget(GTK_WINDOW(window), ok);
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_window_destroy), window);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), state);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), grid);
  gtk_box_append(GTK_BOX(content), buttons);
  gtk_window_set_child(GTK_WINDOW(window), content);
  gtk_window_present(GTK_WINDOW(window));
  return {spec->title, 1};
}

void install_transform_dialogs(AppState& state, GtkWindow* window) {
  static constexpr std::string_view kIds[] = {"object.move_dialog",   "object.rotate_dialog",
                                              "object.scale_dialog",  "object.reflect_dialog",
                                              "path.offset",          "path.average"};
  std::weak_ptr<shared::SharedHandle> weak_handle = state.shared();
  auto held_window = std::make_shared<ui::gobject::WeakRef>(window);
  for (std::string_view id : kIds) {
    state.set_window_action(std::string(id), [weak_handle, held_window, id] {
      std::shared_ptr<shared::SharedHandle> handle = weak_handle.lock();
      if (!handle) return ActionOutcome{"", 0};
      ui::gobject::Ref<GtkWindow> parent = held_window->get<GtkWindow>();
      return open_transform_dialog(id, handle, parent.get());
    });
  }
}

}  // namespace app::window
