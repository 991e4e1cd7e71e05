#include "ui/notice/notice_card.hpp"

#include <algorithm>
#include <initializer_list>

namespace ui::notice {

namespace {

GtkWidget* label(const char* text, std::initializer_list<const char*> classes) {
  GtkWidget* l = gtk_label_new(text);
  for (const char* c : classes) gtk_widget_add_css_class(l, c);
  return l;
}

void clear(GtkWidget* box) {
  while (GtkWidget* child = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), child);
}

GtkWidget* bar_picture() {
  GtkWidget* picture = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* pages = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  bool first = true;
  for (const char* name : {"Home", "About", "Pricing"}) {
    GtkWidget* tile = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(tile, "notice-page");
    if (first) gtk_widget_add_css_class(tile, "on");
    first = false;
    GtkWidget* l = label(name, {"notice-page-name"});
    gtk_widget_set_valign(l, GTK_ALIGN_END);
    gtk_widget_set_vexpand(l, TRUE);
    gtk_box_append(GTK_BOX(tile), l);
    gtk_box_append(GTK_BOX(pages), tile);
  }
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(bar, "notice-bar");
  gtk_box_append(GTK_BOX(bar), label("Tarnhol bar", {"notice-bar-name"}));
  for (const char* ws : {"1", "2", "3"}) gtk_box_append(GTK_BOX(bar), label(ws, {"notice-ws"}));
  gtk_box_append(GTK_BOX(bar), label("● Project · 3 pages", {"notice-pill"}));
  gtk_box_append(GTK_BOX(picture), pages);
  gtk_box_append(GTK_BOX(picture), bar);
  return picture;
}

struct Hold {
  std::weak_ptr<NoticeCard> card;
};

template <class F>
void connect(GtkWidget* widget, F handler, const std::shared_ptr<NoticeCard>& card) {
  g_signal_connect_data(
      widget, "clicked", G_CALLBACK(+handler), new Hold{card},
      [](gpointer data, GClosure*) { delete static_cast<Hold*>(data); }, GConnectFlags{});
}

}  // namespace

Notice pages_notice() {
  Notice n;
  n.id = "pages";
  n.title = "Pages";
  n.intro =
      "A page is one canvas in your project, with its own frames, layers and view. One project "
      "can have many pages.";
  n.rows = {{"Make", "Press Ctrl+K and type New Page."},
            {"Switch", "Press Ctrl+PageDown for the next page and Ctrl+PageUp for the previous one."},
            {"Find",
             "Open the pages group in the Tarnhol bar, after the workspace numbers. It shows every "
             "page with a picture. Or press Ctrl+K and type Go to Page."}};
  n.bar_picture = true;
  return n;
}

