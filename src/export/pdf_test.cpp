#include "export/pdf.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/process.hpp"
#include "export/encode.hpp"
#include "export/export_testing.hpp"
#include "io/svg/drawing_compare_testing.hpp"
#include "model/node.hpp"
#include "render/test_support.hpp"

namespace exporter::pdf {
namespace {

namespace fs = std::filesystem;
using Dir = testing::TempDir;
namespace t = ::render::testing;
using model::NodeId;
using t::DocBuilder;

model::Node named_frame(double x0, double y0, double x1, double y1, std::string_view name) {
  model::Node f = t::with_fill(t::frame(x0, y0, x1, y1), t::rgb(1, 1, 1));
  f.name = model::SharedText(name);
  return f;
}

model::Paint linear(model::Rgba from, model::Rgba to) {
  model::Paint p = model::Paint::solid(from);
  model::paint::Linear g;
  g.start = {0, 0.5};
  g.end = {1, 0.5};
  g.stops = model::paint::make_stops({{0, from}, {1, to}});
  p.kind = g;
  return p;
}

// Vector shapes, a gradient and text on one frame.
NodeId vector_frame(DocBuilder& b, double x, std::string_view name) {
  const NodeId f = b.add(named_frame(x, 0, x + 300, 200, name));
  b.add(t::with_paints(t::rect(x + 20, 20, x + 280, 80),
                       {linear(t::rgb(1, 0, 0), t::rgb(0, 0, 1))}),
        f);
  b.add(t::with_stroke(t::with_fill(t::ellipse(x + 30, 100, x + 130, 180), t::rgb(0, 0.6f, 0.2f)),
                       t::stroke(t::rgb(0, 0, 0), 3)),
        f);
  // Reaches past the frame's edge: the page must cut it as the clip does.
  b.add(t::with_fill(t::ellipse(x + 250, 150, x + 350, 250), t::rgb(0.9f, 0.6f, 0)), f);
  model::Node label = t::with_fill(t::text("Vector text", 24), t::rgb(0.1f, 0.1f, 0.1f));
  label.transform = geom::Affine{1, 0, 0, 1, x + 150, 120};
  b.add(label, f);
  return f;
}

class ExportPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)gtk_init_check(); }
};

TEST_F(ExportPdf, PagesFollowTheSubjectsAsOtherProgramsReadThem) {
  DocBuilder b;
  const NodeId a = b.add(named_frame(0, 0, 800, 600, "A"));
  const NodeId c = b.add(named_frame(1000, 0, 2920, 1080, "B"));
  const NodeId flat = b.add(named_frame(0, 700, 100, 700, "Flat"));  // no height
  render::ExportContext context(b.doc);
  std::vector<ExportSubject> subjects;
  for (NodeId id : {a, c, flat}) subjects.push_back(*subject::frame_subject(b.doc, id));
  Dir dir;
  const fs::path target = dir.path / "out.pdf";
  const auto pages = export_pdf(context, subjects, "Poster \u00e9t\u00e9", target);
  ASSERT_TRUE(pages.has_value()) << pages.error().message;
  EXPECT_EQ(*pages, 3u);
  const std::string info = testing::program_output("pdfinfo", {"-f", "1", "-l", "3", target.string()});
  for (const char* line : {"Pages: +3\n", "Creator: +Marqueline\n", "Title: +Poster \u00e9t\u00e9\n",
                           "Page +1 size: +800 x 600 pts", "Page +2 size: +1920 x 1080 pts",
                           "Page +3 size: +100 x 1 pts"}) {
    EXPECT_TRUE(std::regex_search(info, std::regex(line))) << line << "\n" << info;
  }
  testing::program_output("qpdf", {"--check", target.string()});
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.pdf"});
}

TEST_F(ExportPdf, VectorsStayVectorsAndDrawAsOurPictures) {
  DocBuilder b;
  const NodeId f = vector_frame(b, 0, "Card");
  render::ExportContext context(b.doc);
  const ExportSubject s = *subject::frame_subject(b.doc, f);
  Dir dir;
  const fs::path target = dir.path / "card.pdf";
  ASSERT_TRUE(export_pdf(context, std::span(&s, 1), "Card", target).has_value());
  // pdfimages lists a header and a rule, then one line per image.
  const std::string images = testing::program_output("pdfimages", {"-list", target.string()});
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
  // poppler's drawing at 72 dpi against our PNG of the same subject.
  testing::program_output("pdftocairo", {"-png", "-r", "72", "-singlefile", target.string(),
                           (dir.path / "poppler").string()});
  const auto png = render::render_subject(context, s, false, 1);
  ASSERT_TRUE(png.has_value());
  ASSERT_TRUE(encode::save_image(*png, ExportFormat::Png, 90, dir.path / "ours.png").has_value());
  const auto theirs = io::svg::testing::read_png(dir.path / "poppler.png");
  const auto ours = io::svg::testing::read_png(dir.path / "ours.png");
  ASSERT_TRUE(theirs && ours);
  ASSERT_EQ(theirs->width, ours->width);
  ASSERT_EQ(theirs->height, ours->height);
  const double share = io::svg::testing::differing_share(*theirs, *ours);
  std::printf("pdf page vs png: %.3f%% of pixels differ\n", share * 100);
  EXPECT_LE(share, 0.01);
  // The control: a picture of another subject must fail the same bar.
  DocBuilder other;
  const NodeId g = other.add(named_frame(0, 0, 300, 200, "Other"));
  other.add(t::filled_rect(0, 0, 300, 120, t::rgb(0.9f, 0.1f, 0.1f)), g);
  render::ExportContext other_context(other.doc);
  const auto wrong = render::render_subject(other_context, *subject::frame_subject(other.doc, g), false, 1);
  ASSERT_TRUE(encode::save_image(*wrong, ExportFormat::Png, 90, dir.path / "wrong.png").has_value());
  EXPECT_GT(io::svg::testing::differing_share(*theirs, *io::svg::testing::read_png(dir.path / "wrong.png")),
            0.01);
}

TEST_F(ExportPdf, FailuresLeaveTheTargetAsItWas) {
  DocBuilder b;
  const NodeId a = b.add(named_frame(0, 0, 100, 100, "A"));
  const NodeId gone = b.add(named_frame(200, 0, 300, 100, "Gone"));
  const NodeId c = b.add(named_frame(400, 0, 500, 100, "C"));
  std::vector<ExportSubject> subjects;
  for (NodeId id : {a, gone, c}) subjects.push_back(*subject::frame_subject(b.doc, id));
  b.remove(gone);
  render::ExportContext context(b.doc);
  Dir dir;
  const fs::path target = dir.path / "keep.pdf";
  std::ofstream(target) << "old";
  EXPECT_EQ(export_pdf(context, subjects, "T", target).error().message,
            "That frame is no longer in the document.");
  EXPECT_EQ(export_pdf(context, {}, "T", target).error().message, "Nothing to export.");
  EXPECT_EQ(export_pdf(context, std::span(subjects).first(1), std::string("a\0b", 3), target)
                .error()
                .message,
            "\u201ckeep.pdf\u201d could not be saved: the name holds a NUL character.");
  EXPECT_FALSE(export_pdf(context, std::span(subjects).first(1), "T", dir.path / "no" / "x.pdf"));
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.pdf"});
}

}  // namespace
}  // namespace exporter::pdf
