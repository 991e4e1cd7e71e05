#include "ui/commands/view_run.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmds/guides.hpp"
#include "commands/layout_edit.hpp"
#include "model/board.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/commands/view_commands.hpp"
#include "ui/guides/guides_layer.hpp"
#include "ui/guides/guides_testing.hpp"

namespace ui::commands {

void PrintTo(const ViewOutcome& o, std::ostream* os) {
  *os << static_cast<int>(o.kind) << " \"" << o.message << "\"";
}

namespace {

namespace cg = ::commands::guides;
using canvas::Canvas;
using canvas::CanvasState;
using canvas::testing::RecordingHost;
using canvas::testing::RecordingSurface;
using guides::GuidesLayer;
using guides::testing::HistoryGuidesHost;
using Kind = ViewOutcome::Kind;
using namespace render::testing;

class GtkTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kTypes = ::testing::AddGlobalTestEnvironment(new GtkTypes);
const auto& kFonts = text::testing::use_test_fonts();

ViewOutcome done(std::string m) {
  return {Kind::Done, std::move(m)};
}
ViewOutcome failed(std::string m) {
  return {Kind::Failed, std::move(m)};
}

class ViewCommandsTest : public ::testing::Test {
 protected:
  DocBuilder b;
  std::shared_ptr<RecordingHost> canvas_host;
  RecordingSurface surface;
  base::CheckedCell<CanvasState> state;
  std::unique_ptr<Canvas> canvas;
  std::optional<model::history::EditHistory> history;
  std::shared_ptr<HistoryGuidesHost> host;
  std::shared_ptr<GuidesLayer> layer;

  void build(bool with_canvas = true) {
    (void)kFonts;
    history.emplace(model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook));
    host = std::make_shared<HistoryGuidesHost>(*history, b.page);
    layer = GuidesLayer::create(host);
    if (!with_canvas) return;
    canvas_host = std::make_shared<RecordingHost>(b.doc, b.page);
    canvas = std::make_unique<Canvas>(canvas_host, surface, state);
    canvas->on_resized(1600, 1200);
    canvas->set_pan_zoom({0, 0}, 1.0);
    GuidesLayer::attach(layer, *canvas);
  }
  ViewOutcome run(std::string_view id) { return run_view_command(layer, id); }
};

TEST_F(ViewCommandsTest, TogglesAndTheirMessages) {
  build();
  const struct {
    std::string_view id;
    std::string first, second;
  } cases[] = {
      {"view.rulers", "Rulers on", "Rulers off"},
      {"guides.hide", "Guides off", "Guides on"},
      {"guides.lock", "Guides locked on", "Guides locked off"},
      {"view.snap_grid", "Snap to Grid on", "Snap to Grid off"},
      {"view.snap_pixel", "Snap to Pixel on", "Snap to Pixel off"},
      {"view.pixel_grid", "Pixel Grid off", "Pixel Grid on"},
      {"view.ruler_mode", "Rulers count from the canvas", "Rulers count from the frame"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.id), done(c.first)) << c.id;
    EXPECT_EQ(run(c.id), done(c.second)) << c.id;
  }
  EXPECT_EQ(run("edit.select_all"), ViewOutcome{}) << "not a view command";
  EXPECT_EQ(history->undo_count(), 0u);
  // Hiding the rulers drops their pointer marker.
  run("view.rulers");
  (void)layer->motion(*canvas, {}, 50, 60);
  EXPECT_TRUE(layer->state().ruler_marker.has_value());
  run("view.rulers");
  EXPECT_FALSE(layer->state().ruler_marker.has_value());
}

TEST_F(ViewCommandsTest, RulerUnits) {
  build();
  EXPECT_EQ(run("rulers.unit.px"), done("Rulers are already in px"));
  EXPECT_EQ(history->undo_count(), 0u);
  EXPECT_EQ(run("rulers.unit.furlong"), failed("furlong is not a ruler unit"));
  EXPECT_EQ(run("rulers.unit."), failed(" is not a ruler unit"));
  EXPECT_EQ(run("rulers.unit.mm"), done("Rulers in mm"));
  EXPECT_EQ(host->steps, std::vector<std::string>{"rulers.unit.mm"});
  EXPECT_EQ(layer->is_checked("rulers.unit.mm"), true);
  EXPECT_EQ(layer->is_checked("rulers.unit.px"), false);
  EXPECT_EQ(run("rulers.unit.mm"), done("Rulers are already in mm"));
}

