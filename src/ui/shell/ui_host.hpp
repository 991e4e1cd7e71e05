#pragma once

// The window facade as the chrome sees it: every read and request of the
// window's widgets goes through one `UiHost`, which the application
// implements over the document session. GTK main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/frame.hpp"
#include "ui/chrome/words.hpp"
#include "ui/props/props_model.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GListModel GListModel;

namespace ui::shell {

// What an action answers: the notice shown, and 1 when it did what was
// asked (0: refused, the text says why).
struct ActionOutcome {
  std::string text;
  std::uint8_t success = 0;
  friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};

// The widgets panels may float in instead of opening windows of their own.
// The facade holds none of them: the window owns them.
struct ChromeParts {
  std::vector<GtkWidget*> panels;
  GtkWidget* chrome = nullptr;
  GtkWidget* anchor = nullptr;
};

// (Not "KeyPress": Xlib defines that name.)
// A key as the window hands it to the application: the GDK name (empty
// when GDK has none), the character it types (0 for none) and the
// modifiers held.
struct KeyInput {
  std::string name;
  std::uint32_t keyval = 0;
  char32_t character = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

// A tool's variants in a mode, in menu order, and the one in use.
struct DrawOptions {
  std::vector<std::string> names;
  std::size_t chosen = 0;
};

// One byte per kind of change, told to every listener of the window.
using ChangeKind = std::uint8_t;

class UiHost {
 public:
  virtual ~UiHost() = default;

  [[nodiscard]] virtual std::string document_title() = 0;
  virtual void attach_chrome_parts(ChromeParts parts) = 0;
  [[nodiscard]] virtual bool is_document_locked() = 0;
  [[nodiscard]] virtual bool has_unsaved_changes() = 0;
  [[nodiscard]] virtual ::commands::AppMode mode() = 0;
  virtual void set_mode(::commands::AppMode mode) = 0;
  // The dock's tools of a mode, in dock order.
  [[nodiscard]] virtual std::vector<chrome::ToolEntry> mode_tools(::commands::AppMode mode) = 0;
  [[nodiscard]] virtual std::string current_tool(::commands::AppMode mode) = 0;
  virtual void set_tool(::commands::AppMode mode, std::string_view name) = 0;
  virtual ActionOutcome run_action(std::string_view id) = 0;
  // The newest note as one line with the notes counter, which tells a new
  // note from the one already shown.
  [[nodiscard]] virtual std::optional<std::pair<std::string, std::uint64_t>> status_note() = 0;
  virtual void subscribe(std::function<void(ChangeKind)> listener) = 0;
  virtual void notify() = 0;
  // The titles of the mode's menus, in menu-row order.
  [[nodiscard]] virtual std::vector<std::string> menu_bar(::commands::AppMode mode) = 0;
  // The rows of the mode's menu of that title (none for a menu the mode
  // lacks): separators between its sections, shortcuts as hints.
  [[nodiscard]] virtual std::vector<chrome::ChoiceItem> menu_items(::commands::AppMode mode,
                                                                   std::string_view title) = 0;
  // The project menu's rows; the lock row reads "Unlock Document", on,
  // while the document is locked.
  [[nodiscard]] virtual std::vector<chrome::ChoiceItem> project_menu_items() = 0;
  // Trimmed; a blank name changes nothing.
  virtual void rename_document(std::string_view name) = 0;
  // Whether the user dismissed the explaining notice of that name, in this
  // run or an earlier one.
  [[nodiscard]] virtual bool onboarding_seen(std::string_view name) = 0;
  virtual void mark_onboarding_seen(std::string_view name) = 0;
  // The ruler units at a point of the canvas widget; none off the rulers.
  [[nodiscard]] virtual std::vector<chrome::ChoiceItem> ruler_menu_items(double x, double y) = 0;
  // The "More actions" rows for the objects under a right click (uuid
  // texts, topmost first): the click selects what the menu acts on first
  // (the selection when the topmost is in it, else that object alone, none
  // over empty canvas).
  [[nodiscard]] virtual std::vector<chrome::ChoiceItem> context_menu_items(
      const std::vector<std::string>& hits) = 0;
  [[nodiscard]] virtual std::vector<std::string> selected_ids() = 0;
  virtual void select_ids(const std::vector<std::string>& ids) = 0;
  [[nodiscard]] virtual std::optional<std::string> first_selected_id() = 0;
  [[nodiscard]] virtual bool coop_on() = 0;
  virtual void set_coop(bool on) = 0;
  // The variants a long press on a dock tool offers (the brush's Fill and
  // Stroke in Draw); none for a tool without any in that mode.
  [[nodiscard]] virtual std::optional<DrawOptions> draw_menu_options(::commands::AppMode mode,
                                                                     std::string_view tool) = 0;
  // Uses the variant at `index`; false when there is no such variant or
  // the document refused the change.
  virtual bool choose_draw_option(::commands::AppMode mode, std::string_view tool,
                                  std::size_t index) = 0;
  // What the Properties panel shows for the selection, built afresh.
  [[nodiscard]] virtual ::ui::properties::PropsModel properties_model() = 0;
  // One edit of the Properties panel; whether its key was handled.
  virtual bool set_property(std::string_view key, const ::ui::properties::PropValue& value) = 0;
  // The same edit on the objects of these ids (`selected_ids`' form), for
  // a drag that ends after the selection moved on.
  virtual bool set_property_on(const std::vector<std::string>& ids, std::string_view key,
                               const ::ui::properties::PropValue& value) = 0;
  // A Properties section's remembered collapse ("align"); none before the
  // person first opened or closed it.
  [[nodiscard]] virtual std::optional<bool> section_collapsed(std::string_view id) = 0;
  virtual void set_section_collapsed(std::string_view id, bool collapsed) = 0;
  // A stored view toggle ("view.outline", "view.layers"); absent is off.
  [[nodiscard]] virtual bool view_toggle(std::string_view id) = 0;
  // Stores a view toggle without telling the listeners: the chrome that
  // asks already shows it.
  virtual void set_view_toggle(std::string_view id, bool on) = 0;
  // A side panel's remembered width (left: the layers panel), shared by
  // the session's windows; none before one was ever stored.
  [[nodiscard]] virtual std::optional<std::int32_t> panel_width(bool left) = 0;
  // Remembers it (kept to 180..480); unchanged widths write nothing.
  virtual void set_panel_width(bool left, std::int32_t width) = 0;

