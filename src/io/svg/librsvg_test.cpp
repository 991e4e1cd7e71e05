// SVG files drawn by librsvg's rsvg-convert and, after our import, by
// mql-render: one small file per feature, compared pixel by pixel; and
// mqli-check opening an SVG file as the window does.

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "io/svg/drawing_compare_testing.hpp"
#include "base/testing/test_paths.hpp"

namespace io::svg {
namespace {

namespace fs = std::filesystem;

struct Sample {
  const char* name;
  const char* svg;
};

// Departures the import keeps on purpose (the first of two equal class rules
// wins, at most eight dashes, no dash offset, focal points ignored, radial
// gradients made circular) are tested as data elsewhere and left out here.
const Sample kCorpus[] = {
    {"shapes", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100">
      <rect x="5" y="5" width="30" height="20" fill="red"/>
      <circle cx="60" cy="15" r="10" fill="blue"/>
      <ellipse cx="95" cy="15" rx="18" ry="9" fill="green"/>
      <line x1="5" y1="40" x2="110" y2="50" stroke="black" stroke-width="3"/>
      <polyline points="5,60 25,90 45,60 65,90" fill="none" stroke="purple" stroke-width="3"/>
      <polygon points="80,60 115,70 100,95 75,90" fill="orange"/></svg>)svg"},
    {"rounded", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100">
      <rect x="5" y="5" width="50" height="40" rx="10" fill="teal"/>
      <rect x="65" y="5" width="50" height="40" ry="8" fill="navy"/>
      <rect x="5" y="55" width="50" height="40" rx="40" fill="maroon"/>
      <rect x="65" y="55" width="50" height="40" rx="20" ry="5" fill="olive"/></svg>)svg"},
    {"path-absolute", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100">
      <path d="M10 10 L50 10 H70 V30 C80 40 90 20 100 30 S110 60 100 70 Q80 90 60 80 T20 80 Z"
            fill="#c04040" stroke="black" stroke-width="2"/></svg>)svg"},
    {"path-relative", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100">
      <path d="m10 10 l40 0 h20 v20 c10 10 20 -10 30 0 s10 30 0 40 q-20 20 -40 10 t-40 0 z m5 -10 l5 5 l-5 0 z"
            fill="#4060c0" stroke="black" stroke-width="2"/></svg>)svg"},
    {"arcs", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120">
      <path d="M20 30 A20 15 0 0 0 50 40" fill="none" stroke="red" stroke-width="3"/>
      <path d="M70 30 A20 15 0 0 1 100 40" fill="none" stroke="green" stroke-width="3"/>
      <path d="M20 90 A20 15 30 1 0 50 100" fill="none" stroke="blue" stroke-width="3"/>
      <path d="M70 90 a20 15 -30 1 1 30 10" fill="none" stroke="purple" stroke-width="3"/>
      <path d="M5 60 A5 5 0 0 1 115 60" fill="none" stroke="gray" stroke-width="2"/></svg>)svg"},
    {"transforms", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120">
      <g transform="translate(60 60)"><g transform="rotate(30) scale(1.5 0.8)">
        <rect x="-20" y="-10" width="40" height="20" fill="crimson"/></g></g>
      <rect x="10" y="10" width="20" height="20" fill="blue" transform="rotate(45 20 20)"/>
      <rect x="80" y="10" width="20" height="20" fill="green" transform="skewX(20)"/>
      <rect x="10" y="80" width="20" height="20" fill="orange" transform="skewY(15) matrix(1 0 0 1 5 0)"/></svg>)svg"},
    {"viewbox-meet", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="100" viewBox="0 0 50 50">
      <rect width="50" height="50" fill="#ddd"/><circle cx="25" cy="25" r="20" fill="blue"/></svg>)svg"},
    {"viewbox-min-meet", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="100" viewBox="0 0 50 50" preserveAspectRatio="xMinYMin meet">
      <rect width="50" height="50" fill="#ddd"/><circle cx="25" cy="25" r="20" fill="blue"/></svg>)svg"},
    {"viewbox-max-meet", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="100" viewBox="0 0 50 50" preserveAspectRatio="xMaxYMax meet">
      <rect width="50" height="50" fill="#ddd"/><circle cx="25" cy="25" r="20" fill="blue"/></svg>)svg"},
    {"viewbox-slice", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="100" viewBox="0 0 50 50" preserveAspectRatio="xMidYMid slice">
      <rect width="50" height="50" fill="#ddd"/><circle cx="25" cy="25" r="20" fill="blue"/></svg>)svg"},
    {"viewbox-min-slice", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="160" viewBox="10 10 50 50" preserveAspectRatio="xMinYMax slice">
      <rect x="10" y="10" width="50" height="50" fill="#ddd"/><circle cx="35" cy="35" r="20" fill="blue"/></svg>)svg"},
    {"viewbox-none", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="100" viewBox="0 0 50 50" preserveAspectRatio="none">
      <rect width="50" height="50" fill="#ddd"/><circle cx="25" cy="25" r="20" fill="blue"/></svg>)svg"},
    {"units", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="1.5in" viewBox="0 0 192 144">
      <rect x="10px" y="10px" width="30pt" height="20pt" fill="red"/>
      <rect x="10mm" y="5mm" width="10mm" height="10mm" fill="green"/>
      <rect x="0.2in" y="0.8in" width="0.5in" height="0.3in" fill="blue"/>
      <rect x="60%" y="60%" width="20%" height="20%" fill="orange"/>
      <g font-size="10"><rect x="14em" y="1em" width="3em" height="2em" fill="purple"/></g></svg>)svg"},
    {"fill-rules", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60">
      <path d="M5 5 h50 v50 h-50 z M15 15 h30 v30 h-30 z" fill="black"/>
      <path d="M65 5 h50 v50 h-50 z M75 15 h30 v30 h-30 z" fill="black" fill-rule="evenodd"/></svg>)svg"},
    {"colours", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100">
      <rect x="5" y="5" width="20" height="20" fill="#f80"/>
      <rect x="30" y="5" width="20" height="20" fill="#2060a0"/>
      <rect x="55" y="5" width="20" height="20" fill="rgb(10, 200, 30)"/>
      <rect x="80" y="5" width="20" height="20" fill="rgb(50%, 20%, 80%)"/>
      <rect x="5" y="35" width="20" height="20" fill="hsl(200, 80%, 40%)"/>
      <rect x="30" y="35" width="20" height="20" fill="rgba(255, 0, 0, 0.5)"/>
      <rect x="55" y="35" width="20" height="20" fill="darkslateblue" fill-opacity="0.6"/>
      <rect x="80" y="35" width="20" height="20" fill="none" stroke="goldenrod" stroke-width="4" stroke-opacity="0.5"/>
      <g opacity="0.5"><rect x="5" y="65" width="40" height="30" fill="blue"/></g>
      <rect x="55" y="65" width="40" height="30" fill="#00800080"/></svg>)svg"},
    {"strokes", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="140" height="120">
      <path d="M10 20 L50 20" stroke="black" stroke-width="8"/>
      <path d="M10 40 L50 40" stroke="black" stroke-width="8" stroke-linecap="round"/>
      <path d="M10 60 L50 60" stroke="black" stroke-width="8" stroke-linecap="square"/>
      <path d="M70 30 L90 10 L110 30" fill="none" stroke="navy" stroke-width="8"/>
      <path d="M70 60 L90 40 L110 60" fill="none" stroke="navy" stroke-width="8" stroke-linejoin="round"/>
      <path d="M70 90 L90 70 L110 90" fill="none" stroke="navy" stroke-width="8" stroke-linejoin="bevel"/>
      <path d="M10 100 L30 80 L50 100" fill="none" stroke="maroon" stroke-width="6" stroke-miterlimit="1"/>
      <path d="M10 110 L130 110" stroke="green" stroke-width="4" stroke-dasharray="10 5"/></svg>)svg"},
    {"gradients", R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="120" height="120">
      <defs>
        <linearGradient id="lin"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
        <linearGradient id="user" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="120">
          <stop offset="0.2" stop-color="yellow"/><stop offset="0.8" stop-color="green" stop-opacity="0.5"/></linearGradient>
        <linearGradient id="turned" xlink:href="#lin" gradientTransform="rotate(90 0.5 0.5)"/>
        <radialGradient id="rad"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="black"/></radialGradient>
        <radialGradient id="radu" gradientUnits="userSpaceOnUse" cx="90" cy="90" r="25" href="#rad"/>
      </defs>
      <rect x="5" y="5" width="50" height="30" fill="url(#lin)"/>
      <rect x="65" y="5" width="50" height="50" fill="url(#user)"/>
      <rect x="5" y="45" width="50" height="30" fill="url(#turned)"/>
      <rect x="5" y="80" width="35" height="35" fill="url(#rad)"/>
      <rect x="65" y="65" width="50" height="50" fill="url(#radu)"/></svg>)svg"},
    {"gradients-more", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120">
      <linearGradient id="edge" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#f0f"/><stop offset="1" stop-color="#0a0"/></linearGradient>
      <radialGradient id="turned" gradientUnits="userSpaceOnUse" cx="0" cy="0" r="20" gradientTransform="translate(90 30) scale(1.5)">
        <stop offset="0" stop-color="orange"/><stop offset="0.5" stop-color="red" stop-opacity="0.6"/><stop offset="1" stop-color="navy"/></radialGradient>
      <rect x="10" y="10" width="40" height="40" fill="none" stroke="url(#edge)" stroke-width="8"/>
      <rect x="60" y="0" width="60" height="60" fill="url(#turned)"/>
      <circle cx="35" cy="90" r="25" fill="url(#edge)" stroke="black"/></svg>)svg"},
    {"group-opacity-overlap", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">
      <g opacity="0.5"><rect x="10" y="10" width="60" height="40" fill="blue"/>
        <rect x="40" y="30" width="60" height="40" fill="red"/></g></svg>)svg"},
    {"styles-inherited", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60">
      <style>.outline { stroke: #333; stroke-width: 3 } .soft{opacity:.4}</style>
      <g class="outline" fill="tan"><rect x="10" y="10" width="30" height="30"/>
        <g style="fill:olive"><circle cx="70" cy="25" r="15" class="soft"/></g>
        <rect x="95" y="10" width="20" height="30" style="stroke:none"/></g></svg>)svg"},
    {"styles", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60">
      <style>.warm { fill: orange; stroke: red; stroke-width: 4 } .cool{fill:teal}</style>
      <rect class="warm" x="10" y="10" width="30" height="30"/>
      <rect class="cool" x="50" y="10" width="30" height="30" style="stroke: black; stroke-width: 2"/>
      <rect x="90" y="10" width="20" height="30" style="fill: purple; opacity: 0.5"/></svg>)svg"},
    {"text", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
      <text x="10" y="30" font-family="DejaVu Sans" font-size="20" fill="#203080">Plain text
        <tspan font-weight="bold" fill="#a02020">bold</tspan></text>
      <g transform="translate(10 0)"><text x="0" y="70" font-family="DejaVu Sans" font-size="16">
        <tspan x="0" y="70">Two lines</tspan><tspan x="0" y="95" font-style="italic">of text</tspan></text></g></svg>)svg"},
    {"blend-modes", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="60">
      <rect width="160" height="60" fill="#3080c0"/>
      <rect x="5" y="5" width="30" height="50" fill="#e0a020" style="mix-blend-mode: multiply"/>
      <rect x="45" y="5" width="30" height="50" fill="#e0a020" style="mix-blend-mode: screen"/>
      <rect x="85" y="5" width="30" height="50" fill="#e0a020" style="mix-blend-mode: darken"/>
      <rect x="125" y="5" width="30" height="50" fill="#e0a020" style="mix-blend-mode: difference"/></svg>)svg"},
    {"blend-modes-more", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="60">
      <rect width="160" height="60" fill="#60a040"/>
      <rect x="5" y="5" width="30" height="50" fill="#c03090" style="mix-blend-mode: overlay"/>
      <rect x="45" y="5" width="30" height="50" fill="#c03090" style="mix-blend-mode: lighten"/>
      <rect x="85" y="5" width="30" height="50" fill="#c03090" style="mix-blend-mode: color-dodge"/>
      <rect x="125" y="5" width="30" height="50" fill="#c03090" style="mix-blend-mode: color-burn"/></svg>)svg"},
    {"hidden", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="60">
      <rect x="10" y="10" width="30" height="30" fill="red" display="none"/>
      <g style="display:none"><rect x="50" y="10" width="30" height="30" fill="red"/></g>
      <rect x="10" y="10" width="10" height="10" fill="blue" visibility="hidden"/>
      <rect x="60" y="40" width="10" height="10" fill="green"/></svg>)svg"},
    {"clipping", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="150" height="100">
      <clipPath id="round"><circle cx="30" cy="30" r="25"/></clipPath>
      <clipPath id="band"><rect x="0" y="40" width="150" height="20"/></clipPath>
      <clipPath id="moved" transform="translate(5 0)"><rect x="100" y="0" width="20" height="100"/></clipPath>
      <rect x="0" y="0" width="60" height="60" fill="green" clip-path="url(#round)"/>
      <g clip-path="url(#band)"><g><rect x="70" y="5" width="70" height="90" fill="purple"/></g></g>
      <g clip-path="url(#moved)"><rect x="90" y="70" width="60" height="25" fill="orange"/></g>
      <rect x="20" y="70" width="40" height="20" fill="navy" transform="translate(5 5)" clip-path="url(#band)"/></svg>)svg"},
    {"clipping-nested-group", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <clipPath id="tri"><polygon points="50,5 95,95 5,95"/></clipPath>
      <g><g clip-path="url(#tri)" transform="translate(0 0)"><rect width="100" height="100" fill="crimson"/>
        <circle cx="50" cy="70" r="20" fill="gold"/></g></g></svg>)svg"},
    {"clipping-even-odd", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <clipPath id="ring"><path clip-rule="evenodd" d="M10 10 H90 V90 H10 Z M30 30 H70 V70 H30 Z"/></clipPath>
      <g clip-path="url(#ring)"><rect width="100" height="100" fill="teal"/></g></svg>)svg"},
};

struct Dir {
  fs::path path;
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "mql-svg-pixels-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Dir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The share of differing pixels between librsvg's drawing of `reference`
// and ours of `ours`; negative when either could not be drawn.
double compare(const Dir& dir, const std::string& name, const char* reference, const char* ours) {
  const fs::path ref_svg = dir.path / (name + "-ref.svg"), our_svg = dir.path / (name + ".svg");
  std::ofstream(ref_svg) << reference;
  std::ofstream(our_svg) << ours;
  return testing::draw_and_compare(name, ref_svg, our_svg);
}

constexpr double kAllowed = 0.01;

TEST(SvgImport, MatchesLibrsvg) {
  Dir dir;
  for (const Sample& s : kCorpus) {
    const double share = compare(dir, s.name, s.svg, s.svg);
    std::printf("%-20s %6.3f%% of pixels differ\n", s.name, share * 100);
    EXPECT_GE(share, 0) << s.name;
    // Text lands on the same lines and places; librsvg's glyphs come out a
    // shade heavier at their edges than the canvas's, about 3% of this page.
    EXPECT_LE(share, std::string_view(s.name) == "text" ? 0.04 : kAllowed) << s.name;
  }
  // Every alignment of a viewBox, meeting and slicing, on a wide and a tall
  // viewport.
  for (const char* x : {"xMin", "xMid", "xMax"}) {
    for (const char* y : {"YMin", "YMid", "YMax"}) {
      for (const char* fit : {"meet", "slice"}) {
        for (const bool wide : {true, false}) {
          const std::string name = std::string("align-") + x + y + "-" + fit + (wide ? "-wide" : "-tall");
          const std::string svg = std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" )svg") +
                                  (wide ? R"svg(width="120" height="60")svg" : R"svg(width="60" height="120")svg") +
                                  R"svg( viewBox="0 0 40 40" preserveAspectRatio=")svg" + x + y + " " + fit +
                                  R"svg("><rect width="40" height="40" fill="#ccc"/><circle cx="10" cy="10" r="8" fill="navy"/></svg>)svg";
          const double share = compare(dir, name, svg.c_str(), svg.c_str());
          std::printf("%-26s %6.3f%% of pixels differ\n", name.c_str(), share * 100);
          EXPECT_GE(share, 0) << name;
          EXPECT_LE(share, kAllowed) << name;
        }
      }
    }
  }
  // The control pair: one arc's sweep flag flipped must fail the comparison.
  const char* arc = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <path d="M20 50 A30 30 0 0 1 80 50" fill="none" stroke="black" stroke-width="6"/></svg>)svg";
  const char* flipped = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <path d="M20 50 A30 30 0 0 0 80 50" fill="none" stroke="black" stroke-width="6"/></svg>)svg";
  const double control = compare(dir, "control", arc, flipped);
  std::printf("%-20s %6.3f%% of pixels differ (must fail)\n", "control", control * 100);
  EXPECT_GT(control, kAllowed);
  EXPECT_LE(compare(dir, "control-same", arc, arc), kAllowed);
}

TEST(SvgImport, MqliCheckOpensSvgFilesAsTheWindowDoes) {
  Dir dir;
  const fs::path art = dir.path / "art.svg";
  std::ofstream(art) << "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>"
                        "<g><rect width='5' height='5'/></g><use href='#x'/></svg>";
  base::process::Command cmd;
  cmd.program = std::string(MQL_BINARY_DIR) + "/mqli-check";
  cmd.args = {art.string()};
  cmd.time_limit = std::chrono::seconds(60);
  const auto r = base::process::run(cmd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
  EXPECT_NE(r->out.find("note: Linked copies (<use>) were left out.\n"), std::string::npos) << r->out;
  EXPECT_NE(r->out.find("size: 300 x 200\n"), std::string::npos) << r->out;
  EXPECT_NE(r->out.find("round trip: same file model"), std::string::npos) << r->out;

  const fs::path plain = dir.path / "plain.svg";
  std::ofstream(plain) << "plain words";
  cmd.args = {plain.string()};
  const auto refused = base::process::run(cmd);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->exit_code, 1);
  EXPECT_EQ(refused->out, "not opened: \u201cplain.svg\u201d: This is not an SVG file.\n");
}

}  // namespace
}  // namespace io::svg
