#include "ui/shell/command_bar.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "base/checked_cell.hpp"
#include "base/utf8.hpp"
#include "ui/icons/mode_icon.hpp"
#include "ui/shell/anim.hpp"
#include "ui/shell/clip_reveal.hpp"

namespace ui::shell {

// ---------------------------------------------------------------- numbers

namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::u32string to_chars32(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(base::decode_utf8(s, pos));
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

struct NumberRun {
  std::size_t start = 0;  // the sign's place when signed
  std::size_t end = 0;
  bool is_signed = false;
};

// The numbers of the line in order; each step is linear in the line.
std::vector<NumberRun> number_runs(std::u32string_view s) {
  std::vector<NumberRun> runs;
  for (std::size_t i = 0; i < s.size();) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() &&
           (is_digit(s[j]) || (s[j] == U'.' && j + 1 < s.size() && is_digit(s[j + 1])))) {
      ++j;
    }
    NumberRun run{i, j, false};
    if (i > 0 && s[i - 1] == U'-' && (i == 1 || base::is_white_space(s[i - 2]))) {
      run.start = i - 1;
      run.is_signed = true;
    }
    runs.push_back(run);
    i = j;
  }
  return runs;
}

}  // namespace

std::optional<SteppedLine> step_number(std::string_view line, std::size_t caret, bool up,
                                       bool shift) {
  const std::u32string s = to_chars32(line);
  caret = std::min(caret, s.size());
  const std::vector<NumberRun> runs = number_runs(s);
  if (runs.empty()) return std::nullopt;
  const NumberRun* run = nullptr;
  for (const NumberRun& r : runs) {
    if (r.start <= caret && r.end >= caret) {
      run = &r;
      break;
    }
  }
  if (run == nullptr) {
    run = &runs.back();
    caret = run->end;
  }
  const std::string text = to_utf8(std::u32string_view(s).substr(run->start, run->end - run->start));
  const std::size_t dot = text.find('.');
  const bool fractional = dot != std::string::npos;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  double step = fractional ? (shift ? 1.0 : 0.1) : (shift ? 10.0 : 1.0);
  if (!up) step = -step;
  double next = value + step;
  if (!run->is_signed && next < 0.0) next = 0.0;
  if (!std::isfinite(next)) return std::nullopt;
  const int decimals = fractional ? std::max<int>(1, static_cast<int>(text.size() - dot - 1)) : 0;
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, next, std::chars_format::fixed, decimals);
  if (written.ec != std::errc()) return std::nullopt;
  std::string formatted(buffer, written.ptr);
  if (formatted.starts_with('-') &&
      formatted.find_first_not_of("-0.") == std::string::npos) {
    formatted.erase(0, 1);  // no "-0"
  }
  const std::u32string number = to_chars32(formatted);
  std::u32string out = s.substr(0, run->start) + number + s.substr(run->end);
  if (out == s) return std::nullopt;
  const std::size_t new_end = run->start + number.size();
  const std::size_t from_end = run->end - caret;
  const std::size_t new_caret = std::max(run->start, new_end >= from_end ? new_end - from_end : 0);
  return SteppedLine{to_utf8(out), new_caret};
}

// ---------------------------------------------------------------- the bar

struct CommandBar::State {
  std::shared_ptr<CommandBarHost> host;
  Hooks hooks;

  GtkWidget* column = nullptr;  // held
  GtkWidget* shape = nullptr;
  GtkWidget* shape_reveal = nullptr;
  GtkWidget* row = nullptr;
  GtkWidget* lead = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* badge = nullptr;
  GtkWidget* dock_button = nullptr;  // held

  double reveal = 0.0;
  std::optional<std::int32_t> width_limit;
  std::shared_ptr<anim::Tween> reveal_tween = std::make_shared<anim::Tween>();
  guint leave_timer = 0;
  guint rest_timer = 0;                    // the pointer resting over the bar before it opens
  std::optional<GtkWidget*> return_focus;  // held when set

  BarLine line;
  bool open = false;
  bool dock_hovered = false;
  bool hovered = false;
  bool hover_suppressed = false;
  bool setting_text = false;
  bool previewing = false;
};

