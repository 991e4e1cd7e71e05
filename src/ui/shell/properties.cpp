#include "ui/shell/properties.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "commands/value.hpp"
#include "ui/number_field/number_field.hpp"
#include "ui/shell/path_icon.hpp"
#include "ui/shell/ui_host.hpp"
#include "ui/shell/weak_signal.hpp"

namespace ui::shell::properties {
namespace {

namespace pm = ::ui::properties;
using Panel = PropertiesPanel;

constexpr std::string_view kRight = "M3.5 2 L6.5 5 L3.5 8";
constexpr std::string_view kDown = "M2 4 L5 7 L8 4";

// The row label every labelled row starts with.
GtkWidget* row_label(std::string_view text) {
  GtkWidget* l = gtk_label_new(std::string(text).c_str());
  gtk_widget_add_css_class(l, "prop-label");
  gtk_widget_set_size_request(l, 92, -1);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

GtkWidget* hbox() {
  GtkWidget* b = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(b, "prop-row");
  return b;
}

void label_control(GtkWidget* w, std::string_view text) {
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 std::string(text).c_str(), -1);
}

bool named(GtkWidget* w) {
  const char* n = gtk_widget_get_name(w);
  return n != nullptr && n[0] != '\0' && std::string_view(n).substr(0, 3) != "Gtk";
}

GtkWidget* first_entry_or_button(GtkWidget* root) {
  // Depth first without recursion: a stack of the children still to visit.
  std::vector<GtkWidget*> stack{root};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (GTK_IS_ENTRY(w) || GTK_IS_BUTTON(w)) return w;
    std::vector<GtkWidget*> kids;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
      kids.push_back(c);
    }
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return nullptr;
}

GtkWidget* target_in(GtkWidget* match) {
  if (gtk_widget_get_focusable(match) != 0) return match;
  for (GtkWidget* c = gtk_widget_get_first_child(match); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
    if (gtk_widget_get_focusable(c) != 0 || GTK_IS_ENTRY(c)) return c;
    if (GtkWidget* found = first_entry_or_button(c)) return found;
  }
  return nullptr;
}

// The name of the focused widget or of its nearest named parent, when the
// focus is under `body`.
std::optional<std::string> focused_name(GtkWidget* body) {
  GtkRoot* root = gtk_widget_get_root(body);
  if (root == nullptr) return std::nullopt;
  GtkWidget* focus = gtk_root_get_focus(root);
  if (focus == nullptr || gtk_widget_is_ancestor(focus, body) == 0) return std::nullopt;
  for (GtkWidget* w = focus; w != nullptr && w != body; w = gtk_widget_get_parent(w)) {
    if (named(w)) return std::string(gtk_widget_get_name(w));
  }
  return std::nullopt;
}

const char* relative_sign(std::uint8_t op) {
  switch (op) {
    case 1: return "+";
    case 2: return "-";
    case 3: return "*";
    case 4: return "/";
    default: return "";
  }
}

}  // namespace

std::string widget_name(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c == '.' || c == ':') c = '_';
  }
  return out;
}

std::string section_id(std::string_view title) {
  gchar* lower = g_utf8_strdown(title.data(), static_cast<gssize>(title.size()));
  std::string out(lower);
  g_free(lower);
  for (char& c : out) {
    if (c == ' ') c = '_';
  }
  return out;
}

bool collapsed_by_default(std::string_view id) { return id == "align" || id == "pathfinder"; }

GtkWidget* focus_by_name(GtkWidget* root, std::string_view name) {
  std::vector<GtkWidget*> stack;
  for (GtkWidget* c = gtk_widget_get_last_child(root); c != nullptr; c = gtk_widget_get_prev_sibling(c)) {
    stack.push_back(c);
  }
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    const char* n = gtk_widget_get_name(w);
    if (n != nullptr && name == n) {
      if (GtkWidget* t = target_in(w)) return t;
    }
    for (GtkWidget* c = gtk_widget_get_last_child(w); c != nullptr; c = gtk_widget_get_prev_sibling(c)) {
      stack.push_back(c);
    }
  }
  return nullptr;
}