std::shared_ptr<NoticeCard> NoticeCard::create() {
  auto card = std::make_shared<NoticeCard>();
  NoticeCard& c = *card;
  c.root = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG,
                                   "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 8, nullptr));
  gtk_widget_set_name(c.root, "noticeCard");
  gtk_widget_add_css_class(c.root, "notice-card");
  gtk_widget_set_halign(c.root, GTK_ALIGN_END);
  gtk_widget_set_valign(c.root, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(c.root, 28);
  gtk_widget_set_margin_end(c.root, 16);
  gtk_widget_set_size_request(c.root, 380, -1);
  gtk_widget_set_visible(c.root, FALSE);

  GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  c.title = label("", {"notice-title"});
  gtk_widget_set_name(c.title, "noticeCardTitle");
  gtk_label_set_xalign(GTK_LABEL(c.title), 0);
  gtk_label_set_wrap(GTK_LABEL(c.title), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(c.title), 34);
  gtk_widget_set_hexpand(c.title, TRUE);
  c.close = gtk_button_new_with_label("×");
  gtk_widget_set_name(c.close, "noticeCardClose");
  gtk_widget_add_css_class(c.close, "mql");
  gtk_widget_add_css_class(c.close, "notice-close");
  gtk_widget_set_cursor_from_name(c.close, "pointer");
  gtk_accessible_update_property(GTK_ACCESSIBLE(c.close), GTK_ACCESSIBLE_PROPERTY_LABEL, "Close",
                                 -1);
  gtk_box_append(GTK_BOX(head), c.title);
  gtk_box_append(GTK_BOX(head), c.close);

  c.intro = label("", {"notice-intro"});
  gtk_label_set_xalign(GTK_LABEL(c.intro), 0);
  gtk_label_set_wrap(GTK_LABEL(c.intro), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(c.intro), 50);
  c.picture = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_visible(c.picture, FALSE);
  c.rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  c.done = gtk_button_new_with_label("Got it");
  gtk_widget_set_name(c.done, "noticeCardDone");
  gtk_widget_add_css_class(c.done, "wp-primary");
  gtk_widget_add_css_class(c.done, "wp-small");
  c.extra = gtk_button_new_with_label("");
  gtk_widget_set_name(c.extra, "noticeCardExtra");
  gtk_widget_add_css_class(c.extra, "wp-secondary");
  gtk_widget_add_css_class(c.extra, "wp-small");
  gtk_widget_set_visible(c.extra, FALSE);
  gtk_box_append(GTK_BOX(buttons), c.done);
  gtk_box_append(GTK_BOX(buttons), c.extra);

  for (GtkWidget* part : {head, c.intro, c.picture, c.rows, buttons}) {
    gtk_box_append(GTK_BOX(c.root), part);
  }
  const auto dismiss = [](GtkButton*, gpointer data) {
    if (auto held = static_cast<Hold*>(data)->card.lock()) held->dismiss();
  };
  connect(c.done, dismiss, card);
  connect(c.close, dismiss, card);
  connect(
      c.extra,
      [](GtkButton*, gpointer data) {
        auto held = static_cast<Hold*>(data)->card.lock();
        if (!held || !held->action_slot_) return;
        // Copied: the action may push or dismiss.
        const std::function<void()> action = held->action_slot_;
        action();
      },
      card);
  return card;
}

void NoticeCard::push(Notice notice, Dismissed on_dismiss) {
  if (current_ && current_->first == notice.id) return;
  if (std::any_of(queue_.begin(), queue_.end(),
                  [&](const Waiting& w) { return w.notice.id == notice.id; })) {
    return;
  }
  queue_.push_back({std::move(notice), std::move(on_dismiss)});
  if (!current_) show_next();
}

void NoticeCard::show_next() {
  if (queue_.empty()) {
    gtk_widget_set_visible(root, FALSE);
    return;
  }
  Waiting next = std::move(queue_.front());
  queue_.pop_front();
  const Notice& n = next.notice;
  gtk_label_set_text(GTK_LABEL(title), n.title.c_str());
  gtk_label_set_text(GTK_LABEL(intro), n.intro.c_str());
  gtk_widget_set_visible(intro, !n.intro.empty());
  clear(picture);
  if (n.bar_picture) gtk_box_append(GTK_BOX(picture), bar_picture());
  gtk_widget_set_visible(picture, n.bar_picture);
  clear(rows);
  for (const auto& [lead, text] : n.rows) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    GtkWidget* l = label(lead.c_str(), {"notice-lead"});
    gtk_widget_set_valign(l, GTK_ALIGN_START);
    gtk_widget_set_size_request(l, 54, -1);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    GtkWidget* t = label(text.c_str(), {"notice-text"});
    gtk_label_set_xalign(GTK_LABEL(t), 0);
    gtk_label_set_wrap(GTK_LABEL(t), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(t), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(t), 40);
    gtk_widget_set_hexpand(t, TRUE);
    gtk_label_set_selectable(GTK_LABEL(t), TRUE);
    gtk_box_append(GTK_BOX(row), l);
    gtk_box_append(GTK_BOX(row), t);
    gtk_box_append(GTK_BOX(rows), row);
  }
  if (n.action) {
    gtk_button_set_label(GTK_BUTTON(extra), n.action->first.c_str());
    gtk_widget_set_visible(extra, TRUE);
    action_slot_ = n.action->second;
  } else {
    gtk_widget_set_visible(extra, FALSE);
    action_slot_ = nullptr;
  }
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(root), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(root), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 n.title.c_str(), -1);
  current_ = std::make_pair(n.id, std::move(next.on_dismiss));
  gtk_widget_set_visible(root, TRUE);
}

void NoticeCard::dismiss() {
  std::optional<std::pair<std::string, Dismissed>> ended = std::exchange(current_, std::nullopt);
  if (ended && ended->second && *ended->second) (*ended->second)(ended->first);
  // The callback may have pushed a notice that is showing now.
  if (!current_) show_next();
}

std::optional<std::string> NoticeCard::current_id() const {
  return current_ ? std::optional<std::string>(current_->first) : std::nullopt;
}

}  // namespace ui::notice
