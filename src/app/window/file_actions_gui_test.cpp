#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/scripted_dialogs.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "app/window/file_actions.hpp"

namespace app::facade {
namespace {

namespace fs = std::filesystem;

// The drop target `install_file_drop` put on `widget`.
GtkDropTarget* drop_target_of(GtkWidget* widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  GtkDropTarget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(c)) found = GTK_DROP_TARGET(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

// What the drop target hears when files are let go over it.
bool drop(GtkDropTarget* target, const std::vector<std::string>& uris) {
  GSList* list = nullptr;
  for (auto it = uris.rbegin(); it != uris.rend(); ++it) {
    list = g_slist_prepend(list, g_file_new_for_uri(it->c_str()));
  }
  GdkFileList* files = gdk_file_list_new_from_list(list);
  g_slist_free_full(list, g_object_unref);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, GDK_TYPE_FILE_LIST);
  g_value_take_boxed(&value, files);
  gboolean taken = FALSE;
  g_signal_emit_by_name(target, "drop", &value, 10.0, 10.0, &taken);
  g_value_unset(&value);
  return taken;
}

TEST(FileDrop, FilesLetGoOverTheWindowGoThroughTheDroppedFilesRoads) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  std::string tmpl = (fs::temp_directory_path() / "mql-drop-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  session::fixture::Fixture f;
  for (const char* name : {"a.mqli", "b.mqli"}) {
    ASSERT_EQ(f.s->save(dir / name, session::SaveMode::Refuse).kind,
              session::SaveOutcome::Kind::Saved);
  }
  auto shared = shared::SharedHandle::make(std::move(f.s));
  auto dialogs = std::make_shared<dialogs::ScriptedDialogs>();
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  const std::function<FileContext()> context = file_context_for(window, shared, dialogs);
  install_file_drop(GTK_WIDGET(window), context);
  GtkDropTarget* target = drop_target_of(GTK_WIDGET(window));
  ASSERT_NE(target, nullptr);
  const auto uri = [&](const char* name) {
    GFile* file = g_file_new_for_path((dir / name).c_str());
    char* text = g_file_get_uri(file);
    std::string out = text;
    g_free(text);
    g_object_unref(file);
    return out;
  };
  const auto notes = [&] {
    return shared->read([](const session::Session& s) {
      std::vector<std::string> out;
      for (const session::Note& n : s.notes()) out.push_back(n.label + ": " + n.text);
      return out;
    });
  };
  const auto path = [&] {
    return shared->read([](const session::Session& s) { return s.path(); });
  };

  // Two documents: neither opens.
  ASSERT_TRUE(drop(target, {uri("a.mqli"), uri("b.mqli")}));
  EXPECT_EQ(notes(), (std::vector<std::string>{"Drop: b.mqli opens on its own. Drop it alone.",
                                               "Drop: a.mqli opens on its own. Drop it alone."}));
  EXPECT_EQ(path(), dir / "b.mqli");

  // One, with nothing unsaved: it opens unasked.
  ASSERT_TRUE(drop(target, {uri("a.mqli")}));
  EXPECT_EQ(path(), dir / "a.mqli");
  EXPECT_TRUE(dialogs->shown().empty());

  // A file with no local path is named, not lost.
  ASSERT_TRUE(drop(target, {"http://example.invalid/remote.svg"}));
  EXPECT_EQ(notes().front(),
            "Drop: http://example.invalid/remote.svg is not a file on this computer.");

  // The context holds the window only while an action runs.
  EXPECT_EQ(context().window.get(), window);
  gtk_window_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(context().window, nullptr);
  EXPECT_EQ(open_file(context()).success, 0) << "no window, no dialog";
  EXPECT_TRUE(dialogs->choosers().empty());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace app::facade
