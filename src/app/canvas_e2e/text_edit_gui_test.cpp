// Editing a text in place end to end: real keys and clicks on a real window,
// through the window's canvas host, into the session's document and history.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas_e2e/e2e_testing.hpp"
#include "app/canvas_host/canvas_host.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "base/process.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/text/format_edit.hpp"
#include "model/tx/tx.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/display_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace app {
namespace {

using session::Session;

using e2e::pump;
using e2e::settle;

class TextEditE2E : public ::testing::Test {
 protected:
  // One server for the suite: GTK keeps its display to the end.
  static void SetUpTestSuite() { server = std::make_unique<ui::canvas::testing::PrivateDisplay>(); }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    session::AutosaveConfig no_autosave;
    no_autosave.enabled = false;
    handle = shared::SharedHandle::make(Session::new_document(no_autosave));
    host = canvas_host::CanvasHostImpl::make(handle);
    ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
    window = gtk_window_new();
    gtk_window_set_display(GTK_WINDOW(window), x.display());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), "mql-text-edit-test");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    canvas = ui::canvas::new_canvas(host);
    gtk_window_set_child(GTK_WINDOW(window), canvas);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(
        pump([&] { return gtk_widget_get_mapped(canvas) && gtk_widget_get_width(canvas) >= 800; },
             std::chrono::seconds(10)));
    settle(100);
    logic().set_pan_zoom({0, 0}, 1.0);
    const base::process::Outcome found =
        x.xdotool({"search", "--sync", "--name", "^mql-text-edit-test$"});
    ASSERT_TRUE(found.success()) << found.err;
    xid = found.out.substr(0, found.out.find('\n'));
  }
  void TearDown() override {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    settle(20);
  }

  ui::canvas::Canvas& logic() { return *ui::canvas::logic_of(MQL_CANVAS(canvas)); }

  model::NodeId add_text(const std::string& text, double x0, double y0) {
    model::NodeId id;
    handle->edit([&](Session& s) {
      model::Node node = model::Node::with_fill(
          model::Node::make("", model::NodeKind(model::NodeKind::Text{model::rich::TextRun::make(text)})),
          model::paint::Rgba{0, 0, 0, 1});
      node.transform = geom::Affine::translate(x0, y0);
      model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(node));
      id = sub.entries.front().id;
      const model::Parent page = model::Parent::page(s.current_page());
      const model::ChildList* kids = s.committed().children(page);
      ASSERT_TRUE(s.commit(model::tx::Tx::make("add").with(model::tx::TxOp::Insert{
                               page, std::move(sub.entries), kids ? kids->size() : 0}),
                           "add"));
    });
    settle(50);
    return id;
  }

  std::string text_of(model::NodeId id) {
    return handle->read([&](const Session& s) -> std::string {
      const model::NodeEntry* e = s.committed().node(id);
      if (e == nullptr) return "<gone>";
      const auto* t = e->node->kind.get<model::NodeKind::Text>();
      return t ? std::string(t->run.text.view()) : "<not text>";
    });
  }
  std::vector<std::string> texts() {
    return handle->read([&](const Session& s) {
      std::vector<std::string> out;
      const model::Document& doc = s.committed();
      std::vector<model::Parent> todo{model::Parent::page(s.current_page())};
      while (!todo.empty()) {
        const model::ChildList* kids = doc.children(todo.back());
        todo.pop_back();
        if (kids == nullptr) continue;
        for (const model::NodeId id : *kids) {
          const auto* t = doc.node(id)->node->kind.get<model::NodeKind::Text>();
          if (t) out.emplace_back(t->run.text.view());
          todo.push_back(model::Parent::node(id));
        }
      }
      return out;
    });
  }
  std::size_t steps() {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  }

  bool run(std::vector<std::string> args) {
    const bool ok = x.xdotool(std::move(args)).success();
    settle(60);
    return ok;
  }
  bool click_at(double px, double py, int repeat = 1) {
    return run({"mousemove", "--window", xid, std::to_string(int(px)), std::to_string(int(py))}) &&
           run({"click", "--repeat", std::to_string(repeat), "--delay", "40", "1"});
  }

  static inline std::unique_ptr<ui::canvas::testing::PrivateDisplay> server;
  ui::canvas::testing::PrivateDisplay& x = *server;
  std::shared_ptr<shared::SharedHandle> handle;
  std::shared_ptr<canvas_host::CanvasHostImpl> host;
  GtkWidget* window = nullptr;
  GtkWidget* canvas = nullptr;
  std::string xid;
};