std::shared_ptr<Panel> Panel::create(std::shared_ptr<UiHost> host, GtkWidget* slot) {
  std::shared_ptr<Panel> p(new Panel());
  p->host_ = std::move(host);
  p->context_ = gtk_label_new("");
  gtk_widget_add_css_class(p->context_, "panel-ctx");
  gtk_widget_add_css_class(p->context_, "tint");
  gtk_label_set_ellipsize(GTK_LABEL(p->context_), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(p->context_), 0);
  gtk_box_append(GTK_BOX(slot), p->context_);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_widget_set_vexpand(scroller, true);
  gtk_widget_set_focusable(scroller, false);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  p->body_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(p->body_, "prop-body");
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), p->body_);
  gtk_box_append(GTK_BOX(slot), scroller);
  p->rebuild();
  return p;
}

Panel::~PropertiesPanel() {
  if (idle_ != 0) g_source_remove(idle_);
}

void Panel::schedule_rebuild() {
  if (idle_ != 0) return;
  auto* weak = new std::weak_ptr<Panel>(weak_from_this());
  idle_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        if (auto p = static_cast<std::weak_ptr<Panel>*>(data)->lock()) {
          p->idle_ = 0;
          p->rebuild();
        }
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<Panel>*>(data); });
}

void Panel::send(std::string_view key, const pm::PropValue& value, bool rebuild_after) {
  busy_ = true;
  (void)host_->set_property(key, value);  // a key not handled changes nothing
  busy_ = false;
  if (rebuild_after) schedule_rebuild();
}

void Panel::send_on(const std::vector<std::string>& ids, std::string_view key,
                    const pm::PropValue& value) {
  busy_ = true;
  (void)host_->set_property_on(ids, key, value);
  busy_ = false;
  schedule_rebuild();
}

std::vector<std::string> Panel::selected_ids() const { return host_->selected_ids(); }

void Panel::run_action(std::string_view action) { (void)host_->run_action(action); }

void Panel::toggle_section(std::string_view id, bool collapsed) {
  host_->set_section_collapsed(id, collapsed);
  rebuild();
}

void Panel::hold_rebuilds(bool held) {
  held_ = held;
  if (!held && deferred_) {
    deferred_ = false;
    schedule_rebuild();
  }
}

void Panel::rebuild() {
  if (busy_) return;
  if (held_) {
    deferred_ = true;
    return;
  }
  ++rebuilds_;
  const pm::PropsModel model = host_->properties_model();
  gtk_label_set_text(GTK_LABEL(context_), model.title.c_str());
  const std::optional<std::string> focus = focused_name(body_);
  while (GtkWidget* c = gtk_widget_get_first_child(body_)) gtk_box_remove(GTK_BOX(body_), c);
  for (const pm::PropsSection& section : model.sections) {
    if (section.rows.empty()) continue;
    const std::string id = section_id(section.title);
    const bool collapsed = host_->section_collapsed(id).value_or(collapsed_by_default(id));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(box, "prop-section");
    gtk_widget_set_name(box, fmt::format("{}Section", id).c_str());
    gtk_box_append(GTK_BOX(box), section_head(section, id, collapsed));
    if (!collapsed) {
      for (const pm::PropRow& row : section.rows) {
        if (std::holds_alternative<pm::CaptionRow>(row)) continue;
        if (GtkWidget* w = build_row(row)) gtk_box_append(GTK_BOX(box), w);
      }
    }
    gtk_box_append(GTK_BOX(body_), box);
  }
  if (focus) {
    if (GtkWidget* target = focus_by_name(body_, *focus)) gtk_widget_grab_focus(target);
  }
}

