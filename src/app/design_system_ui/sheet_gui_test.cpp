// The sync sheet end to end: a push into a real git repository in a
// temporary folder, answered by pressing the sheet's own buttons.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/agent_bridge/bridge.hpp"
#include "app/design_sync/document_tokens.hpp"
#include "app/design_sync/library.hpp"
#include "app/design_sync/project.hpp"
#include "app/design_sync/test_support.hpp"
#include "app/design_system_ui/sheet.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "base/process.hpp"
#include "io/tokens/mod.hpp"
#include "model/design_token.hpp"

namespace app::design_system_ui {
namespace {

namespace fs = std::filesystem;

using design_sync::testing::read_text;
using design_sync::testing::TempDir;
using design_sync::testing::write_text;

std::string git(const fs::path& repo, std::vector<std::string> args) {
  base::process::Command cmd;
  cmd.program = "git";
  cmd.args = std::move(args);
  cmd.cwd = repo;
  cmd.time_limit = std::chrono::seconds(30);
  auto out = base::process::run(cmd);
  EXPECT_TRUE(out && out->success()) << (out ? out->err : "git did not start");
  return out ? out->out : std::string();
}

// Runs `act` on the sheet once it is on screen, from the main loop that the
// sheet's own wait runs.
void when_sheet_shows(std::function<void(GtkWidget*)> act) {
  auto* held = new std::function<void(GtkWidget*)>(std::move(act));
  g_timeout_add(
      20,
      +[](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void(GtkWidget*)>*>(data);
        GListModel* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
          auto* w = GTK_WIDGET(g_list_model_get_item(windows, i));
          g_object_unref(w);
          if (std::string_view(gtk_widget_get_name(w)) == "syncConfirmSheet" &&
              gtk_widget_get_mapped(w)) {
            (*f)(w);
            delete f;
            return G_SOURCE_REMOVE;
          }
        }
        return G_SOURCE_CONTINUE;
      },
      held);
}

std::string label_text(GtkWidget* sheet, std::string_view name) {
  GtkWidget* w = find_named(sheet, name);
  return w ? gtk_label_get_text(GTK_LABEL(w)) : "";
}

void press(GtkWidget* sheet, std::string_view name) {
  GtkWidget* b = find_named(sheet, name);
  ASSERT_TRUE(b) << name;
  g_signal_emit_by_name(b, "clicked");
}

class SyncSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }

  void SetUp() override {
    ::setenv("HOME", home_.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_.path / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path / "config").c_str(), 1);
    for (const char* k : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) ::setenv(k, "Test", 1);
    for (const char* k : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
      ::setenv(k, "test@example.invalid", 1);
    repo_ = project_.path;
    git(repo_, {"init", "-q", "-b", "main"});
    write_text(repo_ / "app.css",
               "/* site */\nbody { margin: 0; }\n:root {\n  --color-brand: #000000;\n  --other: "
               "1px;\n}\n");
    write_text(repo_ / "notes.txt", "untouched\n");
    git(repo_, {"add", "."});
    git(repo_, {"commit", "-q", "-m", "start"});
    write_text(repo_ / "notes.txt", "edited, not staged by the push\n");
    handle_ = shared::SharedHandle::make(std::make_unique<session::Session>(
        mqli_map::load::new_document("Untitled"), session::fixture::no_autosave()));
    const std::string key = handle_->read([](const shared::Session& s) { return s.key(); });
    ASSERT_EQ(design_sync::merge_into_document(
                  *handle_, key,
                  {io::tokens::color_token("color/brand", {255, 0, 0, 255}),
                   io::tokens::number_token(io::mqli::TokenKind::Spacing, "spacing/md", 16)},
                  "t"),
              "");
  }

  design_sync::SyncPlan push_plan() {
    const auto [tokens, modes] = handle_->read([](const shared::Session& s) {
      return std::pair(design_sync::document_tokens(s.committed()),
                       design_sync::document_modes(s.committed()));
    });
    design_sync::SyncPlan plan = design_sync::push_tokens_plan(repo_, tokens, modes);
    design_sync::bind_to_open_document(plan, handle_);
    return plan;
  }

  std::string run(const design_sync::SyncPlan& plan) {
    return run_plan(nullptr, plan, design_sync::push_done_message(plan));
  }

  design_sync::testing::EnvGuard env_{{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                       "GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME", "GIT_AUTHOR_EMAIL",
                                       "GIT_COMMITTER_EMAIL"}};
  TempDir home_;
  TempDir project_;
  fs::path repo_;
  std::shared_ptr<shared::SharedHandle> handle_;
};