namespace {

using State = CommandBar::State;

std::string entry_text(const State& st) {
  return gtk_editable_get_text(GTK_EDITABLE(st.entry));
}


void outcome(State& st, const std::string& text) {
  if (!text.empty() && st.hooks.on_outcome) st.hooks.on_outcome(text);
}

// Writes the entry without the bar reacting to its own change.
void set_text(State& st, const std::string& text, bool react) {
  const bool was = std::exchange(st.setting_text, !react);
  gtk_editable_set_text(GTK_EDITABLE(st.entry), text.c_str());
  st.setting_text = was;
}

bool entry_has_focus(const State& st) {
  GtkRoot* root = gtk_widget_get_root(st.entry);
  if (root == nullptr) return false;
  GtkWidget* focus = gtk_root_get_focus(root);
  return focus != nullptr && (focus == st.entry || gtk_widget_is_ancestor(focus, st.entry));
}

void apply_reveal(State& st, double v) {
  st.reveal = std::clamp(v, 0.0, 1.0);
  set_fraction(MQL_CLIP_REVEAL(st.shape_reveal), st.reveal);
  gtk_widget_set_visible(st.column, st.open || st.reveal > 0.0);
}

void stop_reveal(State& st) {
  st.reveal_tween->cancel();
}

void animate_reveal(State& st, double target) {
  const double ms = std::abs(target - st.reveal) * kRevealMs;
  // The column shows from the first frame of an opening.
  if (ms >= 1.0 && ui::icons::animations_enabled(st.shape)) gtk_widget_set_visible(st.column, true);
  State* raw = &st;  // the bar cancels the run before its state goes
  anim::run(st.reveal_tween, st.shape, target, ms >= 1.0 ? ms : 0.0,
            [raw](double v) { apply_reveal(*raw, v); });
}

// An empty line's tooltip offers lines to try.
void show_examples(State& st) {
  std::string tip;
  const std::vector<std::string> phrases = st.host->example_phrases();
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    tip += i == 0 ? "Try “" : (i + 1 == phrases.size() ? "” or “" : "”, “");
    tip += phrases[i];
  }
  if (!tip.empty()) tip += "”";
  gtk_widget_set_tooltip_text(st.entry, tip.empty() ? nullptr : tip.c_str());
}

void cancel_leave_timer(State& st) {
  if (st.leave_timer != 0) g_source_remove(st.leave_timer);
  st.leave_timer = 0;
}

void cancel_rest_timer(State& st) {
  if (st.rest_timer != 0) g_source_remove(st.rest_timer);
  st.rest_timer = 0;
}

void activity(State& st);

void summon(State& st) {
  activity(st);
  if (!st.open) {
    st.open = true;
    if (entry_text(st).empty()) show_examples(st);
    gtk_widget_set_visible(st.column, true);
    animate_reveal(st, 1.0);
  }
  if (entry_has_focus(st)) return;
  if (GtkRoot* root = gtk_widget_get_root(st.entry)) {
    if (st.return_focus) g_object_unref(*st.return_focus);
    st.return_focus.reset();
    if (GtkWidget* focus = gtk_root_get_focus(root)) {
      st.return_focus = GTK_WIDGET(g_object_ref(focus));
    }
  }
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(st.entry));
}

void dismiss(State& st) {
  cancel_leave_timer(st);
  cancel_rest_timer(st);
  if (!st.open && st.reveal <= 0.0) return;
  const bool had_focus = entry_has_focus(st);
  st.open = false;
  animate_reveal(st, 0.0);
  std::optional<GtkWidget*> back = std::exchange(st.return_focus, std::nullopt);
  if (had_focus) {
    GtkWidget* to = back.value_or(nullptr);
    const bool returned = to != nullptr && gtk_widget_get_root(to) != nullptr &&
                          gtk_widget_is_visible(to) && gtk_widget_is_sensitive(to) &&
                          gtk_widget_get_focusable(to) && gtk_widget_grab_focus(to);
    if (!returned && st.hooks.on_focus_canvas) st.hooks.on_focus_canvas();
  }
  if (back) g_object_unref(*back);
}

void show_badge(State& st) {
  GtkWidget* badge = st.badge;
  for (const char* css : {"local", "warn", "tick-up", "tick-down"}) {
    gtk_widget_remove_css_class(badge, css);
  }
  const std::string agent = st.line.kind == 2 ? st.host->agent_name() : std::string();
  gtk_widget_set_tooltip_text(badge, st.line.kind == 2 && !st.line.status.empty()
                                         ? st.line.status.c_str()
                                         : nullptr);
  std::string text;
  const char* css = nullptr;
  switch (st.line.kind) {
    case 0:
      break;
    case 1:
      text = st.line.status.starts_with("Preview") ? "Preview · Enter keeps · Esc cancels"
                                                   : "Enter runs it";
      css = "local";
      break;
    default:
      if (st.line.needs_selection) {
        text = "Select something first";
        css = "warn";
      } else {
        text = "Ask " + agent;
      }
  }
  gtk_label_set_text(GTK_LABEL(badge), text.c_str());
  if (css != nullptr) gtk_widget_add_css_class(badge, css);
  gtk_widget_set_visible(badge, st.line.kind != 0);
}

