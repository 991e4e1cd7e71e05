#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs/dialog_service.hpp"
#include "ui/canvas/display_testing.hpp"

// After gtest: Xlib defines names gtest uses.
#include <gdk/x11/gdkx.h>

namespace app::dialogs {
namespace {

bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

void settle(int ms) {
  pump([] { return false; }, std::chrono::milliseconds(ms));
}

// The open dialog of the alert over `parent`.
GtkWidget* dialog_over(GtkWindow* parent) {
  GListModel* tops = gtk_window_get_toplevels();
  GtkWidget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(tops) && found == nullptr; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
    if (gtk_window_get_transient_for(w) == parent && gtk_widget_get_visible(GTK_WIDGET(w))) {
      found = GTK_WIDGET(w);
    }
    g_object_unref(w);
  }
  return found;
}

// Texts of the dialog's labels and buttons, in widget order.
void collect(GtkWidget* w, std::string& labels, std::vector<GtkWidget*>& buttons) {
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_BUTTON(c)) buttons.push_back(c);
    if (GTK_IS_LABEL(c)) labels += std::string(gtk_label_get_text(GTK_LABEL(c))) + "\n";
    collect(c, labels, buttons);
  }
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    // Keys are typed: on a server of these tests' own, kept for the suite.
    if (!x_) x_ = std::make_unique<ui::canvas::testing::PrivateDisplay>();
    ASSERT_NE(x_->display(), nullptr) << "Xvfb did not start";
    parent_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_display(parent_, x_->display());
    gtk_window_set_title(parent_, "mql-dialogs-parent");
    gtk_window_set_default_size(parent_, 400, 300);
    gtk_window_present(parent_);
    ASSERT_TRUE(
        pump([&] { return gtk_widget_get_mapped(GTK_WIDGET(parent_)); }, std::chrono::seconds(10)));
  }
  void TearDown() override {
    if (parent_ != nullptr) gtk_window_destroy(parent_);
    settle(20);
  }

  struct Got {
    AlertAnswer answer;
    int calls = 0;
  };

  // Shows the three-button alert and waits for its dialog to be mapped. The
  // answer lands in `got`, which outlives a test that fails early.
  GtkWidget* show(std::shared_ptr<Got>& got) {
    got = std::make_shared<Got>();
    dialogs_->alert(
        parent_,
        alert_with_buttons("Keep it?", "It was not saved.", {"Later", "Discard", "Restore"}),
        [got](AlertAnswer a) {
          got->answer = a;
          ++got->calls;
        });
    EXPECT_EQ(got->calls, 0) << "the answer never runs inside the call";
    GtkWidget* dialog = nullptr;
    EXPECT_TRUE(pump(
        [&] {
          dialog = dialog_over(parent_);
          return dialog != nullptr && gtk_widget_get_mapped(dialog);
        },
        std::chrono::seconds(10)));
    return dialog;
  }

  static inline std::unique_ptr<ui::canvas::testing::PrivateDisplay> x_;
  GtkWindow* parent_ = nullptr;
  std::shared_ptr<DialogService> dialogs_ = make_gtk_dialogs();
};

TEST_F(GtkDialogsTest, ShowsTheTextsAndAnswersWithTheButtonsIndex) {
  for (int pick = 0; pick < 3; ++pick) {
    std::shared_ptr<Got> got;
    GtkWidget* dialog = show(got);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    std::string labels;
    std::vector<GtkWidget*> buttons;
    collect(dialog, labels, buttons);
    EXPECT_NE(labels.find("Keep it?\n"), std::string::npos) << labels;
    EXPECT_NE(labels.find("It was not saved.\n"), std::string::npos) << labels;
    ASSERT_EQ(buttons.size(), 3u);
    const char* expected[] = {"Later", "Discard", "Restore"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[static_cast<std::size_t>(i)])),
                   expected[i]);
    }
    gtk_widget_activate(buttons[static_cast<std::size_t>(pick)]);
    ASSERT_TRUE(pump([&] { return got->calls > 0; }, std::chrono::seconds(5)));
    settle(20);
    EXPECT_EQ(got->calls, 1);
    EXPECT_EQ(got->answer, AlertAnswer(pick));
    EXPECT_EQ(dialog_over(parent_), nullptr) << "the dialog is gone";
  }
}

TEST_F(GtkDialogsTest, ReturnPicksTheDefaultAndEscapeTheCancelButton) {
  struct Case {
    const char* key;
    int expected;
  };
  for (const Case c : {Case{"Return", 2}, Case{"Escape", 0}}) {
    SCOPED_TRACE(c.key);
    std::shared_ptr<Got> got;
    GtkWidget* dialog = show(got);
    ASSERT_NE(dialog, nullptr);
    // No window manager here: the test gives the dialog the keyboard.
    const std::string xid =
        std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(dialog))));
    ASSERT_TRUE(x_->xdotool({"windowfocus", "--sync", xid}).success());
    settle(100);
    ASSERT_TRUE(x_->xdotool({"key", c.key}).success());
    ASSERT_TRUE(pump([&] { return got->calls > 0; }, std::chrono::seconds(5)));
    settle(20);
    EXPECT_EQ(got->calls, 1);
    EXPECT_EQ(got->answer, AlertAnswer(c.expected));
  }
}

TEST_F(GtkDialogsTest, ClosingWithoutAButtonIsADismissal) {
  {
    std::shared_ptr<Got> got;
    GtkWidget* dialog = show(got);
    ASSERT_NE(dialog, nullptr);
    gtk_window_close(GTK_WINDOW(dialog));
    ASSERT_TRUE(pump([&] { return got->calls > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(got->answer, AlertAnswer(std::nullopt));
  }
  {
    // The parent goes first: the answer still comes, once.
    std::shared_ptr<Got> got;
    ASSERT_NE(show(got), nullptr);
    gtk_window_destroy(parent_);
    parent_ = nullptr;
    settle(50);
    EXPECT_EQ(got->calls, 1);
    EXPECT_EQ(got->answer, AlertAnswer(std::nullopt));
  }
}

}  // namespace
}  // namespace app::dialogs