TEST_F(SyncSheet, CancelShowsThePlanAndTouchesNothing) {
  const design_sync::SyncPlan plan = push_plan();
  ASSERT_EQ(plan.entries.size(), 2u);  // app.css and a new tokens.json
  std::string text, preview;
  bool has_confirm = false;
  when_sheet_shows([&](GtkWidget* sheet) {
    text = label_text(sheet, "syncText");
    preview = label_text(sheet, "syncPreview");
    has_confirm = find_named(sheet, "syncConfirm") != nullptr;
    press(sheet, "syncCancel");
  });
  EXPECT_EQ(run(plan), "Cancelled. Nothing was changed.");
  EXPECT_TRUE(has_confirm);
  EXPECT_NE(text.find("Commits to: The git repository " + repo_.string() +
                      ", branch main, as “Update design tokens from Marqueline”. Nothing is pushed "
                      "to a remote."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(repo_.string() + "/app.css (+2 −1 lines)"), std::string::npos) << text;
  EXPECT_NE(preview.find("−   --color-brand: #000000;"), std::string::npos) << preview;
  EXPECT_NE(preview.find("+   --color-brand: #ff0000;"), std::string::npos) << preview;
  EXPECT_FALSE(fs::exists(repo_ / "tokens.json"));
  EXPECT_EQ(git(repo_, {"rev-list", "--count", "HEAD"}), "1\n");
}

TEST_F(SyncSheet, ConfirmWritesAndCommitsExactlyTheListedFiles) {
  const design_sync::SyncPlan plan = push_plan();
  when_sheet_shows([&](GtkWidget* sheet) { press(sheet, "syncConfirm"); });
  EXPECT_EQ(run(plan), "Tokens written and committed on main.");
  EXPECT_EQ(git(repo_, {"show", "--name-only", "--format=", "HEAD"}), "app.css\ntokens.json\n");
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s"}), "Update design tokens from Marqueline\n");
  EXPECT_EQ(read_text(repo_ / "app.css"),
            "/* site */\nbody { margin: 0; }\n:root {\n  --color-brand: #ff0000;\n  --other: 1px;\n"
            "  --spacing-md: 16px;\n}\n");
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), " M notes.txt\n");
}

TEST_F(SyncSheet, AFileEditedAfterThePreviewStopsTheApply) {
  const design_sync::SyncPlan plan = push_plan();
  when_sheet_shows([&](GtkWidget* sheet) {
    write_text(repo_ / "app.css", ":root { --color-brand: blue; }\n");
    press(sheet, "syncConfirm");
  });
  EXPECT_EQ(run(plan),
            (repo_ / "app.css").string() + " changed since the preview. Nothing was written.");
  EXPECT_FALSE(fs::exists(repo_ / "tokens.json"));
  EXPECT_EQ(git(repo_, {"rev-list", "--count", "HEAD"}), "1\n");
}

TEST_F(SyncSheet, AnAgentOpeningADocumentDuringTheWaitStopsTheApply) {
  const design_sync::SyncPlan plan = push_plan();
  // Saved, so that an agent may replace it.
  handle_->edit([&](shared::Session& s) {
    (void)s.save(home_.path / "doc.mqli", session::SaveMode::Overwrite);
  });
  agent_bridge::RequestHandler agents(handle_);
  agent_bridge::add_builtin_routes(agents);
  when_sheet_shows([&](GtkWidget* sheet) {
    // Served on the main loop while the sheet waits, as the bridge does.
    const agent::Outcome answer = agents.handle("new_document", nlohmann::json::object(), true);
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(answer));
    press(sheet, "syncConfirm");
  });
  EXPECT_EQ(run(plan), design_sync::kDocumentChanged);
  EXPECT_FALSE(fs::exists(repo_ / "tokens.json"));
  EXPECT_EQ(read_text(repo_ / "app.css").find("#ff0000"), std::string::npos);
}

