#include "export/screens.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "export/export_testing.hpp"
#include "model/node.hpp"
#include "io/picture.hpp"
#include "render/test_support.hpp"

namespace exporter::screens {
namespace {

namespace fs = std::filesystem;
using Dir = testing::TempDir;
namespace t = ::render::testing;
using model::NodeId;
using t::DocBuilder;

model::Node named(model::Node n, std::string_view name) {
  n.name = model::SharedText(name);
  return n;
}

NodeId add_frame(DocBuilder& b, std::string_view name, double x = 0) {
  return b.add(named(t::with_fill(t::frame(x, 0, x + 20, 10), t::rgb(0.2f, 0.4f, 0.8f)), name));
}

ScreensTarget frame_target(NodeId id) { return {ScreensTarget::Kind::Frame, id.value}; }

std::vector<std::string> names_of(const ScreensPlan& p, const fs::path& folder) {
  std::vector<std::string> out;
  for (const ScreensJob& job : p.jobs) out.push_back(job.path.lexically_relative(folder).string());
  return out;
}

TEST(ExportScreens, NameRules) {
  const std::pair<double, const char*> suffixes[] = {
      {1, ""}, {2, "@2x"}, {1.5, "@1.5x"}, {0.75, "@0.75x"}, {10, "@10x"}, {2.000004, "@2x"}, {1 + 1e-10, ""}};
  for (const auto& [scale, want] : suffixes) EXPECT_EQ(scale_suffix(scale), want) << scale;
  const std::pair<const char*, const char*> sanitised[] = {
      {"a/b: c?", "a_b_ c_"},  {"   ", "Untitled"},       {"", "Untitled"},  {"..", "_"},
      {".", "_"},              {" .. ", "_"},            {"a\tb", "a_b"},   {"x<>|\"*\\", "x______"},
      {"caf\u00e9 \u2003", "caf\u00e9"}, {"a..b", "a..b"}, {"\u0085x", "_x"},
  };
  for (const auto& [in, want] : sanitised) EXPECT_EQ(sanitize_file_name(in), want) << in;
  std::unordered_set<std::string> used;
  EXPECT_EQ(unique_name("Icon", used), "Icon");
  EXPECT_EQ(unique_name("icon", used), "icon 2");
  EXPECT_EQ(unique_name("ICON", used), "ICON 3");
}

TEST(ExportScreens, PlansNameEveryFile) {
  struct Case {
    const char* what;
    std::vector<double> scales;
    std::vector<ExportFormat> formats;
    std::string name_template;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"same names on one page", {1}, {ExportFormat::Png}, "{name}{scale}",
       {"Home.png", "Home 2.png", "a_b_ c_.png"}},
      {"scales without {scale}; one PDF", {1, 2, 3}, {ExportFormat::Png, ExportFormat::Pdf}, "{name}",
       {"Home.png", "Home@2x.png", "Home@3x.png", "Home.pdf", "Home 2.png", "Home 2@2x.png",
        "Home 2@3x.png", "Home 2.pdf", "a_b_ c_.png", "a_b_ c_@2x.png", "a_b_ c_@3x.png", "a_b_ c_.pdf"}},
      {"an empty template is the default", {1, 2}, {ExportFormat::Png}, "  ",
       {"Home.png", "Home@2x.png", "Home 2.png", "Home 2@2x.png", "a_b_ c_.png", "a_b_ c_@2x.png"}},
      {"{n} counts entries", {1}, {ExportFormat::Jpeg, ExportFormat::Svg}, "{n}-{name}",
       {"1-Home.jpg", "1-Home.svg", "2-Home 2.jpg", "2-Home 2.svg", "3-a_b_ c_.jpg", "3-a_b_ c_.svg"}},
      {"page, format and a slash", {1}, {ExportFormat::Webp}, "{page}/{format}",
       {"Page 1_webp.webp", "Page 1_webp.webp", "Page 1_webp.webp"}},
      {"repeated extensions go before the suffix", {1, 2}, {ExportFormat::Png}, "{name}.png",
       {"Home.png", "Home@2x.png", "Home 2.png", "Home 2@2x.png", "a_b_ c_.png", "a_b_ c_@2x.png"}},
      {"no formats, no jobs", {1}, {}, "{name}", {}},
  };
  DocBuilder b;
  const NodeId h1 = add_frame(b, "Home");
  const NodeId h2 = add_frame(b, "Home", 40);
  const NodeId odd = add_frame(b, "a/b: c?", 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreensOptions o;
    o.scales = c.scales;
    o.formats = c.formats;
    o.folder = "/out";
    o.name_template = c.name_template;
    const ScreensPlan p = plan(b.doc, {frame_target(h1), frame_target(h2), frame_target(odd)}, o);
    EXPECT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(names_of(p, "/out"), c.want);
  }
}

TEST(ExportScreens, TargetsThatDoNotResolveAreSkipped) {
  DocBuilder b;
  const NodeId home = add_frame(b, "Home");
  model::Node off = named(t::frame(0, 0, 5, 5), "Off");
  off.exported = false;
  const NodeId no = b.add(off);
  const NodeId gone = add_frame(b, "Gone");
  b.remove(gone);
  const model::PageId framed = b.page;
  const model::PageId loose = b.add_page();
  b.page = loose;
  const NodeId shape = b.add(named(t::filled_rect(0, 0, 5, 5), "Dot"));
  const std::vector<ScreensTarget> targets{
      {ScreensTarget::Kind::Page, framed.value},  // has frames: through them only
      frame_target(no),
      frame_target(gone),
      {ScreensTarget::Kind::Object, gone.value},
      {ScreensTarget::Kind::Page, loose.value},
      {ScreensTarget::Kind::Object, shape.value},
      frame_target(home),
  };
  const ScreensPlan p = plan(b.doc, targets, ScreensOptions{});
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_EQ(p.entries[0].file_stem, "Page 2");
  EXPECT_EQ(p.entries[1].file_stem, "Dot");
  EXPECT_EQ(p.entries[2].file_stem, "Home");
  EXPECT_EQ(p.entries[2].number, 3u);
  EXPECT_EQ(p.entries[2].page_folder, "Page 1");
}

void rename_page(DocBuilder& b, model::PageId page, std::string_view name) {
  DocBuilder::must(b.doc, model::tx::Tx::make("rename").with(
                              model::tx::TxOp::UpdatePage{model::SharedText(name), model::Page::no_guides(), page}));
}

TEST(ExportScreens, PageNamesStayInside) {
  // Pages, frames and templates that come to dots only never name a folder
  // above the chosen one.
  DocBuilder b;
  rename_page(b, b.page, "..");
  const NodeId a = add_frame(b, "..");
  const model::PageId second = b.add_page();
  rename_page(b, second, " . ");
  b.page = second;
  const NodeId c = add_frame(b, "x");
  const model::PageId third = b.add_page();
  rename_page(b, third, "/..");
  b.page = third;
  const NodeId d = add_frame(b, "y");
  ScreensOptions o;
  o.folder = "/chosen";
  for (const std::string name_template : {"{name}", "{page}", "..", "{page}/{name}"}) {
    SCOPED_TRACE(name_template);
    o.name_template = name_template;
    const ScreensPlan p = plan(b.doc, {frame_target(a), frame_target(c), frame_target(d)}, o);
    ASSERT_EQ(p.jobs.size(), 3u);
    EXPECT_EQ(p.entries[0].page_folder, "_");
    EXPECT_EQ(p.entries[1].page_folder, "_ 2");
    EXPECT_EQ(p.entries[2].page_folder, "_..");  // a name, not a step up
    for (const ScreensJob& job : p.jobs) {
      const fs::path normal = job.path.lexically_normal();
      EXPECT_EQ(normal.parent_path().parent_path(), fs::path("/chosen")) << job.path;
      EXPECT_NE(normal.filename().string().rfind(".", 0), 0u) << job.path;
    }
  }
}

class ExportScreensRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)gtk_init_check(); }
};

