// The mql-render tool, run as a program.

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/testing/sanitized.hpp"
#include "base/testing/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ToolRun run_tool(std::vector<std::string> args) {
  base::process::Command cmd;
  cmd.program = std::string(MQL_BINARY_DIR) + "/mql-render";
  cmd.args = std::move(args);
  cmd.time_limit = std::chrono::seconds(60);
  const auto r = base::process::run(cmd);
  EXPECT_TRUE(r) << base::process::message(r.error());
  if (!r) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->exit_code.value_or(-1), r->out, r->err};
}

std::string fixture(const char* name) {
  return std::string(MQL_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// An 800 x 600 white board at the page's origin holding a red rectangle
// over (300, 250)-(500, 400), neither stroked.
constexpr const char* kBoard = R"({"artboardsListed":true,"background":"#ffffffff","format":"marqueline","guides":[],"height":600,"objects":[{"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","name":"Layer 1"},{"clipsContent":true,"fill":{"color":"#ffffffff","kind":"solid"},"id":"00000000-0000-4000-8000-00000000000b","kind":"frame","name":"Board","parent":"00000000-0000-4000-8000-00000000000a","shape":{"kind":"rectangle","placement":[1,0,0,1,0,0],"rect":[0,0,800,600]},"stroke":{"paint":{"kind":"none"},"width":1}},{"fill":{"color":"#ffff0000","kind":"solid"},"id":"00000000-0000-4000-8000-00000000000c","kind":"path","name":"Red","parent":"00000000-0000-4000-8000-00000000000b","path":{"contours":[{"closed":true,"nodes":[{"anchor":[300,250]},{"anchor":[500,250]},{"anchor":[500,400]},{"anchor":[300,400]}]}],"fillRule":"nonzero"},"stroke":{"paint":{"kind":"none"},"width":1}}],"version":8,"width":800})";

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mql-render-XXXXXX").string();
    path = mkdtemp(pattern.data());
    std::ofstream(path / "board.mqli") << kBoard;
  }
  [[nodiscard]] std::string board() const { return (path / "board.mqli").string(); }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The colour at (x, y), un-premultiplied (opaque pixels only are asked).
Rgb pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::uint32_t v;
  std::memcpy(&v, data + y * stride + x * 4, 4);
  EXPECT_EQ(v >> 24, 0xffu) << "at " << x << "," << y;
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
          static_cast<int>(v & 0xff)};
}

