// Our token readers and writers against an independent token tool,
// style-dictionary (pinned in tests/js, installed by scripts/install-deps).

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <filesystem>
#include <fstream>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"
#include "io/tokens/css.hpp"
#include "io/tokens/w3c.hpp"

#include "io/tokens/test_support.hpp"

namespace io::tokens {
namespace {

using nlohmann::json;

json build_with_style_dictionary(const std::string& tokens_text, const std::string& name) {
  const std::filesystem::path js = std::filesystem::path(MQL_SOURCE_DIR) / "tests" / "js";
  if (!std::filesystem::exists(js / "node_modules" / "style-dictionary")) {
    ADD_FAILURE() << "run scripts/install-deps to install the test oracles of tests/js";
    return nullptr;
  }
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("sd_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "out");
  std::ofstream(dir / "tokens.json") << tokens_text;
  base::process::Command cmd;
  cmd.program = "node";
  cmd.args = {(js / "style_dictionary_build.mjs").string(), (dir / "tokens.json").string(),
              (dir / "out").string()};
  cmd.cwd = js;
  cmd.time_limit = std::chrono::seconds(60);
  const auto outcome = base::process::run(cmd);
  if (!outcome || !outcome->success()) {
    ADD_FAILURE() << (outcome ? outcome->err : base::process::message(outcome.error()));
    return nullptr;
  }
  return json::parse(outcome->out);
}

using testing::find;

void expect_near_colour(Rgba8 a, Rgba8 b, const std::string& what) {
  // The other tool writes alpha with two decimals.
  EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 0) << what;
  EXPECT_LE(std::abs(a.a - b.a), 1) << what;
}

// How a CSS value text of the other tool reads for each kind: units are
// normalised by our CSS value readers (rem and pt to px, s to ms).
void expect_css_agrees(const TokenEntry& ours, const std::string& css_value) {
  const std::string what = ours.name + " = " + css_value;
  switch (ours.kind) {
    case TokenKind::Color: {
      const auto c = css::parse_colour(css_value);
      ASSERT_TRUE(c) << what;
      expect_near_colour(*c, std::get<Rgba8>(ours.value.form), what);
      break;
    }
    case TokenKind::Spacing:
    case TokenKind::Radius:
      EXPECT_EQ(css::parse_length_px(css_value), std::get<double>(ours.value.form)) << what;
      break;
    case TokenKind::Duration:
      EXPECT_EQ(css::parse_duration_ms(css_value), std::get<double>(ours.value.form)) << what;
      break;
    case TokenKind::Easing: {
      const auto& text = std::get<std::string>(ours.value.form);
      if (auto b = css::parse_cubic_bezier(text)) {
        EXPECT_EQ(css::parse_cubic_bezier(css_value), b) << what;
      } else {
        EXPECT_EQ(css_value, text) << what;
      }
      break;
    }
    case TokenKind::Shadow: {
      const auto s = parse_shadow(css_value);
      ASSERT_TRUE(s) << what;
      const auto& o = std::get<ShadowValue>(ours.value.form);
      // Their shorthand leaves "inset" out; the resolved values compare it.
      EXPECT_EQ(std::tie(s->x, s->y, s->blur, s->spread), std::tie(o.x, o.y, o.blur, o.spread))
          << what;
      expect_near_colour(s->color, o.color, what);
      break;
    }
    case TokenKind::Type: {
      // The shorthand "weight size/line-height family".
      static const re2::RE2 re(R"(^(\d+) ([0-9.]+(?:px|rem)?)/([0-9.]+) (.+)$)");
      std::string weight, size, lh, family;
      ASSERT_TRUE(re2::RE2::FullMatch(css_value, re, &weight, &size, &lh, &family)) << what;
      const auto& t = std::get<TypographyValue>(ours.value.form);
      EXPECT_EQ(std::stoi(weight), t.weight) << what;
      EXPECT_EQ(css::parse_length_px(size), t.size) << what;
      EXPECT_EQ(t.line_height, std::stod(lh) * t.size) << what;
      EXPECT_EQ(css::first_font_family(family), t.family) << what;
      break;
    }
  }
}

TEST(Tokens, MatchStyleDictionary) {
  const std::string file = R"j({
    "color": {
      "$type": "color",
      "base": {
        "red": {"$value": "#ff0000"},
        "blue": {"$value": "rgb(0, 0, 255)"},
        "glass": {"$value": "rgba(255, 255, 255, 0.5)"},
        "obj": {"$value": {"colorSpace": "srgb", "components": [0, 0.5, 1], "hex": "#0080ff"}}
      },
      "brand": {
        "primary": {"$value": "{color.base.red}",
                    "$extensions": {"app.marqueline": {"modes": {"dark": "{color.base.blue}", "hc": "#ffff00"}}}},
        "chain": {"$value": "{color.brand.primary}"}
      }
    },
    "space": {
      "$type": "dimension",
      "sm": {"$value": "4px"}, "md": {"$value": "1rem"}, "lg": {"$value": {"value": 24, "unit": "px"}},
      "alias": {"$value": "{space.md}"}
    },
    "radius": {"card": {"$type": "dimension", "$value": "0.5rem"}},
    "duration": {"$type": "duration", "fast": {"$value": "150ms"}, "slow": {"$value": "0.4s"}},
    "ease": {
      "standard": {"$type": "cubicBezier", "$value": [0.4, 0, 0.2, 1]},
      "out": {"$type": "string", "$value": "ease-out"}
    },
    "font": {
      "family": {"body": {"$type": "fontFamily", "$value": ["Inter", "sans-serif"]}},
      "weight": {"bold": {"$type": "fontWeight", "$value": 700}}
    },
    "text": {"$type": "typography",
      "body": {"$value": {"fontFamily": "Inter", "fontSize": "16px", "fontWeight": 600, "lineHeight": 1.5}},
      "title": {"$value": {"fontFamily": "{font.family.body}", "fontSize": "{space.lg}", "fontWeight": "{font.weight.bold}",
                           "lineHeight": 1.25}}
    },
    "shadow": {"$type": "shadow",
      "md": {"$value": {"color": "rgba(0, 0, 0, 0.25)", "offsetX": "0px", "offsetY": "4px", "blur": "8px", "spread": "-2px"}},
      "inner": {"$value": {"color": "{color.base.blue}", "offsetX": "1px", "offsetY": "1px", "blur": "0px", "spread": "0px",
                           "inset": true}}
    }
  })j";
  const TokenSet ours = w3c::read_tokens(file);
  const json built = build_with_style_dictionary(file, "read");
  ASSERT_TRUE(built.is_object());
  const json& theirs = built["tokens"];
  ASSERT_GE(theirs.size(), 20u);
  std::size_t compared_css = 0;
  for (const json& t : theirs) {
    const std::string path = t["path"];
    const std::string type = t["type"];
    const TokenEntry* mine = find(ours, path);
    if (type == "fontFamily" || type == "fontWeight") {
      // Kinds the document has no token for: named in our notes instead.
      EXPECT_FALSE(mine) << path;
      EXPECT_NE(std::find(ours.notes.begin(), ours.notes.end(), path), ours.notes.end()) << path;
      continue;
    }
    ASSERT_TRUE(mine) << path;
    // Their resolved value (aliases followed, composite members too) reads
    // as ours does.
    const auto resolved = w3c::read_value(mine->kind, t["value"]);
    ASSERT_TRUE(resolved) << path << " " << t["value"].dump();
    EXPECT_TRUE(equal(resolved->form, mine->value.form)) << path << " " << t["value"].dump();
    const std::string css_value = t["css_value"];
    // Their CSS transforms know only the string forms of values.
    if (css_value.find("[object") != std::string::npos) continue;
    expect_css_agrees(*mine, css_value);
    ++compared_css;
  }
  EXPECT_GE(compared_css, 15u);
  EXPECT_EQ(ours.tokens.size() + 2, theirs.size());
  // Modes: their resolution of the alias's target is our mode value.
  const TokenEntry* primary = find(ours, "color/brand/primary");
  ASSERT_TRUE(primary);
  EXPECT_EQ(std::get<Rgba8>(primary->modes.at("dark").form), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(ours.modes, (std::vector<std::string>{"light", "dark", "hc"}));
}

// The tokens.json our writer makes is built by the other tool into CSS
// variables, and our CSS reader reads those back to the same tokens.
TEST(Tokens, WrittenFileBuildsIntoCssThatReadsBack) {
  const std::vector<TokenEntry> tokens{
      color_token("color/brand", {255, 0, 0, 255}),
      color_token("color/glass", {255, 255, 255, 128}),
      number_token(TokenKind::Spacing, "spacing/md", 16),
      number_token(TokenKind::Spacing, "spacing/half", 2.5),
      number_token(TokenKind::Radius, "radius/lg", 8),
      number_token(TokenKind::Duration, "duration/fast", 200),
      make_token("ease/standard", TokenKind::Easing, std::string("cubic-bezier(0.4, 0, 0.2, 1)")),
      make_token("ease/in-out", TokenKind::Easing, std::string("ease-in-out")),
      make_token("shadow/md", TokenKind::Shadow,
                 *parse_shadow("0 4px 8px -2px rgba(0, 0, 0, 0.25)")),
  };
  // A project whose token file the other tool builds holds its values in the
  // string forms, which our writer then keeps.
  const std::string existing = R"({"seed": {"$type": "color", "$value": "#000000"}})";
  const std::string written = w3c::write_tokens(tokens, existing);
  const json built = build_with_style_dictionary(written, "write");
  ASSERT_TRUE(built.is_object());
  const TokenSet back = css::read_custom_properties(built["css"].get<std::string>());
  EXPECT_TRUE(back.notes.empty());
  ASSERT_EQ(back.tokens.size(), tokens.size() + 1);
  for (const auto& t : tokens) {
    const TokenEntry* b = find(back, t.name);
    ASSERT_TRUE(b) << t.name;
    EXPECT_EQ(b->kind, t.kind) << t.name;
    if (t.kind == TokenKind::Color) {
      expect_near_colour(std::get<Rgba8>(b->value.form), std::get<Rgba8>(t.value.form), t.name);
      continue;
    }
    if (t.kind == TokenKind::Shadow) {
      auto a = std::get<ShadowValue>(b->value.form);
      a.color = std::get<ShadowValue>(t.value.form).color;
      EXPECT_TRUE(equal(TokenValue(a), t.value.form)) << t.name;
      continue;
    }
    EXPECT_TRUE(equal(b->value, t.value)) << t.name << ": " << token_value_text(*b, "");
  }
}

}  // namespace
}  // namespace io::tokens