TEST_F(TextEditE2E, ReturnOnASelectedTextTypesIntoItOneStepPerCharacter) {
  const model::NodeId t = add_text("Hello", 100, 200);
  handle->edit([&](Session& s) { s.select_nodes({t}); });
  settle(50);
  ASSERT_TRUE(run({"key", "Return"}));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  const std::size_t before = steps();
  ASSERT_TRUE(run({"type", "--delay", "30", " world"}));
  ASSERT_TRUE(pump([&] { return text_of(t) == "Hello world"; }, std::chrono::seconds(5)))
      << text_of(t);
  EXPECT_EQ(steps(), before + 6) << "one step per typed character";
  // Caret moves are no steps.
  ASSERT_TRUE(run({"key", "Left", "Right"}));
  EXPECT_EQ(steps(), before + 6);
  ASSERT_TRUE(run({"key", "Escape"}));
  EXPECT_EQ(logic().text_editor(), nullptr);
  const std::string label = handle->read(
      [](const Session& s) { return std::string(s.history().last_step()->forward.label.view()); });
  EXPECT_EQ(label, "Edit text");
  handle->edit([](Session& s) { (void)s.undo(); });
  EXPECT_EQ(text_of(t), "Hello worl");
}

TEST_F(TextEditE2E, TypingKeepsTheTextsFormats) {
  const model::NodeId t = add_text("Hello world", 100, 200);
  handle->edit([&](Session& s) {
    auto node = std::make_shared<model::Node>(*s.committed().node(t)->node);
    model::text_ops::apply_format(node->kind.get_mut<model::NodeKind::Text>()->run,
                                  [](model::rich::TextRun& r) { r.size = 40; },
                                  model::text_ops::ByteRange{0, 5});
    ASSERT_TRUE(s.commit(model::tx::Tx::make("Size").with(model::tx::TxOp::SetNode{std::move(node), t}),
                         "size"));
    s.select_nodes({t});
  });
  settle(50);
  ASSERT_TRUE(run({"key", "Return"}));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  ASSERT_TRUE(run({"type", "--delay", "30", "!"}));
  ASSERT_TRUE(pump([&] { return text_of(t) == "Hello world!"; }, std::chrono::seconds(5)))
      << text_of(t);
  const auto size_at = [&](std::size_t at) {
    return handle->read([&](const Session& s) {
      return s.committed().node(t)->node->kind.get<model::NodeKind::Text>()->run.char_format_at(at).size;
    });
  };
  EXPECT_EQ(size_at(0), 40);
  EXPECT_EQ(size_at(4), 40);
  EXPECT_NE(size_at(6), 40);
  EXPECT_NE(size_at(11), 40);
  ASSERT_TRUE(run({"key", "Escape"}));
}

TEST_F(TextEditE2E, DoubleClickOnAWordSelectsItForTyping) {
  const model::NodeId t = add_text("Hello world", 100, 200);
  const auto box = logic().engine()->node_bounds(t);
  ASSERT_TRUE(box);
  // "world" is the right part of the text.
  ASSERT_TRUE(click_at(box->x0 + box->width() * 0.8, box->center().y, 2));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  ASSERT_TRUE(run({"type", "--delay", "30", "there"}));
  ASSERT_TRUE(pump([&] { return text_of(t) == "Hello there"; }, std::chrono::seconds(5)))
      << text_of(t);
  ASSERT_TRUE(run({"key", "Escape"}));
}