TEST_F(ViewCommandsTest, Frames) {
  const model::NodeId one = b.add(with_fill(frame(0, 0, 100, 100), rgb(1, 1, 1)));
  build();
  EXPECT_EQ(run("frame.next"), failed("There is only one frame"));
  EXPECT_EQ(layer->is_checked("frame.export"), true) << "boards export by default";
  EXPECT_EQ(run("frame.export"), done("Frame not exported"));
  EXPECT_EQ(layer->is_checked("frame.export"), false);
  EXPECT_EQ(run("frame.export"), done("Frame exported"));
  EXPECT_EQ(run("frame.orientation"), failed("nothing changes")) << "a square";
  const model::NodeId two = b.add(with_fill(frame(200, 0, 300, 50), rgb(1, 1, 1)));
  const model::NodeId three = b.add(with_fill(frame(400, 0, 500, 50), rgb(1, 1, 1)));
  build();
  layer->remember_frame(three);
  EXPECT_EQ(run("frame.next"), done("Frame shown"));
  EXPECT_EQ(layer->state().current_frame, one) << "wraps to the first";
  layer->remember_frame(std::nullopt);
  EXPECT_EQ(run("frame.previous"), done("Frame shown"));
  EXPECT_EQ(layer->state().current_frame, three) << "from index 0 to the last";
  host->sel = {two};
  EXPECT_EQ(run("frame.orientation"), done("Orientation switched"));
  EXPECT_EQ(run("view.fit_frame"), done("Frame in the window"));
  EXPECT_EQ(run("frame.fit_to_artwork"), done("Frame fitted to the artwork"));
  EXPECT_EQ(host->steps,
            (std::vector<std::string>{"frame.orientation", "frame.fit_to_artwork"}));
}

TEST_F(ViewCommandsTest, GuidesCommands) {
  const model::NodeId e = b.add(ellipse(10, 20, 30, 60));
  build();
  EXPECT_EQ(run("guides.make"), failed("Select a box or a straight line to make guides"));
  EXPECT_EQ(run("guides.clear"), failed("There are no guides"));
  EXPECT_EQ(run("guides.release"), failed("There are no guides to release"));
  host->sel = {e};
  EXPECT_EQ(run("guides.make"), done("Guides made"));
  EXPECT_TRUE(host->sel.empty()) << "the selection is cleared";
  EXPECT_EQ(history->document().page(b.page)->guides->size(), 4u);
  EXPECT_EQ(run("guides.release"), done("Guides released"));
  EXPECT_EQ(host->sel.size(), 4u) << "the new lines are selected";
  EXPECT_EQ(run("guides.clear"), failed("There are no guides"));
}

TEST_F(ViewCommandsTest, ZoomsAndWhatTheyNeed) {
  const model::NodeId r = b.add(filled_rect(10, 10, 50, 50));
  build();
  EXPECT_EQ(run("view.zoom_selection"), failed("Select something to zoom to"));
  EXPECT_EQ(run("view.fit_frame"), failed("This page has no frame"));
  EXPECT_EQ(run("frame.size"), failed("This page has no frame"));
  EXPECT_EQ(run("view.zoom_in"), done("Zoomed in"));
  EXPECT_GT(canvas->zoom(), 1.0);
  EXPECT_EQ(run("view.actual_size"), done("Actual size"));
  EXPECT_EQ(run("view.zoom_out"), done("Zoomed out"));
  EXPECT_EQ(run("view.fit_all"), done("Everything in the window"));
  host->sel = {r};
  canvas_host->sel = {r};
  canvas->sync_from_host();
  EXPECT_EQ(run("view.zoom_selection"), done("Zoomed to the selection"));
  EXPECT_EQ(run("guides.unknown"), ViewOutcome{});

  build(/*with_canvas=*/false);
  for (const char* id : {"view.zoom_in", "view.zoom_out", "view.fit_all", "view.actual_size",
                         "view.zoom_selection"}) {
    EXPECT_EQ(run(id), failed("There is no canvas to zoom")) << id;
  }
}

TEST_F(ViewCommandsTest, AViewCommandWithoutARowIsNotBuiltYet) {
  build();
  const auto also_grid = [](std::string_view id) { return id == "view.grid" || is_view_command(id); };
  EXPECT_EQ(run_view_command(layer, "view.grid", also_grid), failed("view.grid is not built yet"));
  EXPECT_EQ(run_view_command(layer, "view.rulers", also_grid), done("Rulers on"));
  EXPECT_EQ(run("view.grid"), ViewOutcome{}) << "the registry's test decides";
}

// A locked document refuses the step: the command says so rather than
// reporting success, and the host still shows its note.
TEST(ViewCommands, RefusedTransactionIsReported) {
  DocBuilder b;
  b.add(with_fill(frame(0, 0, 100, 100), rgb(1, 1, 1)));
  b.doc.locked = true;
  auto history = model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook);
  auto host = std::make_shared<HistoryGuidesHost>(history, b.page);
  auto layer = GuidesLayer::create(host);
  const auto out = run_view_command(layer, "rulers.unit.mm");
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_NE(out.message, "Rulers in mm");
  EXPECT_FALSE(out.message.empty());
  EXPECT_EQ(run_view_command(layer, "frame.export").kind, Kind::Failed);
  EXPECT_EQ(run_view_command(layer, "guides.make").kind, Kind::Failed);
  EXPECT_TRUE(host->steps.empty());
  EXPECT_EQ(host->notes.size(), 2u);
  EXPECT_EQ(run_view_command(layer, "view.rulers"), done("Rulers on")) << "toggles need no step";
}

}  // namespace
}  // namespace ui::commands