GtkWidget* Panel::section_head(const pm::PropsSection& section, std::string_view id,
                               bool collapsed) {
  std::optional<std::string> summary;
  for (const pm::PropRow& r : section.rows) {
    if (const auto* c = std::get_if<pm::CaptionRow>(&r)) {
      summary = c->text;
      break;
    }
  }
  GtkWidget* head = gtk_button_new();
  gtk_widget_add_css_class(head, "mql");
  gtk_widget_add_css_class(head, "prop-head");
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(inner), new_path_icon(collapsed ? kRight : kDown, 10));
  GtkWidget* title = gtk_label_new(section.title.c_str());
  gtk_widget_add_css_class(title, "caps");
  gtk_box_append(GTK_BOX(inner), title);
  if (collapsed && summary) {
    GtkWidget* sum = gtk_label_new(summary->c_str());
    gtk_widget_add_css_class(sum, "prop-sum");
    gtk_widget_add_css_class(sum, "num");
    gtk_widget_set_hexpand(sum, true);
    gtk_label_set_xalign(GTK_LABEL(sum), 1.0f);
    gtk_label_set_ellipsize(GTK_LABEL(sum), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(inner), sum);
  }
  gtk_button_set_child(GTK_BUTTON(head), inner);
  gchar* lower = g_utf8_strdown(section.title.c_str(), -1);
  std::string accessible(lower);
  g_free(lower);
  if (!accessible.empty()) accessible[0] = static_cast<char>(g_ascii_toupper(accessible[0]));
  gtk_accessible_update_property(GTK_ACCESSIBLE(head), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 accessible.c_str(), -1);
  gtk_accessible_update_state(GTK_ACCESSIBLE(head), GTK_ACCESSIBLE_STATE_EXPANDED, !collapsed, -1);
  if (collapsed && summary) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(head), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   summary->c_str(), -1);
  }
  struct Toggle {
    std::weak_ptr<Panel> panel;
    std::string id;
    bool collapsed;
  };
  g_signal_connect_data(
      head, "clicked",
      G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* t = static_cast<Toggle*>(data);
        if (auto p = t->panel.lock()) p->toggle_section(t->id, !t->collapsed);
      }),
      new Toggle{weak_from_this(), std::string(id), collapsed},
      [](gpointer data, GClosure*) { delete static_cast<Toggle*>(data); }, GConnectFlags{});
  return head;
}

namespace {

// What a row's signal handler holds: the panel, weakly, and the row's key.
struct Hold {
  std::weak_ptr<Panel> panel;
  std::string key;
  std::string extra;
  std::uint64_t index = 0;
};

template <class F>
void on(gpointer instance, const char* signal, F handler, Hold hold) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(+handler), new Hold(std::move(hold)),
      [](gpointer data, GClosure*) { delete static_cast<Hold*>(data); }, GConnectFlags{});
}

Hold& hold_of(gpointer data) { return *static_cast<Hold*>(data); }

GtkWidget* choice_widget(const std::vector<std::string>& options, std::uint32_t selected) {
  std::vector<const char*> texts;
  for (const std::string& o : options) texts.push_back(o.c_str());
  texts.push_back(nullptr);
  GtkWidget* dd = gtk_drop_down_new_from_strings(texts.data());
  if (selected < options.size()) gtk_drop_down_set_selected(GTK_DROP_DOWN(dd), selected);
  gtk_widget_set_hexpand(dd, true);
  return dd;
}

std::string colour_text(const pm::PaintLayerItem& item) {
  if (!item.hex) return "None";
  return fmt::format("#{} \u00b7 {}%", *item.hex, commands::value::format_number(item.opacity));
}

}  // namespace

