#include <gtest/gtest.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dialogs/scripted_dialogs.hpp"
#include "app/export/export_dialog.hpp"
#include "app/export/screens_dialog.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "app/window/file_actions.hpp"
#include "base/testing/no_permission_override.hpp"
#include "export/export_testing.hpp"
#include "io/picture.hpp"
#include "render/test_support.hpp"
#include "suite/settings/store.hpp"

namespace app::exporting {
namespace {

namespace fs = std::filesystem;
namespace t = ::render::testing;
namespace store = suite::settings::store;
using dialogs::ScriptedDialogs;
using model::NodeId;
using session::Session;

// Turns the main loop until `done` or ten seconds.
template <class F>
bool spin_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

void spin_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  spin_until([&] { return std::chrono::steady_clock::now() >= end; });
}

void click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }

struct Scene {
  exporter::testing::TempDir dir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<GtkWindow> parent;

  Scene() {
    session::fixture::Fixture f;
    f.s->set_settings_folder(dir.path / "settings");
    fs::create_directories(dir.path / "settings");
    shared = shared::SharedHandle::make(std::move(f.s));
    GtkWindow* w = GTK_WINDOW(gtk_window_new());
    parent = std::shared_ptr<GtkWindow>(w, [](GtkWindow* p) { gtk_window_destroy(p); });
  }
  NodeId add(model::Node node, std::optional<NodeId> under = std::nullopt) {
    return shared->edit([&](Session& s) {
      model::NodeEntry entry =
          model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
      const NodeId id = entry.id;
      const model::Parent p = under ? model::Parent::node(*under) : model::Parent::page(s.current_page());
      EXPECT_TRUE(s.commit(model::tx::Tx::make("add").append_child(s.committed(), p, std::move(entry)),
                           "draw.shape"));
      return id;
    });
  }
  NodeId frame(std::string_view name, double x, double w, double h, model::Rgba fill = t::rgb(0, 0.5f, 1)) {
    model::Node f = t::with_fill(t::frame(x, 0, x + w, h), fill);
    f.name = model::SharedText(name);
    return add(std::move(f));
  }
  std::vector<std::pair<std::string, std::string>> notes() const {
    return shared->read([](const Session& s) {
      std::vector<std::pair<std::string, std::string>> out;
      for (const session::Note& n : s.notes()) out.emplace_back(n.label, n.text);
      return out;
    });
  }
  std::shared_ptr<ExportDialog> open(ExportFormat format) {
    return open_export_dialog(shared, dialogs, parent, format);
  }
};

class ExportDialogGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
};

std::string label_of(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

TEST_F(ExportDialogGui, OpensWithTheStoredJpegQuality) {
  struct Case {
    std::optional<store::SettingValue> stored;
    int want;
  };
  const Case cases[] = {
      {std::nullopt, 90},
      {store::SettingValue{std::int64_t{150}}, 100},
      {store::SettingValue{72.6}, 72},
      {store::SettingValue{std::string("high")}, 90},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.frame("Card", 1000, 100, 50);
    if (c.stored) {
      ASSERT_TRUE(store::set_value(scene.dir.path / "settings", kQualityKey, *c.stored));
    }
    auto d = scene.open(ExportFormat::Jpeg);
    EXPECT_EQ(d->model.quality, c.want);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(d->quality_slider)), c.want);
    EXPECT_EQ(label_of(d->quality_label), fmt::format("{}%", c.want));
    EXPECT_STREQ(gtk_window_get_title(d->window), "Export JPEG");
    cancel(*d);
  }
  // Confirming a JPEG stores its quality; a PNG leaves it.
  Scene scene;
  scene.frame("Card", 1000, 100, 50);
  auto jpeg = scene.open(ExportFormat::Jpeg);
  gtk_range_set_value(GTK_RANGE(jpeg->quality_slider), 55);
  click(jpeg->export_button);
  auto stored = [&] { return stored_quality(scene.dir.path / "settings"); };
  EXPECT_EQ(stored(), 55);
  ASSERT_TRUE(scene.dialogs->cancel_chooser());
  auto png = scene.open(ExportFormat::Png);
  click(png->export_button);
  EXPECT_EQ(stored(), 55);
  cancel(*jpeg);
  cancel(*png);
}

