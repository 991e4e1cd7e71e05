#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_service.hpp"

namespace app::dialogs {
namespace {

namespace fs = std::filesystem;

bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// GtkFileChooserNative's chooser over `parent`, found among the toplevels
// (without a desktop portal it is a window of this process).
GtkWindow* chooser_over(GtkWindow* parent) {
  GListModel* tops = gtk_window_get_toplevels();
  GtkWindow* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(tops) && found == nullptr; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
    if (gtk_window_get_transient_for(w) == parent && GTK_IS_FILE_CHOOSER(w) &&
        gtk_widget_get_visible(GTK_WIDGET(w))) {
      found = w;
    }
    g_object_unref(w);
  }
  return found;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class FileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "mql-chooser-XXXXXX").string();
    folder_ = ::mkdtemp(tmpl.data());
    // The chooser's recent files stay out of the user's folders.
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    ASSERT_TRUE(gtk_init_check()) << "no display";
    parent_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(parent_, "mql-chooser-parent");
    gtk_window_present(parent_);
    ASSERT_TRUE(
        pump([&] { return gtk_widget_get_mapped(GTK_WIDGET(parent_)); }, std::chrono::seconds(10)));
  }
  void TearDown() override {
    if (parent_ != nullptr) gtk_window_destroy(parent_);
    pump([] { return false; }, std::chrono::milliseconds(20));
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  struct Got {
    std::vector<fs::path> files;
    int calls = 0;
  };

  // Asks, then waits for the chooser to be mapped.
  GtkWindow* ask(FileChoice choice, std::shared_ptr<Got>& got) {
    got = std::make_shared<Got>();
    dialogs_->choose_files(parent_, std::move(choice), [got](std::vector<fs::path> files) {
      got->files = std::move(files);
      ++got->calls;
    });
    EXPECT_EQ(got->calls, 0) << "the answer never runs inside the call";
    GtkWindow* chooser = nullptr;
    EXPECT_TRUE(pump(
        [&] {
          chooser = chooser_over(parent_);
          return chooser != nullptr && gtk_widget_get_mapped(GTK_WIDGET(chooser));
        },
        std::chrono::seconds(20)));
    return chooser;
  }

  void answer(GtkWindow* chooser, int response, const std::shared_ptr<Got>& got) {
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    ASSERT_TRUE(pump([&] { return got->calls > 0; }, std::chrono::seconds(10)));
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(got->calls, 1);
    EXPECT_EQ(chooser_over(parent_), nullptr) << "the chooser is gone";
  }

  fs::path folder_;
  GtkWindow* parent_ = nullptr;
  std::shared_ptr<DialogService> dialogs_ = make_gtk_dialogs();
};

TEST_F(FileChooserTest, SaveChooserShowsTitleNameAndFiltersAndAnswersOnce) {
  FileChoice choice;
  choice.kind = FileChoice::Kind::Save;
  choice.title = "Save as";
  choice.suggested_name = "Poster.mqli";
  choice.filters = {{"Marqueline", {"mqli"}}, {"Pictures", {"png", "jpg"}}};
  std::shared_ptr<Got> got;
  GtkWindow* chooser = ask(choice, got);
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(chooser), "Save as");
  EXPECT_TRUE(gtk_window_get_modal(chooser));
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_SAVE);
  char* name = gtk_file_chooser_get_current_name(fc);
  EXPECT_STREQ(name, "Poster.mqli");
  g_free(name);
  GListModel* filters = gtk_file_chooser_get_filters(fc);
  ASSERT_EQ(g_list_model_get_n_items(filters), 2u);
  auto* first = static_cast<GtkFileFilter*>(g_list_model_get_item(filters, 0));
  EXPECT_STREQ(gtk_file_filter_get_name(first), "Marqueline");
  EXPECT_EQ(gtk_file_chooser_get_filter(fc), first) << "the first filter is chosen";
  g_object_unref(first);
  g_object_unref(filters);

  // What a person types; the answer is the file the chooser itself names.
  gtk_file_chooser_set_current_name(fc, "Chosen.mqli");
  GFile* named = nullptr;
  // The chooser names a file once it has read its folder.
  ASSERT_TRUE(pump([&] { return (named = gtk_file_chooser_get_file(fc)) != nullptr; },
                   std::chrono::seconds(10)));
  char* path = g_file_get_path(named);
  const fs::path expected = path;
  g_free(path);
  g_object_unref(named);
  EXPECT_EQ(expected.filename(), "Chosen.mqli");
  answer(chooser, GTK_RESPONSE_ACCEPT, got);
  EXPECT_EQ(got->files, std::vector<fs::path>{expected});
}

TEST_F(FileChooserTest, OpenChooserCancelledAnswersNoFiles) {
  FileChoice choice;
  choice.kind = FileChoice::Kind::Open;
  choice.title = "Place";
  choice.multiple = true;
  choice.filters = {{"Design files", {"svg"}}};
  std::shared_ptr<Got> got;
  GtkWindow* chooser = ask(choice, got);
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(chooser), "Place");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  answer(chooser, GTK_RESPONSE_CANCEL, got);
  EXPECT_TRUE(got->files.empty());
}

TEST_F(FileChooserTest, FolderChooserSelectsAFolder) {
  FileChoice choice;
  choice.kind = FileChoice::Kind::Folder;
  choice.title = "Export folder";
  std::shared_ptr<Got> got;
  GtkWindow* chooser = ask(choice, got);
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(chooser), "Export folder");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  answer(chooser, GTK_RESPONSE_CANCEL, got);
  EXPECT_TRUE(got->files.empty());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace
}  // namespace app::dialogs
