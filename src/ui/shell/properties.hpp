#pragma once

// The Properties panel in the shell's right slot: the model the window
// builds for the selection drawn as collapsible sections of rows, rebuilt
// from scratch after each change with the keyboard focus kept on the
// widget of the same name. Edits go back to the window as key and value.
// GTK main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/props/props_model.hpp"

namespace ui::shell {

class UiHost;

namespace properties {

// A key as a widget name: "." and ":" become "_".
[[nodiscard]] std::string widget_name(std::string_view key);
// A section title as an id: lower case, spaces as "_" ("SELECTION COLORS"
// gives "selection_colors").
[[nodiscard]] std::string section_id(std::string_view title);
// Whether a section starts collapsed before the person ever opened it.
[[nodiscard]] bool collapsed_by_default(std::string_view id);
// The widget under `root` to give the focus back to for `name`: the named
// widget when it can take the focus, else its first focusable child, else
// the first entry or button below it; null when there is none.
[[nodiscard]] GtkWidget* focus_by_name(GtkWidget* root, std::string_view name);

class PropertiesPanel : public std::enable_shared_from_this<PropertiesPanel> {
 public:
  // Fills `slot` (the side panel's body) once.
  [[nodiscard]] static std::shared_ptr<PropertiesPanel> create(std::shared_ptr<UiHost> host,
                                                               GtkWidget* slot);
  ~PropertiesPanel();
  PropertiesPanel(const PropertiesPanel&) = delete;
  PropertiesPanel& operator=(const PropertiesPanel&) = delete;

  // Replaces the rows with those of a fresh model; nothing while an edit
  // of the panel runs (it schedules its own).
  void rebuild();
  // One rebuild at the default idle priority; calls before it runs share it.
  void schedule_rebuild();
  [[nodiscard]] bool rebuild_pending() const { return idle_ != 0; }
  // Sends one edit; the panel rebuilds afterwards from an idle unless
  // `rebuild_after` is false.
  void send(std::string_view key, const ::ui::properties::PropValue& value, bool rebuild_after = true);
  // The same on the objects of `ids` rather than on the selection.
  void send_on(const std::vector<std::string>& ids, std::string_view key,
               const ::ui::properties::PropValue& value);
  [[nodiscard]] std::vector<std::string> selected_ids() const;
  void run_action(std::string_view action);
  // While a control is held by the pointer, rebuilds wait for its release.
  void hold_rebuilds(bool held);
  // Opens or closes a section and rebuilds at once.
  void toggle_section(std::string_view id, bool collapsed);

  [[nodiscard]] GtkWidget* body() const { return body_; }
  [[nodiscard]] GtkWidget* context() const { return context_; }
  [[nodiscard]] std::uint64_t rebuilds() const { return rebuilds_; }

 private:
  PropertiesPanel() = default;
  GtkWidget* build_row(const ::ui::properties::PropRow& row);
  GtkWidget* section_head(const ::ui::properties::PropsSection& section, std::string_view id, bool collapsed);

  std::shared_ptr<UiHost> host_;
  GtkWidget* context_ = nullptr;
  GtkWidget* body_ = nullptr;
  bool busy_ = false;
  bool held_ = false;
  bool deferred_ = false;
  guint idle_ = 0;
  std::uint64_t rebuilds_ = 0;
};

}  // namespace properties
}  // namespace ui::shell