TEST_F(ExportDialogGui, ABurstOfChangesDrawsOnePreview) {
  Scene scene;
  scene.frame("Card", 1000, 200, 100);
  auto d = scene.open(ExportFormat::Jpeg);
  std::chrono::steady_clock::time_point last_change;
  for (int q = 10; q < 60; q += 5) {
    last_change = std::chrono::steady_clock::now();
    gtk_range_set_value(GTK_RANGE(d->quality_slider), q);
  }
  EXPECT_EQ(d->previews, 0);
  spin_until([&] { return d->previews > 0; });
  // Never sooner than the wait after the last change, however busy the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - last_change, std::chrono::milliseconds(200));
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(d->previews, 1);
  EXPECT_EQ(d->model.quality, 55);
  // An unreduced preview tells the file's size.
  ASSERT_TRUE(d->model.estimate.has_value());
  EXPECT_NE(label_of(d->size_label).find(" bytes"), std::string::npos) << label_of(d->size_label);
  cancel(*d);
}

TEST_F(ExportDialogGui, WidthAndFormatsShapeTheDialog) {
  Scene scene;
  scene.frame("Poster", 1000, 500, 250);
  auto d = scene.open(ExportFormat::Png);
  EXPECT_EQ(label_of(d->dimensions_label), "500 \u00d7 250 px");
  EXPECT_FALSE(gtk_widget_get_visible(d->width_field));
  // "Width…" is the entry after the offered scales.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d->scale_list), guint(d->model.scales.size()));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(d->width_field), 2000);
  EXPECT_TRUE(gtk_widget_get_visible(d->width_field));
  EXPECT_EQ(d->model.scale, 4);
  EXPECT_EQ(label_of(d->dimensions_label), "2,000 \u00d7 1,000 px");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d->scale_list), 1);
  EXPECT_FALSE(gtk_widget_get_visible(d->width_field));
  EXPECT_EQ(d->model.scale, 2);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d->format_list), 3);  // PDF
  EXPECT_FALSE(gtk_widget_get_visible(d->resolution_row));
  EXPECT_FALSE(gtk_widget_get_visible(d->quality_row));
  EXPECT_FALSE(gtk_widget_get_visible(d->transparent_check));
  EXPECT_EQ(label_of(d->dimensions_label), "500 \u00d7 250 pt");
  EXPECT_EQ(label_of(d->size_label), "");
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(d->preview)), nullptr);
  cancel(*d);
}

TEST_F(ExportDialogGui, LargeSubjectsPreviewAtReducedSize) {
  Scene scene;
  scene.frame("Wall", 1000, 5000, 5000);
  auto d = scene.open(ExportFormat::Png);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d->scale_list), 1);  // 2×: 100 million pixels
  ASSERT_EQ(d->model.scale, 2);
  spin_until([&] { return d->previews > 0; });
  EXPECT_EQ(label_of(d->size_label), "\u00b7 Preview at reduced size");
  EXPECT_TRUE(gtk_widget_get_sensitive(d->export_button));
  cancel(*d);
}

TEST_F(ExportDialogGui, ExportWritesTheChosenFileOffTheGtkThread) {
  Scene scene;
  scene.frame("Poster", 1000, 500, 250, t::rgb(1, 0, 0));
  auto d = scene.open(ExportFormat::Png);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d->scale_list), guint(d->model.scales.size()));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(d->width_field), 2000);
  std::optional<std::thread::id> worker;
  bool finished = false;
  d->finished = [&](std::optional<std::thread::id> w) {
    worker = w;
    finished = true;
  };
  click(d->export_button);
  ASSERT_EQ(scene.dialogs->open_choosers(), 1u);
  const auto& choice = scene.dialogs->choosers().back().choice;
  EXPECT_EQ(choice.title, "Export");
  EXPECT_EQ(choice.filters.size(), 1u);
  EXPECT_EQ(choice.filters[0].name, "PNG");
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "poster"}));
  EXPECT_EQ(d->window, nullptr);  // closed once a file was chosen
  ASSERT_TRUE(spin_until([&] { return finished; }));
  ASSERT_TRUE(worker.has_value());
  EXPECT_NE(*worker, std::this_thread::get_id());
  EXPECT_EQ(scene.notes().front(), (std::pair<std::string, std::string>{"Export", "poster.png saved"}));
  const auto png = io::import::decode_picture_file(scene.dir.path / "poster.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->picture.width, 2000u);
  EXPECT_EQ(png->picture.height, 1000u);
}