// Writes SVG that names the subject.
struct FakeSvg final : ScreensSvgSource {
  std::expected<std::string, std::string> svg_text(const ExportSubject& subject, bool keep) override {
    return "<svg><!-- " + subject.name + (keep ? " kept" : " bare") + " --></svg>";
  }
};

TEST_F(ExportScreensRun, TwoPagesWriteTheExpectedTree) {
  DocBuilder b;
  rename_page(b, b.page, "Page");
  const NodeId home = add_frame(b, "Home");
  const NodeId about = add_frame(b, "About", 40);
  const model::PageId second = b.add_page();
  rename_page(b, second, "page");
  b.page = second;
  const NodeId other = add_frame(b, "Home");
  Dir dir;
  ScreensOptions o;
  o.folder = dir.path / "out";
  o.scales = {1, 2};
  o.formats = {ExportFormat::Png, ExportFormat::Jpeg, ExportFormat::Webp, ExportFormat::Pdf,
               ExportFormat::Svg};
  FakeSvg svg;
  ScreensBatch batch(b.doc, {frame_target(home), frame_target(about), frame_target(other)}, o, &svg);
  std::size_t steps = 0;
  while (const auto progress = batch.step()) {
    ++steps;
    EXPECT_EQ(progress->done, steps);
    EXPECT_EQ(progress->total, 24u);
  }
  EXPECT_EQ(steps, 24u);
  const ScreensOutcome outcome = batch.finish();
  EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.front();
  EXPECT_EQ(outcome.written.size(), 24u);
  std::vector<std::string> want;
  for (const char* stem : {"out/Page/About", "out/Page/Home", "out/page 2/Home"}) {
    for (const char* tail : {".jpg", ".pdf", ".png", ".svg", ".webp", "@2x.jpg", "@2x.png", "@2x.webp"}) {
      want.push_back(std::string(stem) + tail);
    }
  }
  EXPECT_EQ(testing::file_tree(dir.path), want);
  // The pictures are the frames at their scales; frames keep their paper.
  std::ifstream svg_file(dir.path / "out/Page/Home.svg");
  std::string text((std::istreambuf_iterator<char>(svg_file)), {});
  EXPECT_EQ(text, "<svg><!-- Home kept --></svg>");
  const auto png = io::import::decode_picture_file(dir.path / "out/Page/Home@2x.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->picture.width, 40u);
  EXPECT_EQ(png->picture.height, 20u);
  EXPECT_EQ(png->picture.pixels[3], 255);
}

TEST_F(ExportScreensRun, FailuresAreListedOnceEach) {
  DocBuilder b;
  const NodeId one = add_frame(b, "One");
  const NodeId two = add_frame(b, "Two", 40);
  Dir dir;
  std::ofstream(dir.path / "file") << "x";  // a folder cannot be made under a file
  ScreensOptions o;
  o.folder = dir.path / "file" / "out";
  o.formats = {ExportFormat::Png, ExportFormat::Pdf};
  ScreensBatch blocked(b.doc, {frame_target(one), frame_target(two)}, o, nullptr);
  while (blocked.step()) {
  }
  const ScreensOutcome out = blocked.finish();
  EXPECT_TRUE(out.written.empty());
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0].rfind("The folder \u201c" + (dir.path / "file" / "out").string() + "\u201d could not be made: ", 0), 0u)
      << out.failures[0];
  o.folder = dir.path / "svg";
  o.formats = {ExportFormat::Svg, ExportFormat::Png};
  ScreensBatch no_svg(b.doc, {frame_target(one), frame_target(two)}, o, nullptr);
  while (no_svg.step()) {
  }
  const ScreensOutcome svg_out = no_svg.finish();
  EXPECT_EQ(svg_out.failures, std::vector<std::string>{"SVG export is not available here."});
  EXPECT_EQ(svg_out.written.size(), 2u);
}

TEST_F(ExportScreensRun, FinishingEarlyRunsNoMoreJobs) {
  DocBuilder b;
  std::vector<ScreensTarget> targets;
  for (int k = 0; k < 10; ++k) targets.push_back(frame_target(add_frame(b, "F", 30.0 * k)));
  Dir dir;
  ScreensOptions o;
  o.folder = dir.path;
  ScreensBatch batch(b.doc, targets, o, nullptr);
  ASSERT_TRUE(batch.step());
  ASSERT_TRUE(batch.step());
  const ScreensOutcome out = batch.finish();
  EXPECT_EQ(out.written.size(), 2u);
  EXPECT_EQ(testing::file_tree(dir.path), (std::vector<std::string>{"F 2.png", "F.png"}));
  // Nothing resolves: the first step is the last, with nothing to say.
  ScreensBatch empty(b.doc, {frame_target(model::NodeId(987654321))}, o, nullptr);
  EXPECT_FALSE(empty.step());
  const ScreensOutcome none = empty.finish();
  EXPECT_TRUE(none.written.empty() && none.failures.empty());
}

}  // namespace
}  // namespace exporter::screens