void refresh_line(State& st) {
  const std::string text = entry_text(st);
  if (text.empty()) show_examples(st);
  st.line = st.host->preview_line(text);
  if (st.line.kind == 1) {
    st.previewing = true;
  } else if (st.previewing) {
    st.previewing = false;
    st.host->end_preview();
  }
  show_badge(st);
}

void activity(State& st) {
  if (st.hooks.on_activity) st.hooks.on_activity();
}

void on_changed(GtkEditable*, gpointer data) {
  auto& st = *static_cast<State*>(data);
  activity(st);
  if (st.setting_text) return;
  refresh_line(st);
}

// Enter and Ctrl+Enter leave the bar when they emptied it and the pointer
// is elsewhere.
void after_run(State& st) {
  if (entry_text(st).empty() && !st.hovered && !st.dock_hovered) dismiss(st);
}

void on_activate(GtkEntry*, gpointer data) {
  auto& st = *static_cast<State*>(data);
  const std::string text = entry_text(st);
  if (base::trim_white_space(text).empty()) return;
  if (gtk_widget_has_css_class(st.badge, "warn")) {
    outcome(st, std::string(kSelectFirst));
    return;
  }
  const std::string message = st.host->run_line(text);
  st.previewing = false;  // the preview became the edit
  set_text(st, "", true);
  outcome(st, message);
  after_run(st);
}

void ask_agent(State& st) {
  const std::string text = entry_text(st);
  if (base::trim_white_space(text).empty()) return;
  const std::string message = st.host->ask_agent(text);
  st.previewing = false;
  set_text(st, "", true);
  outcome(st, message);
  after_run(st);
}

void step(State& st, bool up, bool shift) {
  const std::string text = entry_text(st);
  const int caret = gtk_editable_get_position(GTK_EDITABLE(st.entry));
  const auto stepped = step_number(text, static_cast<std::size_t>(std::max(caret, 0)), up, shift);
  if (!stepped) return;
  // One question to the host for the new line, not one per half of the write.
  set_text(st, stepped->line, false);
  refresh_line(st);
  gtk_editable_set_position(GTK_EDITABLE(st.entry), static_cast<int>(stepped->caret));
  gtk_widget_remove_css_class(st.badge, "tick-up");
  gtk_widget_remove_css_class(st.badge, "tick-down");
  // Re-adding the class two frames later restarts its CSS animation.
  struct Frames {
    int left = 2;
    const char* css = nullptr;
  };
  gtk_widget_add_tick_callback(
      st.badge,
      [](GtkWidget* badge, GdkFrameClock*, gpointer data) -> gboolean {
        auto* frames = static_cast<Frames*>(data);
        if (--frames->left > 0) return G_SOURCE_CONTINUE;
        gtk_widget_add_css_class(badge, frames->css);
        return G_SOURCE_REMOVE;
      },
      new Frames{2, up ? "tick-up" : "tick-down"},
      [](gpointer frames) { delete static_cast<Frames*>(frames); });
}

gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                gpointer data) {
  auto& st = *static_cast<State*>(data);
  const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
  const bool shift = (state & GDK_SHIFT_MASK) != 0;
  const bool line_empty = entry_text(st).empty();
  switch (keyval) {
    case GDK_KEY_z:
    case GDK_KEY_Z:
      if (!ctrl || !line_empty) return FALSE;
      outcome(st, st.host->run_action(shift ? "edit.redo" : "edit.undo"));
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (!ctrl) return FALSE;
      ask_agent(st);
      return TRUE;
    case GDK_KEY_Escape:
      st.host->bar_escape();
      if (!line_empty) {
        if (st.previewing) {
          st.previewing = false;
          st.host->end_preview();
        }
        set_text(st, "", false);
        st.line = {};
        show_badge(st);
      }
      // Hovering opens nothing more until the pointer has been seen away
      // from the bar: where it rests, the closing bar's button may come
      // under it, whether or not it was over the bar a moment ago.
      st.hover_suppressed = true;
      dismiss(st);
      return TRUE;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: {
      const std::string before = entry_text(st);
      step(st, keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up, shift);
      return entry_text(st) != before;
    }
    default:
      return FALSE;
  }
}