TEST_F(ExportDialogGui, TheFileShowsTheDocumentAsConfirmed) {
  Scene scene;
  const NodeId f = scene.frame("Card", 1000, 40, 20, t::rgb(1, 0, 0));
  auto d = scene.open(ExportFormat::Png);
  bool finished = false;
  d->finished = [&](std::optional<std::thread::id>) { finished = true; };
  click(d->export_button);
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "card.png"}));
  // Turned blue at once: the job works from its snapshot.
  scene.shared->edit([&](Session& s) {
    model::Node blue = t::with_fill(*s.committed().node(f)->node, t::rgb(0, 0, 1));
    EXPECT_TRUE(s.commit(model::tx::Tx::make("fill").with(model::tx::TxOp::SetNode{
                             std::make_shared<const model::Node>(std::move(blue)), f}),
                         "style.fill"));
  });
  ASSERT_TRUE(spin_until([&] { return finished; }));
  const auto png = io::import::decode_picture_file(scene.dir.path / "card.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->picture.pixels[0], 255);
  EXPECT_EQ(png->picture.pixels[2], 0);
}

TEST_F(ExportDialogGui, PdfsCountTheirPagesAndFailuresAlert) {
  Scene scene;
  scene.frame("A", 1000, 100, 100);
  scene.frame("B", 1200, 100, 100);
  scene.frame("C", 1400, 100, 100);
  auto d = scene.open(ExportFormat::Pdf);
  click(d->export_button);
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "poster.pdf"}));
  EXPECT_EQ(scene.notes().front(), (std::pair<std::string, std::string>{"Export", "poster.pdf saved, 3 pages"}));
  // A folder that cannot take the file: a note and the alert.
  auto again = scene.open(ExportFormat::Png);
  bool finished = false;
  again->finished = [&](std::optional<std::thread::id>) { finished = true; };
  click(again->export_button);
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "missing" / "x.png"}));
  ASSERT_TRUE(spin_until([&] { return finished; }));
  EXPECT_EQ(scene.notes().front().first, "Export");
  EXPECT_EQ(scene.notes().front().second, "\u201cx.png\u201d could not be saved: No such file or directory.");
  ASSERT_FALSE(scene.dialogs->shown().empty());
  EXPECT_EQ(scene.dialogs->shown().back().alert.message, "Couldn\u2019t export \u201cx.png\u201d");
  EXPECT_EQ(scene.dialogs->shown().back().alert.detail, scene.notes().front().second);
  // A read-only folder: PDF pages are written on this thread.
  const fs::path locked = scene.dir.path / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  {
    base::testing::NoPermissionOverride as_user;
    ASSERT_TRUE(as_user.in_force());
    auto pdf = scene.open(ExportFormat::Pdf);
    click(pdf->export_button);
    ASSERT_TRUE(scene.dialogs->choose({locked / "y.pdf"}));
  }
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(scene.notes().front(),
            (std::pair<std::string, std::string>{"Export", "\u201cy.pdf\u201d could not be saved: Permission denied."}));
  EXPECT_EQ(scene.dialogs->shown().back().alert.message, "Couldn\u2019t export \u201cy.pdf\u201d");
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(ExportDialogGui, TheWindowsExportActionsOpenTheDialogs) {
  Scene scene;
  scene.frame("A", 1000, 100, 100);
  const facade::FileContext ctx{scene.shared, scene.dialogs, scene.parent};
  for (const char* id : {"file.export_png", "file.export_jpeg", "file.export_pdf", "file.export_svg"}) {
    EXPECT_EQ(run_file_action(ctx, id), (facade::ActionOutcome{"Export", true})) << id;
  }
  EXPECT_EQ(run_file_action(ctx, "file.export_screens"), (facade::ActionOutcome{"Export for Screens", true}));
  EXPECT_EQ(run_file_action(facade::FileContext{scene.shared, scene.dialogs, nullptr}, "file.export_png"),
            (facade::ActionOutcome{"Export needs a window", false}));
  // Each opened a window of its own over the parent.
  std::vector<GtkWindow*> over;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(tops, i));
    if (gtk_window_get_transient_for(w) == scene.parent.get()) over.push_back(w);
    g_object_unref(w);
  }
  std::vector<std::string> titles;
  for (GtkWindow* w : over) titles.emplace_back(gtk_window_get_title(w));
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Export JPEG", "Export PDF", "Export PNG", "Export SVG",
                                              "Export for Screens"}));
  for (GtkWindow* w : over) gtk_window_destroy(w);
}

