#pragma once

// The layers panel in the shell's left slot: the page's objects as an
// indented tree, top-most first, with the name search and the kind chips,
// the selection mirrored both ways, rename, hide, lock and a new layer.
// It owns no document data: its rows are the host's layer model, refilled
// in place, and every action goes through the host. GTK main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/app_state/layer_object.hpp"
#include "ui/gobject.hpp"
#include "ui/shell/layers_filter.hpp"
#include "ui/shell/ui_host.hpp"

namespace ui::shell {

class LayersPanel;

// One row widget, reused by the list for whatever object it is bound to.
struct LayerRow {
  GtkWidget* root = nullptr;
  GtkWidget* grip = nullptr;  // where a drag starts
  GtkWidget* indent = nullptr;
  GtkWidget* chevron = nullptr;
  GtkWidget* kind_icon = nullptr;
  GtkWidget* name_label = nullptr;
  GtkWidget* rename_entry = nullptr;
  GtkWidget* tag_label = nullptr;
  GtkWidget* lock_button = nullptr;
  GtkWidget* lock_icon = nullptr;
  GtkWidget* eye_button = nullptr;
  GtkWidget* eye_icon = nullptr;
  GtkListItem* item = nullptr;
  gobject::Ref<GtkTreeListRow> tree_row;
  gobject::Ref<MqlLayerObject> object;
  std::vector<std::pair<gpointer, gulong>> handlers;
  std::weak_ptr<LayersPanel> panel;

  // The bound object's id; empty while unbound.
  [[nodiscard]] std::string id() const;
  // Shows the name entry (not for a fixed row).
  void start_rename();
  // Hides it; `commit` asks the host to rename to what was typed.
  void end_rename(bool commit);
  void unbind();
};

// What the list's filter function reads: shared with the filter, which may
// outlive the panel's last handler by a moment.
struct LayersFilterState {
  layers::LayerFilter filter;
  layers::MatchFlags flags;
  std::uint8_t modes = 15;
  std::uint8_t owner = 0;  // the owner chip: 0 All, 1 Mine, 2 the agent's
  bool flags_valid = false;  // computed for the filter and modes in force
};

class LayersPanel : public std::enable_shared_from_this<LayersPanel> {
 public:
  [[nodiscard]] static std::shared_ptr<LayersPanel> create(std::shared_ptr<UiHost> host);
  ~LayersPanel();

  // Placed in the shell's left slot.
  [[nodiscard]] GtkWidget* root() const { return root_; }

  // Rebuilds the tree, filter and selection models over the host's rows.
  void rebuild_model();
  // Mirrors the host's selection into the list and marks the target layer
  // while nothing is selected.
  void sync_selection();
  // A new search text (none keeps it) and kind chip (255 keeps it).
  void set_filter(std::optional<std::string> text, std::uint8_t kind);
  void clear_filters();
  // After an edit or a page switch: the match flags follow the rows.
  void document_changed();
  // After the working mode changed: "+ Layer" only in Draw.
  void mode_changed();
  // Shows or hides one mode's rows (0 Draw .. 3 Optimize); tells the host.
  // The last shown mode stays.
  void set_mode_shown(std::uint8_t mode, bool shown);
  // Keeps every row (0), the person's (1) or the agent's (2); never dims,
  // summarises or blocks a drop.
  void set_owner(std::uint8_t owner);
  [[nodiscard]] std::uint8_t modes_shown() const { return state_->modes; }
  // "Show layers of these modes": a row per mode and "Show all modes",
  // built for the modes shown now; it stays open while rows are clicked.
  [[nodiscard]] GtkWidget* mode_popover();

  // A press on a row: plain, Ctrl toggles, Shift extends from the anchor.
  void row_click(const std::string& id, bool ctrl, bool shift);
  // A click on the list below the last row.
  void empty_click();
  // What a right click on a row opens: told the pointer in the row's
  // coordinates, the row's id and the row widget.
  using RowMenu = std::function<void(double, double, const std::string&, GtkWidget*)>;
  void set_row_menu(RowMenu menu) { row_menu_ = std::move(menu); }
  // Whether a menu handler took the right click.
  bool row_menu(double x, double y, const std::string& id, GtkWidget* row);

  // What a drag from this row carries: this panel's token, then the ids of
  // the selected rows when the row is one of them, else the row's alone.
  // None for a fixed row or while a search or kind chip filters.
  [[nodiscard]] std::optional<std::string> drag_payload(const LayerRow& row);
  // Dragged text dropped on a row (none: below the last row), `fraction`
  // of the way down it. Refused, with nothing asked of the host, while a
  // search or kind chip filters and for another panel's drag.
  bool drop(std::string_view payload, const std::optional<std::string>& target, double fraction);
  // The drop at a point of the list view.
  bool drop_at(std::string_view payload, double x, double y);
  [[nodiscard]] const std::string& token() const { return token_; }
  // A key on the list; whether it was consumed.
  bool list_key(guint keyval, GdkModifierType mods);

  // The row's id at a position of the shown (filtered) list.
  [[nodiscard]] std::optional<std::string> row_id_at(guint position) const;
  [[nodiscard]] guint shown_rows() const;
  [[nodiscard]] const layers::LayerFilter& filter() const { return state_->filter; }
  [[nodiscard]] const std::optional<std::string>& anchor() const { return anchor_; }
  // The row widget bound to an object, none while it is scrolled away.
  [[nodiscard]] std::shared_ptr<LayerRow> bound_row(std::string_view id) const;
  [[nodiscard]] std::size_t bound_rows() const;

  // Widgets tests and the shell reach.
  GtkWidget* search_entry = nullptr;
  GtkWidget* summary_label = nullptr;
  GtkWidget* empty_box = nullptr;
  GtkWidget* clear_button = nullptr;
  GtkWidget* list_view = nullptr;
  GtkWidget* add_layer_button = nullptr;  // "+ Layer", Draw only
  GtkWidget* mode_button = nullptr;       // opens the mode popover
  GtkWidget* new_layer_button = nullptr;  // the footer's "+"
  std::vector<GtkWidget*> kind_chips;
  std::vector<GtkWidget*> owner_chips;  // All, Mine, the agent's

  // Used by the row widgets.
  std::shared_ptr<UiHost> host;
  void refresh_row(LayerRow& row);
  void register_row(GtkListItem* item, std::shared_ptr<LayerRow> row);
  void forget_row(GtkListItem* item);

 private:
  explicit LayersPanel(std::shared_ptr<UiHost> host);
  void build();
  void recompute_flags();
  void update_mode_button();
  void update_summary();
  void refresh_rows();
  [[nodiscard]] std::vector<std::string> shown_ids() const;

  GtkWidget* root_ = nullptr;
  std::shared_ptr<LayersFilterState> state_ = std::make_shared<LayersFilterState>();
  GtkCustomFilter* custom_filter_ = nullptr;  // held by the filter model
  GtkSelectionModel* selection_ = nullptr;    // held by the list view
  std::optional<std::string> anchor_;
  RowMenu row_menu_;
  std::string token_;  // marks drags that started in this panel
  std::unordered_map<GtkListItem*, std::shared_ptr<LayerRow>> rows_;
  gulong items_changed_ = 0;
  GListModel* watched_ = nullptr;
};

}  // namespace ui::shell