gboolean leave_timeout(gpointer data) {
  auto& st = *static_cast<State*>(data);
  st.leave_timer = 0;
  if (!st.hovered && !st.dock_hovered && entry_text(st).empty()) dismiss(st);
  return G_SOURCE_REMOVE;
}

// Whether hovering may open the bar and give it the keys now.
bool hover_may_summon(const State& st) {
  if (!st.hovered && !st.dock_hovered) return false;
  if (st.hover_suppressed || (st.open && entry_has_focus(st))) return false;
  // Another text field keeps its keys: hovering then takes nothing.
  return !(st.hooks.text_focus_test && st.hooks.text_focus_test());
}

gboolean rest_timeout(gpointer data) {
  auto& st = *static_cast<State*>(data);
  st.rest_timer = 0;
  if (hover_may_summon(st)) summon(st);
  return G_SOURCE_REMOVE;
}

void update_hover(State& st) {
  if (!st.dock_hovered && !st.hovered) {
    cancel_rest_timer(st);
    cancel_leave_timer(st);
    st.leave_timer = g_timeout_add(kLeaveDelayMs, leave_timeout, &st);
    return;
  }
  cancel_leave_timer(st);
  // A pointer passing over the bottom of the window opens nothing; one
  // that rests there does.
  if (!hover_may_summon(st) || st.rest_timer != 0) return;
  st.rest_timer = g_timeout_add(kHoverRestMs, rest_timeout, &st);
}

void on_pointer(GObject* controller, GParamSpec*, gpointer data) {
  auto& st = *static_cast<State*>(data);
  const bool inside =
      gtk_event_controller_motion_contains_pointer(GTK_EVENT_CONTROLLER_MOTION(controller));
  const bool over_column =
      gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)) == st.column;
  (over_column ? st.hovered : st.dock_hovered) = inside;
  if (inside) activity(st);
  update_hover(st);
}

void set_label(GtkWidget* widget, const char* label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
}

GtkWidget* css_label(const char* text, std::initializer_list<const char*> classes) {
  GtkWidget* label = gtk_label_new(text);
  for (const char* css : classes) gtk_widget_add_css_class(label, css);
  return label;
}

}  // namespace

std::shared_ptr<CommandBar> CommandBar::create(std::shared_ptr<CommandBarHost> host, Hooks hooks) {
  auto st = std::make_shared<State>();
  st->host = std::move(host);
  st->hooks = std::move(hooks);

  st->column = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                       "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
  g_object_ref_sink(st->column);
  gtk_widget_add_css_class(st->column, "bar-column");
  gtk_widget_set_halign(st->column, GTK_ALIGN_START);
  gtk_widget_set_valign(st->column, GTK_ALIGN_START);
  set_label(st->column, "Command bar");
  gtk_widget_set_visible(st->column, false);

  st->shape = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(st->shape, "bar-shape");
  gtk_widget_set_overflow(st->shape, GTK_OVERFLOW_HIDDEN);
  gtk_widget_set_size_request(st->shape, kBarWidth, -1);

  st->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(st->row, "bar");
  st->lead = css_label("/", {"slash", "num"});
  gtk_widget_set_size_request(st->lead, 30, 30);
  gtk_widget_set_valign(st->lead, GTK_ALIGN_CENTER);
  set_label(st->lead, "Command prefix");
  st->entry = gtk_entry_new();
  gtk_widget_add_css_class(st->entry, "bar-entry");
  gtk_widget_add_css_class(st->entry, "num");
  gtk_widget_set_hexpand(st->entry, TRUE);
  gtk_widget_set_valign(st->entry, GTK_ALIGN_CENTER);
  gtk_editable_set_width_chars(GTK_EDITABLE(st->entry), 16);
  gtk_entry_set_placeholder_text(GTK_ENTRY(st->entry), "Command or ask");
  set_label(st->entry, "Type or speak a command");
  st->badge = css_label("", {"bar-badge"});
  gtk_widget_set_valign(st->badge, GTK_ALIGN_CENTER);
  gtk_widget_set_visible(st->badge, false);
  gtk_box_append(GTK_BOX(st->row), st->lead);
  gtk_box_append(GTK_BOX(st->row), st->entry);
  gtk_box_append(GTK_BOX(st->row), st->badge);
  gtk_box_append(GTK_BOX(st->shape), st->row);

  st->shape_reveal = GTK_WIDGET(g_object_new(MQL_TYPE_CLIP_REVEAL, nullptr));
  set_by_width(MQL_CLIP_REVEAL(st->shape_reveal), true);
  set_child(MQL_CLIP_REVEAL(st->shape_reveal), st->shape);
  gtk_box_append(GTK_BOX(st->column), st->shape_reveal);

  st->dock_button = gtk_button_new();
  g_object_ref_sink(st->dock_button);
  gtk_widget_add_css_class(st->dock_button, "mql");
  gtk_widget_add_css_class(st->dock_button, "slash-square");
  gtk_widget_set_valign(st->dock_button, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(st->dock_button, "Commands and the agent (/)");
  set_label(st->dock_button, "Command bar");
  gtk_accessible_update_property(GTK_ACCESSIBLE(st->dock_button),
                                 GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, "/", -1);
  GtkWidget* glyph = css_label("/", {"slash-square-glyph", "num"});
  gtk_button_set_child(GTK_BUTTON(st->dock_button), glyph);

  State* raw = st.get();
  g_signal_connect(st->entry, "changed", G_CALLBACK(on_changed), raw);
  g_signal_connect(st->entry, "activate", G_CALLBACK(on_activate), raw);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), raw);
  gtk_widget_add_controller(st->entry, keys);
  for (GtkWidget* widget : {st->column, st->dock_button}) {
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "notify::contains-pointer", G_CALLBACK(on_pointer), raw);
    gtk_widget_add_controller(widget, motion);
  }
  g_signal_connect(st->dock_button, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer data) { ui::shell::summon(*static_cast<State*>(data)); }),
                   raw);
  return std::shared_ptr<CommandBar>(new CommandBar(std::move(st)));
}