TEST_F(ExportDialogGui, SelectionOnlySizesAreComputedOnce) {
  Scene scene;
  scene.frame("Page frame", 1000, 400, 300);
  const NodeId dot = scene.add(t::filled_rect(10, 10, 30, 20));
  auto hidden = scene.open(ExportFormat::Png);
  EXPECT_FALSE(gtk_widget_get_visible(hidden->selection_check));
  cancel(*hidden);
  scene.shared->edit([&](Session& s) { s.set_selection({dot}); });
  auto d = scene.open(ExportFormat::Png);
  ASSERT_TRUE(gtk_widget_get_visible(d->selection_check));
  EXPECT_EQ(label_of(d->dimensions_label), "400 \u00d7 300 px");
  gtk_check_button_set_active(GTK_CHECK_BUTTON(d->selection_check), TRUE);
  EXPECT_EQ(label_of(d->dimensions_label), "20 \u00d7 10 px");
  gtk_check_button_set_active(GTK_CHECK_BUTTON(d->selection_check), FALSE);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(d->selection_check), TRUE);
  EXPECT_EQ(d->sizes_computed, 2);
  // The name offered is the selection's.
  click(d->export_button);
  EXPECT_EQ(scene.dialogs->choosers().back().choice.suggested_name, "rect.png");
  ASSERT_TRUE(scene.dialogs->cancel_chooser());
  cancel(*d);
}

TEST_F(ExportDialogGui, EscapeCancels) {
  Scene scene;
  scene.frame("A", 1000, 100, 100);
  auto d = scene.open(ExportFormat::Png);
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(d->window));
  GtkEventController* keys = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && keys == nullptr; ++i) {
    auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(c)) keys = c;
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_NE(keys, nullptr);
  gboolean stopped = FALSE;
  g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_a, 0u, GdkModifierType(0), &stopped);
  EXPECT_FALSE(stopped);
  EXPECT_NE(d->window, nullptr);
  g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Escape, 0u, GdkModifierType(0), &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(d->window, nullptr);
  EXPECT_TRUE(scene.dialogs->choosers().empty());
}

