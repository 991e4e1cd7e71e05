#include "ui/generic/sheet_forwarder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/gobject.hpp"

namespace ui::generic {
namespace {

struct Sheet {
  std::vector<std::string>* log;
  int width = 0;
  void sync() { log->push_back("sync " + std::to_string(width)); }
};

TEST(SheetSignalForwarder, RunsTheHandlerThenSyncsWhileTheSheetLives) {
  std::vector<std::string> log;
  auto sheet = std::make_shared<Sheet>(Sheet{&log});
  auto store = gobject::Ref<GListStore>::adopt(g_list_store_new(G_TYPE_OBJECT));
  const gulong id = connect_forwarder(
      store.get(), "items-changed",
      sheet_signal_forwarder<Sheet>(sheet, [&](Sheet& s) {
        s.width += 10;
        log.push_back("handler");
      }));
  EXPECT_NE(id, 0u);

  g_list_model_items_changed(G_LIST_MODEL(store.get()), 0, 0, 0);
  g_list_model_items_changed(G_LIST_MODEL(store.get()), 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"handler", "sync 10", "handler", "sync 20"}));

  sheet.reset();
  g_list_model_items_changed(G_LIST_MODEL(store.get()), 0, 0, 0);
  EXPECT_EQ(log.size(), 4u) << "a closed sheet hears nothing";
  g_signal_handler_disconnect(store.get(), id);
}

}  // namespace
}  // namespace ui::generic