TEST_F(TextEditE2E, TextToolMakesATextOnlyWhenSomethingIsTyped) {
  logic().set_tool("text");
  ASSERT_TRUE(click_at(300, 300));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  ASSERT_TRUE(run({"key", "Escape"}));
  EXPECT_EQ(logic().text_editor(), nullptr);
  EXPECT_TRUE(texts().empty()) << "an empty new text leaves nothing";

  ASSERT_TRUE(click_at(300, 300));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  ASSERT_TRUE(run({"type", "--delay", "30", "Title"}));
  ASSERT_TRUE(pump([&] { return texts() == std::vector<std::string>{"Title"}; },
                   std::chrono::seconds(5)))
      << texts().size() << " editor text "
      << ui::text_edit::text_of(MQL_TEXT_EDIT_CANVAS(logic().text_editor()));
  ASSERT_TRUE(run({"key", "Escape"}));
  EXPECT_EQ(texts(), std::vector<std::string>{"Title"});
}

TEST_F(TextEditE2E, TheEditorFollowsTheViewAndAPressElsewhereEndsIt) {
  const model::NodeId t = add_text("Hello", 100, 200);
  handle->edit([&](Session& s) { s.select_nodes({t}); });
  settle(50);
  ASSERT_TRUE(run({"key", "Return"}));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  GtkWidget* editor = logic().text_editor();
  graphene_rect_t before;
  ASSERT_TRUE(gtk_widget_compute_bounds(editor, canvas, &before));
  logic().set_pan_zoom({50, 20}, 2.0);
  settle(50);
  graphene_rect_t after;
  ASSERT_TRUE(gtk_widget_compute_bounds(editor, canvas, &after));
  const auto box = logic().engine()->node_bounds(t);
  ASSERT_TRUE(box);
  // The text's box on screen lies inside the editor.
  EXPECT_LE(after.origin.x, box->x0 * 2 + 50);
  EXPECT_GE(after.origin.x + after.size.width, box->x1 * 2 + 50);
  EXPECT_LE(after.origin.y, box->y0 * 2 + 20);
  EXPECT_GE(after.origin.y + after.size.height, box->y1 * 2 + 20);
  EXPECT_GT(after.size.width, before.size.width);
  const GdkRectangle caret = ui::text_edit::caret_rect(MQL_TEXT_EDIT_CANVAS(editor));
  EXPECT_GE(caret.x + after.origin.x, box->x0 * 2 + 50 - 2);
  EXPECT_LE(caret.x + after.origin.x, box->x1 * 2 + 50 + 2);
  ASSERT_TRUE(click_at(700, 550));
  EXPECT_EQ(logic().text_editor(), nullptr);
  EXPECT_EQ(text_of(t), "Hello");
}

TEST_F(TextEditE2E, ChoosingAnotherObjectElsewhereEndsTheEdit) {
  const model::NodeId t = add_text("Hello", 100, 200);
  const model::NodeId u = add_text("Other", 100, 400);
  // The Type tool on a text that is not selected selects it.
  logic().set_tool("text");
  const auto box = logic().engine()->node_bounds(t);
  ASSERT_TRUE(box);
  ASSERT_TRUE(click_at(box->center().x, box->center().y));
  ASSERT_TRUE(pump([&] { return logic().text_editor() != nullptr; }, std::chrono::seconds(3)));
  EXPECT_EQ(handle->read([](const Session& s) { return s.selection(); }),
            std::vector<model::NodeId>{t});
  ASSERT_TRUE(run({"type", "--delay", "30", "!"}));
  EXPECT_NE(logic().text_editor(), nullptr) << "typing keeps it open";
  handle->edit([&](Session& s) { s.select_nodes({u}); });
  settle(50);
  EXPECT_EQ(logic().text_editor(), nullptr);
  EXPECT_EQ(texts().size(), 2u);
}

}  // namespace
}  // namespace app