CommandBar::CommandBar(std::shared_ptr<State> state) : state_(std::move(state)) {}

CommandBar::~CommandBar() {
  State& st = *state_;
  stop_reveal(st);
  cancel_leave_timer(st);
  cancel_rest_timer(st);
  // The widgets may outlive the bar: nothing of theirs calls into it again.
  auto disconnect = [&](GtkWidget* widget) {
    g_signal_handlers_disconnect_by_data(widget, &st);
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
      gpointer controller = g_list_model_get_item(controllers, i);
      g_signal_handlers_disconnect_by_data(controller, &st);
      g_object_unref(controller);
    }
    g_object_unref(controllers);
  };
  for (GtkWidget* widget : {st.entry, st.column, st.dock_button}) disconnect(widget);
  if (st.return_focus) g_object_unref(*st.return_focus);
  g_object_unref(st.dock_button);
  g_object_unref(st.column);
}

GtkWidget* CommandBar::column() const { return state_->column; }
GtkWidget* CommandBar::dock_button() const { return state_->dock_button; }
GtkWidget* CommandBar::entry() const { return state_->entry; }
GtkWidget* CommandBar::badge() const { return state_->badge; }
void CommandBar::summon() { ui::shell::summon(*state_); }
void CommandBar::dismiss() { ui::shell::dismiss(*state_); }
void CommandBar::refresh_line() { ui::shell::refresh_line(*state_); }

void CommandBar::replace_line(const std::string& text) {
  State& st = *state_;
  if (st.previewing) {
    st.previewing = false;
    st.host->end_preview();
  }
  set_text(st, text, false);
  gtk_editable_set_position(GTK_EDITABLE(st.entry), -1);
  ui::shell::refresh_line(st);
}
bool CommandBar::is_open() const { return state_->open; }
double CommandBar::reveal() const { return state_->reveal; }

bool CommandBar::line_empty() const {
  return entry_text(*state_).empty();
}

bool CommandBar::set_width_limit(std::int32_t width) {
  State& st = *state_;
  if (st.width_limit == width) return false;
  st.width_limit = width;
  gtk_widget_set_size_request(st.shape, std::min(kBarWidth, width), -1);
  gtk_widget_queue_resize(st.column);
  return true;
}

std::optional<std::int32_t> CommandBar::width_limit() const {
  return state_->width_limit;
}

void CommandBar::pointer_moved_away() {
  State& st = *state_;
  if (!st.hovered && !st.dock_hovered) st.hover_suppressed = false;
}

void CommandBar::set_pointer_inside(bool over_column, bool inside) {
  (over_column ? state_->hovered : state_->dock_hovered) = inside;
  if (inside) activity(*state_);
  update_hover(*state_);
}

}  // namespace ui::shell