TEST(MqlRenderTool, DrawsTheBoardAtZoomOne) {
  TempDir dir;
  const std::string png = (dir.path / "board.png").string();
  const ToolRun run = run_tool({dir.board(), png});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s);
  EXPECT_EQ(cairo_image_surface_get_width(s), 800);
  EXPECT_EQ(cairo_image_surface_get_height(s), 600);
  // The rectangle covers (300, 250)-(500, 400) of the board.
  const Rgb red{255, 0, 0};
  const Rgb white{255, 255, 255};
  struct Probe {
    int x, y;
    Rgb colour;
  };
  const Probe probes[] = {
      {0, 0, white},     {799, 599, white}, {799, 0, white},  {0, 599, white},
      {301, 251, red},   {400, 325, red},   {498, 398, red},  {298, 325, white},
      {502, 325, white}, {400, 248, white}, {400, 402, white}, {200, 150, white},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(pixel(s, p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
  }
  cairo_surface_destroy(s);
}

// A path written without a "stroke" member has the file's default stroke,
// one unit of opaque black, centred on its edge; one whose stroke paint is
// "none" has none. The reader, the document and the painter agree.
TEST(MqlRenderTool, AnAbsentStrokeIsTheDefaultOneUnitBlackStroke) {
  TempDir dir;
  std::string text = kBoard;
  const std::string none = R"(,"stroke":{"paint":{"kind":"none"},"width":1}})";
  const std::size_t last = text.rfind(none);
  ASSERT_NE(last, std::string::npos);
  text.replace(last, none.size(), "}");  // the red path's stroke member goes
  const std::string absent = (dir.path / "absent.mqli").string();
  std::ofstream(absent) << text;
  struct Case {
    std::string file;
    Rgb outside, inside;  // the pixels either side of the left edge x = 300
  };
  const Case cases[] = {
      {dir.board(), {255, 255, 255}, {255, 0, 0}},
      {absent, {128, 128, 128}, {128, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::string png = (dir.path / "out.png").string();
    const ToolRun run = run_tool({c.file, png});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(s);
    auto near = [](Rgb a, Rgb b) {
      return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    for (int y : {260, 325, 390}) {
      const Rgb out = pixel(s, 299, y);
      const Rgb in = pixel(s, 300, y);
      EXPECT_TRUE(near(out, c.outside)) << c.file << " at 299," << y << ": " << out.r << ","
                                        << out.g << "," << out.b;
      EXPECT_TRUE(near(in, c.inside)) << c.file << " at 300," << y << ": " << in.r << ","
                                      << in.g << "," << in.b;
    }
    EXPECT_EQ(pixel(s, 400, 325), (Rgb{255, 0, 0}));
    cairo_surface_destroy(s);
  }
}

// A document of one 1920 x 1080 board holding one text of about `bytes`
// bytes of prose in words drawn at random (no two paragraphs alike, so no
// layout is shared), at (10, y): area text 1800 wide or point text, in
// paragraphs of 40 words, stroked 1 unit in red when asked.
std::string long_text_board(std::size_t bytes, bool area, bool stroked, double y = 20) {
  static constexpr const char* kWords[] = {
      "the ",   "quick ",  "brown ", "fox ",    "jumps ",  "over ",  "a ",      "lazy ",
      "dog. ",  "Several ", "rivers ", "bend, ", "light ", "stone ", "winter ", "market ",
      "seven ", "across ", "under ", "paper "};
  std::string text;
  text.reserve(bytes + 16);
  std::uint32_t seed = 7;
  for (std::size_t i = 1; text.size() < bytes; ++i) {
    seed = seed * 1664525u + 1013904223u;
    text += kWords[(seed >> 8) % 20];
    if (i % 40 == 0) text += "\\n";
  }
  std::string out =
      R"({"artboardsListed":true,"background":"#ffffffff","format":"marqueline","guides":[],)"
      R"("height":1080,"width":1920,"version":8,"objects":[)"
      R"({"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","name":"Layer 1"},)"
      R"({"clipsContent":true,"fill":{"color":"#ffffffff","kind":"solid"},)"
      R"("id":"00000000-0000-4000-8000-00000000000b","kind":"frame","name":"Board",)"
      R"("parent":"00000000-0000-4000-8000-00000000000a","shape":{"kind":"rectangle",)"
      R"("placement":[1,0,0,1,0,0],"rect":[0,0,1920,1080]},"stroke":{"paint":{"kind":"none"}}},)"
      R"({"fill":{"color":"#ff000000","kind":"solid"},"id":"00000000-0000-4000-8000-00000000000c",)"
      R"("kind":"text","name":"T","parent":"00000000-0000-4000-8000-00000000000b",)";
  out += stroked ? R"("stroke":{"paint":{"color":"#ffff0000","kind":"solid"},"width":1},)"
                 : R"("stroke":{"paint":{"kind":"none"}},)";
  out += R"("text":{"family":"Sans Serif","size":14,"style":"Regular",)";
  if (area) out += R"("area":[1800,0],)";
  out += R"("string":")" + text + R"("},"transform":[1,0,0,1,10,)" + std::to_string(y) + "]}]}";
  return out;
}

struct MeasuredRun {
  int exit_code = -1;
  double seconds = 0;
  double peak_mb = 0;
};

// mql-render in a child under an address-space limit (none under the
// sanitizers, which reserve terabytes for their shadow), with its time and
// its own peak resident memory (from /usr/bin/time).
MeasuredRun render_measured(const std::string& in, const std::string& out) {
  base::process::Command cmd;
  cmd.program = "/usr/bin/time";
  cmd.args = {"-f", "peak-kb %M", "--", "prlimit"};
  if (!base::testing::kSanitized) cmd.args.push_back("--as=6000000000");
  for (const std::string& a : {std::string("--"), std::string(MQL_BINARY_DIR) + "/mql-render", in, out})
    cmd.args.push_back(a);
  cmd.time_limit = std::chrono::seconds(60);
  const auto start = std::chrono::steady_clock::now();
  const auto r = base::process::run(cmd);
  MeasuredRun m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(r) << base::process::message(r.error());
  if (!r) return m;
  EXPECT_FALSE(r->timed_out);
  m.exit_code = r->exit_code.value_or(-1);
  const std::size_t at = r->err.rfind("peak-kb ");
  EXPECT_NE(at, std::string::npos) << r->err;
  if (at != std::string::npos) m.peak_mb = std::atof(r->err.c_str() + at + 8) / 1024.0;
  return m;
}

// Long texts are drawn only where the board shows them: drawing a text
// on a 1080p board costs what the board shows, not its glyphs copied and
// outlined whole. Each run ends within 10 s, and the drawn text peaks
// within 24 MB of the same text laid out just below the board, where
// nothing of it is drawn (laying out the whole text is the rest). A long
// text keeps its lines' measures, not its paragraphs' shapes: a long text
// peaks within 12 times its file above the tool drawing a short one.
// Sanitizers change the program's memory and speed: there only what it
// draws is checked.
TEST(MqlRenderTool, LongTextIsDrawnWithinBounds) {
  using base::testing::kSanitized;
  TempDir dir;
  const std::string png = (dir.path / "out.png").string();
  const std::string short_text = (dir.path / "short.mqli").string();
  std::ofstream(short_text) << long_text_board(100, true, false);
  const MeasuredRun at_rest = render_measured(short_text, png);
  EXPECT_EQ(at_rest.exit_code, 0);
  struct Case {
    const char* name;
    std::size_t bytes;
    bool area, stroked;
    bool per_byte;  // bounded by its size (a short text costs what it draws)
  };
  const Case cases[] = {
      {"5 MB of area text", 5'000'000, true, false, true},
      {"5 MB of stroked point text", 5'000'000, false, true, true},
      {"50 KB of stroked point text", 50'000, false, true, false},
  };
  for (const Case& c : cases) {
    const std::string shown = (dir.path / "shown.mqli").string();
    const std::string below = (dir.path / "below.mqli").string();
    std::ofstream(shown) << long_text_board(c.bytes, c.area, c.stroked);
    std::ofstream(below) << long_text_board(c.bytes, c.area, c.stroked, 5000);
    const MeasuredRun laid_out = render_measured(below, png);
    const MeasuredRun drawn = render_measured(shown, png);
    EXPECT_EQ(laid_out.exit_code, 0) << c.name;
    EXPECT_EQ(drawn.exit_code, 0) << c.name;
    const double file_mb = double(fs::file_size(shown)) / (1024.0 * 1024.0);
    if (!kSanitized) {
      EXPECT_LT(drawn.seconds, 10.0) << c.name;
      EXPECT_LE(drawn.peak_mb, laid_out.peak_mb + 24.0)
          << c.name << ": " << drawn.peak_mb << " MB drawn, " << laid_out.peak_mb
          << " MB laid out below the board";
      if (c.per_byte) {
        EXPECT_LE(drawn.peak_mb - at_rest.peak_mb, 12.0 * file_mb)
            << c.name << ": " << (drawn.peak_mb - at_rest.peak_mb) / file_mb
            << " times the file above a short text";
      }
    }
    std::cout << "[ measured ] " << c.name << " (" << double(fs::file_size(shown)) / 1e6
              << " MB file): drawn " << drawn.seconds << " s, peak " << drawn.peak_mb
              << " MB; laid out below the board " << laid_out.seconds << " s, peak "
              << laid_out.peak_mb << " MB; a short text " << at_rest.peak_mb << " MB\n";
    // The text shows on the board.
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(s);
    int inked = 0;
    for (int y = 20; y < 1000; y += 7) {
      for (int x = 10; x < 1800; x += 5) inked += pixel(s, x, y) != Rgb{255, 255, 255};
    }
    EXPECT_GT(inked, 1000) << c.name;
    cairo_surface_destroy(s);
  }
}

// A page without text is drawn in bands by several threads, one with text
// by one: both give the same pixels, for antialiased, translucent and
// stroked shapes across the bands' edges, blended ones included.
TEST(MqlRenderTool, BandsDrawTheSamePixelsAsOnePass) {
  TempDir dir;
  std::string shapes;
  std::uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % std::uint32_t(n));
  };
  for (int i = 0; i < 400; ++i) {
    const double x = next(780) + 0.25 * next(4), y = next(580) + 0.3 * next(4);
    const double w = 3 + next(60), hgt = 3 + next(60);
    const double k = 0.5522847498307936 * w / 2, kh = 0.5522847498307936 * hgt / 2;
    const double cx = x + w / 2, cy = y + hgt / 2;
    char nodes[512];
    if (i % 2 == 0) {
      std::snprintf(nodes, sizeof nodes,
                    R"({"anchor":[%g,%g],"in":[%g,%g],"out":[%g,%g]},{"anchor":[%g,%g],"in":[%g,%g],"out":[%g,%g]},{"anchor":[%g,%g],"in":[%g,%g],"out":[%g,%g]},{"anchor":[%g,%g],"in":[%g,%g],"out":[%g,%g]})",
                    x + w, cy, x + w, cy - kh, x + w, cy + kh, cx, y + hgt, cx + k, y + hgt,
                    cx - k, y + hgt, x, cy, x, cy + kh, x, cy - kh, cx, y, cx - k, y, cx + k, y);
    } else {
      std::snprintf(nodes, sizeof nodes,
                    R"({"anchor":[%g,%g]},{"anchor":[%g,%g]},{"anchor":[%g,%g]})", cx, y,
                    x + w, y + hgt, x, y + hgt);
    }
    char object[1024];
    std::snprintf(
        object, sizeof object,
        R"(,{"fill":{"color":"#%02x%02x%02x%02x","kind":"solid"},"id":"00000000-0000-4000-8000-%012x","kind":"path","name":"S","parent":"00000000-0000-4000-8000-00000000000b",%s"path":{"contours":[{"closed":true,"nodes":[%s]}],"fillRule":"nonzero"},"stroke":%s})",
        i % 3 == 0 ? 0x99 : 0xff, next(256), next(256), next(256), 0x100 + i,
        i % 11 == 0 ? R"("blendMode":"Multiply",)" : "", nodes,
        i % 4 == 0 ? R"({"paint":{"color":"#ff102030","kind":"solid"},"width":1.5})"
                   : R"({"paint":{"kind":"none"}})");
    shapes += object;
  }
  const std::string page = kBoard;
  const std::size_t end = page.rfind("],\"version\"");
  ASSERT_NE(end, std::string::npos);
  const std::string banded = page.substr(0, end) + shapes + page.substr(end);
  // An empty text at the end keeps the page to one pass and draws nothing.
  const std::string one_pass =
      page.substr(0, end) + shapes +
      R"(,{"fill":{"color":"#ff000000","kind":"solid"},"id":"00000000-0000-4000-8000-0000000000ff","kind":"text","name":"T","parent":"00000000-0000-4000-8000-00000000000b","stroke":{"paint":{"kind":"none"}},"text":{"family":"Sans Serif","size":14,"string":"","style":"Regular"},"transform":[1,0,0,1,10,20]})" +
      page.substr(end);
  std::vector<std::vector<std::uint32_t>> pictures;
  for (const std::string* text : {&banded, &one_pass}) {
    const std::string in = (dir.path / "page.mqli").string();
    const std::string png = (dir.path / "page.png").string();
    std::ofstream(in) << *text;
    const ToolRun run = run_tool({in, png});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(s);
    std::vector<std::uint32_t> px;
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        std::uint32_t v;
        std::memcpy(&v, data + y * cairo_image_surface_get_stride(s) + x * 4, 4);
        px.push_back(v);
      }
    }
    cairo_surface_destroy(s);
    pictures.push_back(std::move(px));
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pictures[0].size(); ++i) differing += pictures[0][i] != pictures[1][i];
  EXPECT_EQ(differing, 0u);
  std::size_t painted = 0;
  for (std::uint32_t v : pictures[0]) painted += v != 0xffffffffu;
  EXPECT_GT(painted, 50000u);
}

TEST(MqlRenderTool, FailsWithOneSentence) {
  TempDir dir;
  const std::string refused = (dir.path / "refused.mqli").string();
  std::ofstream(refused) << "not a document";
  const std::string not_svg = (dir.path / "not.svg").string();
  std::ofstream(not_svg) << "plain words";
  const std::string out = (dir.path / "out.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string err_start;  // the whole first words of the sentence
  };
  const Case cases[] = {
      {{}, "mql-render: usage: mql-render [--page N] IN OUT.png\n"},
      {{dir.board()}, "mql-render: usage: mql-render [--page N] IN OUT.png\n"},
      {{"--page", "0", dir.board(), out}, "mql-render: usage: mql-render [--page N] IN OUT.png\n"},
      {{"--page", "1x", dir.board(), out}, "mql-render: usage: mql-render [--page N] IN OUT.png\n"},
      {{"--page", "2", dir.board(), out}, "mql-render: This file has no page 2; its pages are 1 to 1.\n"},
      {{not_svg, out}, "mql-render: \u201cnot.svg\u201d: This is not an SVG file.\n"},
      {{(dir.path / "missing.mqli").string(), out}, "mql-render: "},
      {{refused, out}, "mql-render: "},
      {{fixture("mqli/v8.mqli"), out},
       "mql-render: The current page has no board to render.\n"},
      {{dir.board(), (dir.path / "no-such-folder" / "out.png").string()},
       "mql-render: Could not write "},
  };
  for (const Case& c : cases) {
    const ToolRun run = run_tool(c.args);
    SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args.front());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
    // One line, and more than the prefix.
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_GT(run.err.size(), std::string("mql-render: \n").size());
  }
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