  // --- The layers panel; objects are named by their uuid texts.
  // The current page's rows, top-most first, each container row carrying
  // its children's store; refilled in place as the document changes.
  [[nodiscard]] virtual GListModel* layer_model() = 0;
  [[nodiscard]] virtual bool is_layer(std::string_view id) = 0;
  // The layer new objects go into, when the current page has one.
  [[nodiscard]] virtual std::optional<std::string> target_layer_id() = 0;
  // One undo step each ("Hide" or "Show", "Lock" or "Unlock", "Rename");
  // the failure's text otherwise. A name blank after trimming does nothing.
  virtual ActionOutcome set_object_hidden(std::string_view id, bool hidden) = 0;
  virtual ActionOutcome set_object_locked(std::string_view id, bool locked) = 0;
  virtual ActionOutcome rename_object(std::string_view id, std::string_view name) = 0;
  // "Layer {n}" on top of the current page, selected.
  virtual ActionOutcome new_layer() = 0;
  // The "Layer actions" rows of a row's object, which they act on: it is
  // selected first, unless it is selected already. None for a text that
  // names no object.
  [[nodiscard]] virtual std::vector<chrome::ChoiceItem> object_actions(std::string_view id) = 0;
  // Moves an object just below (or above) its neighbour row, as one undo
  // step; a refusal becomes a note.
  virtual void move_next_to(std::string_view id, std::string_view neighbour, bool below) = 0;
  // Dragged rows dropped on a row (none: the space below the last row),
  // `fraction` of the way down it: one undo step, or the refusal's text
  // with nothing changed. With `apply` false it only answers whether they
  // may go there.
  virtual ActionOutcome drop_rows(const std::vector<std::string>& ids,
                                  const std::optional<std::string>& target, double fraction,
                                  bool apply) = 0;
  // The agent's display name, for the layers panel's owner chip.
  [[nodiscard]] virtual std::string agent_name() = 0;
  // The working modes whose rows the panel shows (0 Draw .. 3 Optimize);
  // empty shows all.
  [[nodiscard]] virtual std::vector<std::uint8_t> layer_modes_shown() = 0;
  virtual void set_layer_modes_shown(std::vector<std::uint8_t> modes) = 0;
};

}  // namespace ui::shell