TEST_F(SyncSheet, ClosingTheWindowCancelsAndABlockedPlanOffersNoConfirm) {
  const design_sync::SyncPlan plan = push_plan();
  when_sheet_shows([&](GtkWidget* sheet) { gtk_window_close(GTK_WINDOW(sheet)); });
  EXPECT_EQ(run(plan), "Cancelled. Nothing was changed.");

  const design_sync::SyncPlan blocked = design_sync::push_tokens_plan(repo_, {}, {});
  bool has_confirm = true;
  std::string text;
  when_sheet_shows([&](GtkWidget* sheet) {
    has_confirm = find_named(sheet, "syncConfirm") != nullptr;
    text = label_text(sheet, "syncText");
    press(sheet, "syncCancel");
  });
  EXPECT_EQ(run(blocked), "This document has no tokens to push.");
  EXPECT_FALSE(has_confirm);
  EXPECT_NE(text.find("Can't run: This document has no tokens to push."), std::string::npos);
}

}  // namespace
}  // namespace app::design_system_ui

namespace app::design_system_ui {
namespace {

TEST_F(SyncSheet, PullThenSaveToLibraryThenUseItInAnotherDocument) {
  write_text(
      repo_ / "tokens.json",
      R"({"color": {"$type": "color", "accent": {"$value": "#00ff00"}, "brand": {"$value": "#0000ff"}}})");
  auto doc = shared::SharedHandle::make(std::make_unique<session::Session>(
      mqli_map::load::new_document("Pulled"), session::fixture::no_autosave()));
  const design_sync::SyncPlan pull = design_sync::pull_tokens_plan(repo_, doc);
  std::string button;
  when_sheet_shows([&](GtkWidget* sheet) {
    button = gtk_button_get_label(GTK_BUTTON(find_named(sheet, "syncConfirm")));
    press(sheet, "syncConfirm");
  });
  EXPECT_EQ(run_plan(nullptr, pull, "Tokens pulled."), "Tokens pulled.");
  EXPECT_EQ(button, "Bring In");
  EXPECT_EQ(doc->read([](const shared::Session& s) { return s.history().undo_count(); }), 1u);
  // app.css gives color/brand and spacing/other; the JSON, read last, wins
  // for color/brand and adds color/accent.
  EXPECT_EQ(doc->read([](const shared::Session& s) { return s.committed().tokens_iter().size(); }),
            3u);

  const design_sync::SyncPlan save = design_sync::library::save_to_library(
      "Brand Kit", doc->read([](const shared::Session& s) { return s.committed(); }));
  when_sheet_shows([&](GtkWidget* sheet) { press(sheet, "syncConfirm"); });
  EXPECT_EQ(run_plan(nullptr, save, "Saved to the library."), "Saved to the library.");
  EXPECT_TRUE(fs::exists(home_.path / "data" / "marqueline" / "libraries" / "brand-kit.json"));

  const design_sync::SyncPlan use =
      design_sync::library::use_library_tokens_plan("Brand Kit", handle_);
  std::string text;
  when_sheet_shows([&](GtkWidget* sheet) {
    text = label_text(sheet, "syncText");
    press(sheet, "syncConfirm");
  });
  EXPECT_EQ(run_plan(nullptr, use, "Library tokens added."), "Library tokens added.");
  EXPECT_NE(text.find("Writes these files:\nNo files.\nIn Marqueline: Merges 3 tokens by name into "
                      "Untitled as one "
                      "undo step.\nPreview: No files are written."),
            std::string::npos)
      << text;
  // color/brand was red in this document; the library's blue replaces it.
  const auto brand = handle_->read([](const shared::Session& s) {
    for (const auto& [id, t] : s.committed().tokens_iter()) {
      if (t->name.str() == "color/brand") return t->default_value.as_colour()->b;
    }
    return 0.0f;
  });
  EXPECT_EQ(brand, 1.0f);
}

}  // namespace
}  // namespace app::design_system_ui