GtkWidget* Panel::build_row(const pm::PropRow& row) {
  const std::weak_ptr<Panel> weak = weak_from_this();
  return std::visit(
      [&](const auto& r) -> GtkWidget* {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, pm::NumbersRow>) {
          GtkWidget* box = hbox();
          for (const pm::PropNumber& f : r.fields) {
            auto field = number_field::NumberField::create(f.label, f.unit, f.name, true);
            if (f.value) {
              field->set_value(*f.value);
            } else {
              field->set_mixed();
            }
            auto& h = field->handlers();
            const std::string key = f.key;
            // A drag sends one edit when it ends: the sum of its steps, on
            // the objects it began on.
            struct Scrub {
              double total = 0.0;
              std::vector<std::string> ids;
            };
            auto scrub = std::make_shared<std::optional<Scrub>>();
            std::weak_ptr<number_field::NumberField> wf = field;
            h.on_change = [weak, key](double v) {
              if (auto p = weak.lock()) p->send(key, pm::NumberValue{v});
            };
            h.on_relative = [weak, key](std::uint8_t op, double operand) {
              if (auto p = weak.lock()) {
                p->send(key, pm::TextValue{fmt::format("{}{}", relative_sign(op),
                                                       commands::value::format_exact(operand))});
              }
            };
            h.on_scrub = [weak, key, scrub, wf](bool on) {
              auto p = weak.lock();
              if (on) {
                *scrub = Scrub{0.0, p ? p->selected_ids() : std::vector<std::string>{}};
                return;
              }
              const std::optional<Scrub> done = std::exchange(*scrub, std::nullopt);
              auto f = wf.lock();
              if (!p || !f || !done || done->total == 0.0) return;
              if (f->mixed()) {
                p->send_on(done->ids, key + ".step", pm::NumberValue{done->total});
              } else {
                p->send_on(done->ids, key, pm::NumberValue{f->value() + done->total});
              }
            };
            h.on_step = [weak, key, scrub, wf](double step) {
              auto p = weak.lock();
              auto f = wf.lock();
              if (!p || !f) return;
              if (*scrub) {
                (*scrub)->total += step;
                if (!f->mixed()) {
                  gtk_editable_set_text(
                      GTK_EDITABLE(f->entry()),
                      number_field::format_field_number(f->value() + (*scrub)->total).c_str());
                }
                return;
              }
              if (f->mixed()) {
                p->send(key + ".step", pm::NumberValue{step});
              } else {
                p->send(key, pm::NumberValue{f->value() + step});
              }
            };
            // Leaving the entry commits what was typed, not what was shown.
            GtkEventController* focus = gtk_event_controller_focus_new();
            g_signal_connect_data(
                focus, "leave",
                G_CALLBACK(+[](GtkEventControllerFocus*, gpointer data) {
                  auto* w = static_cast<std::weak_ptr<number_field::NumberField>*>(data);
                  auto f = w->lock();
                  if (!f) return;
                  const std::string now = gtk_editable_get_text(GTK_EDITABLE(f->entry()));
                  const std::string shown =
                      f->mixed() ? std::string() : number_field::format_field_number(f->value());
                  if (now != shown) f->commit();
                }),
                new std::weak_ptr<number_field::NumberField>(field),
                [](gpointer data, GClosure*) {
                  delete static_cast<std::weak_ptr<number_field::NumberField>*>(data);
                },
                GConnectFlags{});
            gtk_widget_add_controller(field->entry(), focus);
            gtk_box_append(GTK_BOX(box), field->row());
          }
          return box;
        } else if constexpr (std::is_same_v<R, pm::TextFieldRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          GtkWidget* entry = gtk_entry_new();
          gtk_widget_set_hexpand(entry, true);
          gtk_widget_set_name(entry, widget_name(r.key).c_str());
          gtk_editable_set_text(GTK_EDITABLE(entry), r.value.c_str());
          label_control(entry, r.label);
          on(entry, "activate",
             [](GtkEntry* e, gpointer data) {
               Hold& h = hold_of(data);
               if (auto p = h.panel.lock()) {
                 p->send(h.key, pm::TextValue{gtk_editable_get_text(GTK_EDITABLE(e))});
               }
             },
             Hold{weak, r.key, r.value, 0});
          GtkEventController* focus = gtk_event_controller_focus_new();
          on(focus, "leave",
             [](GtkEventControllerFocus* c, gpointer data) {
               Hold& h = hold_of(data);
               GtkWidget* e = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
               const std::string now = gtk_editable_get_text(GTK_EDITABLE(e));
               if (now == h.extra) return;
               if (auto p = h.panel.lock()) p->send(h.key, pm::TextValue{now});
             },
             Hold{weak, r.key, r.value, 0});
          gtk_widget_add_controller(entry, focus);
          gtk_box_append(GTK_BOX(box), entry);
          return box;
        } else if constexpr (std::is_same_v<R, pm::SliderRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, r.min, r.max, 1.0);
          gtk_scale_set_draw_value(GTK_SCALE(scale), false);
          gtk_range_set_value(GTK_RANGE(scale), r.value);
          gtk_widget_set_hexpand(scale, true);
          gtk_widget_set_name(scale, widget_name(r.key).c_str());
          label_control(scale, r.label);
          GtkWidget* shown = gtk_label_new(
              fmt::format("{}{}", commands::value::format_number(r.value), r.unit).c_str());
          gtk_widget_add_css_class(shown, "num");
          g_object_set_data(G_OBJECT(scale), "mql-shown", shown);
          // Held by the pointer, the slider only shows its value: the
          // release sends it once, and no rebuild takes the slider away
          // under the pointer. Keys send each step.
          on(scale, "value-changed",
             [](GtkRange* range, gpointer data) {
               Hold& h = hold_of(data);
               const double v = gtk_range_get_value(range);
               auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(range), "mql-shown"));
               gtk_label_set_text(GTK_LABEL(label),
                                  fmt::format("{}{}", commands::value::format_number(v), h.extra).c_str());
               const auto* state = static_cast<Hold*>(g_object_get_data(G_OBJECT(range), "mql-press"));
               if (state != nullptr && state->index != 0) return;  // the release sends
               if (auto p = h.panel.lock()) p->send(h.key, pm::NumberValue{v}, false);
             },
             Hold{weak, r.key, r.unit, 0});
          // Sees the button without taking it from the slider's own drag.
          GtkEventController* buttons = gtk_event_controller_legacy_new();
          auto* pressed = new Hold{weak, r.key, {}, 0};
          g_object_set_data_full(G_OBJECT(scale), "mql-press", pressed,
                                 [](gpointer d) { delete static_cast<Hold*>(d); });
          on(buttons, "event",
             [](GtkEventControllerLegacy* c, GdkEvent* event, gpointer) -> gboolean {
               const GdkEventType type = gdk_event_get_event_type(event);
               if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return false;
               GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
               auto* state = static_cast<Hold*>(g_object_get_data(G_OBJECT(w), "mql-press"));
               auto p = state->panel.lock();
               if (!p) return false;
               if (type == GDK_BUTTON_PRESS) {
                 state->index = 1;
                 p->hold_rebuilds(true);
               } else if (state->index != 0) {
                 state->index = 0;
                 p->hold_rebuilds(false);
                 p->send(state->key, pm::NumberValue{gtk_range_get_value(GTK_RANGE(w))});
               }
               return false;
             },
             Hold{weak, r.key, {}, 0});
          gtk_widget_add_controller(scale, buttons);
          gtk_box_append(GTK_BOX(box), scale);
          gtk_box_append(GTK_BOX(box), shown);
          return box;
        } else if constexpr (std::is_same_v<R, pm::ChoiceRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          GtkWidget* dd = choice_widget(r.options, r.selected);
          gtk_widget_set_name(dd, widget_name(r.key).c_str());
          label_control(dd, r.label);
          on(dd, "notify::selected",
             [](GtkDropDown* d, GParamSpec*, gpointer data) {
               Hold& h = hold_of(data);
               if (auto p = h.panel.lock()) p->send(h.key, pm::IndexValue{gtk_drop_down_get_selected(d)});
             },
             Hold{weak, r.key, {}, 0});
          gtk_box_append(GTK_BOX(box), dd);
          return box;
        } else if constexpr (std::is_same_v<R, pm::SegmentedRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
          gtk_widget_add_css_class(linked, "linked");
          GtkWidget* group = nullptr;
          for (std::size_t i = 0; i < r.options.size(); ++i) {
            GtkWidget* b = gtk_toggle_button_new_with_label(r.options[i].c_str());
            if (group != nullptr) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(group));
            group = group != nullptr ? group : b;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), i == r.selected);
            on(b, "clicked",
               [](GtkButton*, gpointer data) {
                 Hold& h = hold_of(data);
                 if (auto p = h.panel.lock()) p->send(h.key, pm::IndexValue{h.index});
               },
               Hold{weak, r.key, {}, i});
            gtk_box_append(GTK_BOX(linked), b);
          }
          gtk_box_append(GTK_BOX(box), linked);
          return box;
        } else if constexpr (std::is_same_v<R, pm::ToggleRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          GtkWidget* sw = gtk_switch_new();
          gtk_switch_set_active(GTK_SWITCH(sw), r.on);
          gtk_widget_set_name(sw, widget_name(r.key).c_str());
          gtk_widget_set_halign(sw, GTK_ALIGN_END);
          gtk_widget_set_hexpand(sw, true);
          label_control(sw, r.label);
          on(sw, "notify::active",
             [](GtkSwitch* s, GParamSpec*, gpointer data) {
               Hold& h = hold_of(data);
               if (auto p = h.panel.lock()) p->send(h.key, pm::BoolValue{gtk_switch_get_active(s) != 0});
             },
             Hold{weak, r.key, {}, 0});
          gtk_box_append(GTK_BOX(box), sw);
          return box;
        } else if constexpr (std::is_same_v<R, pm::InfoRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          GtkWidget* v = gtk_label_new(r.value.c_str());
          gtk_label_set_selectable(GTK_LABEL(v), true);
          gtk_label_set_ellipsize(GTK_LABEL(v), PANGO_ELLIPSIZE_MIDDLE);
          gtk_label_set_xalign(GTK_LABEL(v), 0);
          gtk_widget_set_hexpand(v, true);
          gtk_box_append(GTK_BOX(box), v);
          return box;
        } else if constexpr (std::is_same_v<R, pm::ButtonsRow>) {
          GtkWidget* box = hbox();
          for (const pm::ChoiceItem& item : r.buttons) {
            GtkWidget* b = item.toggle ? icon_toggle_button(item.icon, item.label.c_str())
                                       : icon_button(item.icon, 14, item.label.c_str());
            gtk_widget_set_name(b, widget_name(item.id).c_str());
            gtk_widget_set_tooltip_text(b, item.hint.c_str());
            gtk_widget_set_sensitive(b, !item.disabled);
            if (item.toggle) {
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), item.on);
              on(b, "toggled",
                 [](GtkToggleButton* t, gpointer data) {
                   Hold& h = hold_of(data);
                   if (auto p = h.panel.lock()) {
                     p->send(h.key, pm::BoolValue{gtk_toggle_button_get_active(t) != 0});
                   }
                 },
                 Hold{weak, item.id, {}, 0});
            } else {
              on(b, "clicked",
                 [](GtkButton*, gpointer data) {
                   Hold& h = hold_of(data);
                   if (auto p = h.panel.lock()) p->send(h.key, pm::BoolValue{true});
                 },
                 Hold{weak, item.id, {}, 0});
            }
            gtk_box_append(GTK_BOX(box), b);
          }
          return box;
        } else if constexpr (std::is_same_v<R, pm::GridRow>) {
          GtkWidget* grid = gtk_grid_new();
          gtk_widget_set_name(grid, widget_name(r.key).c_str());
          gtk_widget_add_css_class(grid, "prop-grid");
          for (std::uint64_t i = 0; i < 9; ++i) {
            GtkWidget* dot = gtk_toggle_button_new();
            gtk_widget_add_css_class(dot, "dot");
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dot), i == r.index);
            label_control(dot, fmt::format("Reference point {}", i + 1));
            on(dot, "clicked",
               [](GtkButton*, gpointer data) {
                 Hold& h = hold_of(data);
                 if (auto p = h.panel.lock()) p->send(h.key, pm::IndexValue{h.index});
               },
               Hold{weak, r.key, {}, i});
            gtk_grid_attach(GTK_GRID(grid), dot, static_cast<int>(i % 3), static_cast<int>(i / 3), 1, 1);
          }
          return grid;
        } else if constexpr (std::is_same_v<R, pm::SwatchesRow>) {
          GtkWidget* flow = gtk_flow_box_new();
          gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(flow), GTK_SELECTION_NONE);
          for (const pm::ColourSwatch& sw : r.swatches) {
            GtkWidget* b = gtk_button_new_with_label(fmt::format("#{}", sw.hex).c_str());
            gtk_widget_add_css_class(b, "swatch");
            label_control(b, fmt::format("{} #{}", sw.word, sw.hex));
            on(b, "clicked",
               [](GtkButton*, gpointer data) {
                 Hold& h = hold_of(data);
                 if (auto p = h.panel.lock()) p->send(h.key, pm::BoolValue{true});
               },
               Hold{weak, sw.key, {}, 0});
            gtk_flow_box_append(GTK_FLOW_BOX(flow), b);
          }
          return flow;
        } else if constexpr (std::is_same_v<R, pm::PaintRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.item.key_prefix));
          gtk_box_append(GTK_BOX(box), gtk_label_new(colour_text(r.item).c_str()));
          return box;
        } else if constexpr (std::is_same_v<R, pm::TokenChipRow>) {
          GtkWidget* chip = gtk_label_new(fmt::format("{} \u00b7 #{}", r.token, r.hex).c_str());
          gtk_widget_add_css_class(chip, "token-chip");
          gtk_label_set_xalign(GTK_LABEL(chip), 0);
          return chip;
        } else if constexpr (std::is_same_v<R, pm::LinkRow>) {
          GtkWidget* b = gtk_button_new_with_label(r.label.c_str());
          gtk_widget_add_css_class(b, "link");
          on(b, "clicked",
             [](GtkButton*, gpointer data) {
               Hold& h = hold_of(data);
               if (auto p = h.panel.lock()) p->run_action(h.key);
             },
             Hold{weak, r.action, {}, 0});
          return b;
        } else if constexpr (std::is_same_v<R, pm::ColourRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          gtk_box_append(GTK_BOX(box), gtk_label_new(fmt::format("#{}", r.hex).c_str()));
          GtkWidget* note = gtk_label_new(r.note.c_str());
          gtk_widget_add_css_class(note, "dim-label");
          gtk_box_append(GTK_BOX(box), note);
          return box;
        } else if constexpr (std::is_same_v<R, pm::ColourPairRow>) {
          GtkWidget* box = hbox();
          for (const pm::ColourField* f : {&r.first, &r.second}) {
            gtk_box_append(GTK_BOX(box), row_label(f->label));
            gtk_box_append(GTK_BOX(box), gtk_label_new(fmt::format("#{}", f->hex).c_str()));
          }
          return box;
        } else if constexpr (std::is_same_v<R, pm::FontFamilyRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label("Font"));
          std::vector<std::string> options = r.recent;
          std::uint32_t selected = GTK_INVALID_LIST_POSITION;
          if (r.family) {
            auto it = std::find(options.begin(), options.end(), *r.family);
            if (it == options.end()) it = options.insert(options.begin(), *r.family);
            selected = static_cast<std::uint32_t>(it - options.begin());
          }
          GtkWidget* dd = choice_widget(options, selected);
          gtk_widget_set_name(dd, widget_name(r.key).c_str());
          if (selected == GTK_INVALID_LIST_POSITION) {
            gtk_drop_down_set_selected(GTK_DROP_DOWN(dd), GTK_INVALID_LIST_POSITION);
          }
          on(dd, "notify::selected",
             [](GtkDropDown* d, GParamSpec*, gpointer data) {
               Hold& h = hold_of(data);
               auto* item = gtk_drop_down_get_selected_item(d);
               if (item == nullptr) return;
               const char* family = gtk_string_object_get_string(GTK_STRING_OBJECT(item));
               if (auto p = h.panel.lock()) p->send(h.key, pm::TextValue{family});
             },
             Hold{weak, r.key, {}, 0});
          gtk_box_append(GTK_BOX(box), dd);
          return box;
        } else if constexpr (std::is_same_v<R, pm::DropDownRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          std::vector<std::string> labels;
          std::uint32_t selected = GTK_INVALID_LIST_POSITION;
          for (std::size_t i = 0; i < r.options.size(); ++i) {
            labels.push_back(r.options[i].label);
            if (r.options[i].on) selected = static_cast<std::uint32_t>(i);
          }
          GtkWidget* dd = choice_widget(labels, selected);
          if (selected == GTK_INVALID_LIST_POSITION) {
            gtk_drop_down_set_selected(GTK_DROP_DOWN(dd), GTK_INVALID_LIST_POSITION);
          }
          gtk_widget_set_name(dd, r.name.empty() ? widget_name(r.key).c_str() : r.name.c_str());
          label_control(dd, r.label);
          // The entries' ids, in the list's order.
          std::string ids;
          for (const pm::ChoiceItem& o : r.options) ids += o.id + '\n';
          on(dd, "notify::selected",
             [](GtkDropDown* d, GParamSpec*, gpointer data) {
               Hold& h = hold_of(data);
               const guint at = gtk_drop_down_get_selected(d);
               std::string_view rest = h.extra;
               for (guint i = 0; i < at && !rest.empty(); ++i) rest.remove_prefix(rest.find('\n') + 1);
               if (rest.empty()) return;
               const std::string id(rest.substr(0, rest.find('\n')));
               if (auto p = h.panel.lock()) p->send(h.key, pm::TextValue{id});
             },
             Hold{weak, r.key, std::move(ids), 0});
          gtk_box_append(GTK_BOX(box), dd);
          return box;
        } else if constexpr (std::is_same_v<R, pm::CaseRow>) {
          GtkWidget* box = hbox();
          gtk_box_append(GTK_BOX(box), row_label(r.label));
          for (std::size_t i = 0; i < r.options.size(); ++i) {
            GtkWidget* b = gtk_toggle_button_new_with_label(r.options[i].first.c_str());
            gtk_widget_set_tooltip_text(b, r.options[i].second.c_str());
            label_control(b, r.options[i].second);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), r.selected && *r.selected == i);
            on(b, "clicked",
               [](GtkButton*, gpointer data) {
                 Hold& h = hold_of(data);
                 if (auto p = h.panel.lock()) p->send(h.key, pm::IndexValue{h.index});
               },
               Hold{weak, r.key, {}, i});
            gtk_box_append(GTK_BOX(box), b);
          }
          return box;
        } else {
          static_assert(std::is_same_v<R, pm::CaptionRow>);
          GtkWidget* l = gtk_label_new(r.text.c_str());
          gtk_widget_add_css_class(l, "dim-label");
          return l;
        }
      },
      row);
}

}  // namespace ui::shell::properties