TEST_F(ExportDialogGui, CancellingTheChooserKeepsTheDialog) {
  Scene scene;
  scene.frame("A", 1000, 100, 100);
  auto d = scene.open(ExportFormat::Svg);
  click(d->export_button);
  ASSERT_TRUE(scene.dialogs->cancel_chooser());
  EXPECT_NE(d->window, nullptr);
  click(d->export_button);
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "a.svg"}));
  EXPECT_EQ(scene.notes().front(), (std::pair<std::string, std::string>{"Export", "a.svg saved"}));
  std::ifstream in(scene.dir.path / "a.svg");
  const std::string svg((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(svg.find("<svg"), std::string::npos);
}

// ---------------------------------------------------------------- Screens

void two_pages(Scene& scene) {
  scene.frame("Home", 1000, 40, 20);
  scene.frame("About", 1100, 40, 20);
  scene.shared->edit([](Session& s) {
    model::Page p = model::Page::make("Second");
    const model::PageId id = p.id;
    ASSERT_TRUE(s.commit(model::tx::Tx::make("page").with(
                             model::tx::TxOp::InsertPage{std::move(p), s.committed().pages.size()}),
                         "page.new"));
    s.go_to_page(id);
  });
  scene.frame("Home", 0, 40, 20);
}

TEST_F(ExportDialogGui, ScreensWriteTheExpectedTree) {
  Scene scene;
  two_pages(scene);
  ASSERT_EQ(run_file_action(facade::FileContext{scene.shared, scene.dialogs, scene.parent},
                            "file.export_screens")
                ->text,
            "Export for Screens");
  auto d = open_screens_dialog(scene.shared, scene.dialogs, scene.parent);
  ASSERT_EQ(d->target_rows.size(), 3u);
  click(d->folder_button);
  ASSERT_EQ(scene.dialogs->choosers().back().choice.kind, dialogs::FileChoice::Kind::Folder);
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "out"}));
  EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(d->folder_button)), (scene.dir.path / "out").string());
  gtk_check_button_set_active(GTK_CHECK_BUTTON(d->scale_rows[1].second), TRUE);  // 2x
  gtk_check_button_set_active(GTK_CHECK_BUTTON(d->format_rows[3].second), TRUE);  // PDF
  click(d->export_button);
  ASSERT_TRUE(spin_until([&] { return d->window == nullptr; }));
  EXPECT_EQ(exporter::testing::file_tree(scene.dir.path / "out"),
            (std::vector<std::string>{"Page 1/About.pdf", "Page 1/About.png", "Page 1/About@2x.png",
                                      "Page 1/Home.pdf", "Page 1/Home.png", "Page 1/Home@2x.png",
                                      "Second/Home.pdf", "Second/Home.png", "Second/Home@2x.png"}));
  EXPECT_EQ(scene.notes().front(), (std::pair<std::string, std::string>{"Export for Screens", "9 files written"}));
  EXPECT_TRUE(scene.dialogs->shown().empty());
}

TEST_F(ExportDialogGui, ScreensStopOnCancelAndAlertFailuresOnce) {
  Scene scene;
  for (int k = 0; k < 12; ++k) scene.frame(fmt::format("F{}", k), 1000 + 100.0 * k, 40, 20);
  auto d = open_screens_dialog(scene.shared, scene.dialogs, scene.parent);
  d->folder = scene.dir.path / "stopped";
  click(d->export_button);
  // One turn of the loop at a time: each runs at most one job.
  const fs::path first = scene.dir.path / "stopped" / "F0.png";
  for (int turns = 0; turns < 10000 && !fs::exists(first); ++turns) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(fs::exists(first));
  click(d->cancel_button);
  EXPECT_EQ(d->window, nullptr);
  ASSERT_TRUE(spin_until([&] {
    return !scene.notes().empty() && scene.notes().front().first == "Export for Screens";
  }));
  const std::size_t written = exporter::testing::file_tree(scene.dir.path / "stopped").size();
  EXPECT_LT(written, 12u);
  EXPECT_EQ(scene.notes().front().second, fmt::format("Stopped after {} files", written));
  // Nothing to export and no format: the dialog stays, with its alert.
  auto none = open_screens_dialog(scene.shared, scene.dialogs, scene.parent);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(none->format_rows[0].second), FALSE);
  click(none->export_button);
  EXPECT_EQ(scene.dialogs->shown().back().alert.detail, "Choose something to export and a format.");
  EXPECT_NE(none->window, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(none->export_button));
  // A folder under a file: one failure text, shown once the dialog closed.
  std::ofstream(scene.dir.path / "file") << "x";
  none->folder = scene.dir.path / "file" / "out";
  gtk_check_button_set_active(GTK_CHECK_BUTTON(none->format_rows[0].second), TRUE);
  click(none->export_button);
  ASSERT_TRUE(spin_until([&] { return none->window == nullptr; }));
  EXPECT_EQ(scene.notes().front().second, "0 files written, 1 skipped");
  EXPECT_EQ(scene.dialogs->shown().back().alert.message, "Some files were not written");
  EXPECT_EQ(scene.dialogs->shown().back().parent, scene.parent.get());
}

}  // namespace
}  // namespace app::exporting
