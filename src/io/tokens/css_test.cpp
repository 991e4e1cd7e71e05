#include "io/tokens/css.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "io/tokens/test_support.hpp"

namespace io::tokens::css {
namespace {

std::optional<std::array<int, 4>> rgba(std::string_view text) {
  auto c = parse_colour(text);
  if (!c) return std::nullopt;
  return std::array<int, 4>{c->r, c->g, c->b, c->a};
}

using Q = std::array<int, 4>;

TEST(CssValues, ColourTable) {
  const std::pair<const char*, std::optional<Q>> cases[] = {
      {"#ABC", Q{170, 187, 204, 255}},
      {"  #abc ", Q{170, 187, 204, 255}},
      {"#abcd", Q{170, 187, 204, 221}},
      {"#11223344", Q{17, 34, 51, 68}},
      {"#12345", std::nullopt},
      {"#", std::nullopt},
      {"#ggg", std::nullopt},
      {"RGB(255,0,0)", Q{255, 0, 0, 255}},
      {"rgb(255 0)", std::nullopt},
      {"rgb(100%, 50%, 0%)", Q{255, 128, 0, 255}},
      {"rgba(0, 0, 0, 150%)", Q{0, 0, 0, 255}},
      {"rgb(300, -5, 0)", Q{255, 0, 0, 255}},
      {"rgb(255 0 0 / 50%)", Q{255, 0, 0, 128}},
      {"rgba(255, 0, 0, .5)", Q{255, 0, 0, 128}},
      {"hsl(120deg, 100%, 50%)", Q{0, 255, 0, 255}},
      {"hsl(120 1 0.5)", Q{0, 255, 0, 255}},
      {"hsl(-240, 100%, 50%)", Q{0, 255, 0, 255}},
      {"hsl(0, 0%, 50%)", Q{128, 128, 128, 255}},
      {"oklch(62.8% 0.2577 29.23)", Q{255, 0, 0, 255}},
      {"oklab(1 0 0)", Q{255, 255, 255, 255}},
      {"oklab(0 0 0)", Q{0, 0, 0, 255}},
      {"currentcolor", std::nullopt},
      {"inherit", std::nullopt},
      {"initial", std::nullopt},
      {"Red", Q{255, 0, 0, 255}},
      {"transparent", Q{0, 0, 0, 0}},
      {"red-ish", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(rgba(text), want) << text;
  EXPECT_EQ(colour_text({255, 0, 0, 255}), "#ff0000");
  EXPECT_EQ(colour_text({255, 0, 0, 128}), "rgba(255, 0, 0, 0.502)");
}

TEST(CssValues, LengthsDurationsEasings) {
  const std::pair<const char*, std::optional<double>> lengths[] = {
      {"1.5rem", 24},          {"12pt", 16},           {"-.5em", -8},        {"10", 10},
      {"10 px", std::nullopt}, {"10PX", std::nullopt}, {"5.", std::nullopt}, {"+5", std::nullopt}};
  for (const auto& [text, want] : lengths) EXPECT_EQ(parse_length_px(text), want) << text;
  const std::pair<const char*, std::optional<double>> durations[] = {
      {"1.5 s", 1500}, {"150ms", 150}, {"150", std::nullopt}, {"0.2s", 200}};
  for (const auto& [text, want] : durations) EXPECT_EQ(parse_duration_ms(text), want) << text;
  EXPECT_EQ(parse_cubic_bezier("cubic-bezier(0.4, 0, 0.2, 1)"),
            (std::array<double, 4>{0.4, 0, 0.2, 1}));
  EXPECT_EQ(parse_cubic_bezier("cubic-bezier(0.4, 0, 0.2)"), std::nullopt);
  EXPECT_EQ(parse_cubic_bezier("CUBIC-BEZIER(0.4, 0, 0.2, 1)"), std::nullopt);
  EXPECT_EQ(cubic_bezier_text({0.4, 0, 0.2, 1}), "cubic-bezier(0.4, 0, 0.2, 1)");
}

TEST(CssValues, VarFamiliesWeights) {
  const Variables vars{
      {"--a", "var(--b)"}, {"--b", "var(--a)"}, {"--c", "8px"}, {"--d", "var(--c)"}};
  EXPECT_EQ(resolve_var("var(--missing)", vars), "");
  EXPECT_EQ(resolve_var("var(--x, 4px)", vars), "4px");
  EXPECT_EQ(resolve_var("var(--x, 4px )", vars), "4px ");
  EXPECT_EQ(resolve_var("var(--x, var(--c))", vars), "var(--c)");
  EXPECT_EQ(resolve_var("var(--d)", vars), "8px");
  EXPECT_NE(resolve_var("var(--a)", vars).find("var("), std::string::npos);
  EXPECT_EQ(resolve_var(" plain ", vars), " plain ");

  const std::pair<const char*, const char*> families[] = {
      {"'Inter', sans-serif", "Inter"}, {"ui-monospace, monospace", "Monospace"},
      {"Sans-Serif", "Sans-Serif"},     {"", "Sans Serif"},
      {"\"Fira Code\"", "Fira Code"},   {"ui-serif", "Serif"}};
  for (const auto& [text, want] : families) EXPECT_EQ(first_font_family(text), want) << text;

  const std::pair<const char*, int> weights[] = {
      {"700", 700},    {"0", 1},      {"1200", 1000}, {"Semi-Bold", 600},
      {"bolder", 400}, {"+300", 300}, {"thin", 100},  {"", 400}};
  for (const auto& [text, want] : weights) EXPECT_EQ(font_weight_value(text), want) << text;
}

using testing::find;

TEST(CssReader, ThemeAndRootBlocks) {
  const char* theme = "@theme { --color-primary: oklch(0.6 0.2 250); --spacing: 0.25rem; }";
  const TokenSet t = read_tailwind_theme(theme);
  ASSERT_EQ(t.tokens.size(), 2u);
  EXPECT_EQ(t.tokens[0].name, "color/primary");
  EXPECT_EQ(t.tokens[0].kind, TokenKind::Color);
  EXPECT_EQ(t.tokens[1].name, "spacing");
  EXPECT_EQ(std::get<double>(t.tokens[1].value.form), 4.0);
  EXPECT_TRUE(read_custom_properties(theme).tokens.empty());

  const TokenSet r = read_custom_properties(
      ":root { --brand: #ff0000; --gap: 4px; } @media (prefers-color-scheme: dark) { :root { "
      "--brand: "
      "#00ff00; --gap: red; } }");
  const TokenEntry* brand = find(r, "color/brand");
  ASSERT_TRUE(brand);
  EXPECT_EQ(std::get<Rgba8>(brand->value.form), (Rgba8{255, 0, 0, 255}));
  ASSERT_EQ(brand->modes.count("dark"), 1u);
  EXPECT_EQ(std::get<Rgba8>(brand->modes.at("dark").form), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(r.modes, (std::vector<std::string>{"light", "dark"}));
  const TokenEntry* gap = find(r, "spacing");
  ASSERT_TRUE(gap);
  EXPECT_TRUE(gap->modes.empty());  // a dark colour for a length is dropped
}

TEST(CssReader, ClassificationTable) {
  const TokenSet s = read_custom_properties(
      ":root {\n"
      "  --font-sans: 'Inter', sans-serif;\n"
      "  --text-xl: 1.25rem; --text-xl--line-height: calc(1.75 / 1.25);"
      " --text-xl--letter-spacing: -0.025em;\n"
      "  --text-lg: 18px; --text-lg--line-height: 1.4; --text-lg--font-weight: bold;\n"
      "  --text-brand: #333;\n"
      "  --font-weight-bold: 700; --leading-tight: 1.25; --tracking-wide: 0.025em;\n"
      "  --foo: auto;\n"
      "  --shadow-md: 0 4px 6px -1px rgb(0 0 0 / 0.1);\n"
      "  --ease-out: cubic-bezier(0, 0, 0.2, 1);\n"
      "  --stagger: 40ms; --duration-fast: 150ms;\n"
      "  --a: var(--b); --b: 8px; --m: var(--missing, 2px);\n"
      "  --rounded-lg: 0.5rem; --colors-brand-500: teal; --colors: blue; --border-radius-sm: 2px;\n"
      "}\n");
  struct Want {
    const char* name;
    TokenKind kind;
  };
  const Want wants[] = {{"text/lg", TokenKind::Type},
                        {"text/xl", TokenKind::Type},
                        {"spacing/a", TokenKind::Spacing},
                        {"spacing/b", TokenKind::Spacing},
                        {"radius/border-radius-sm", TokenKind::Radius},
                        {"color", TokenKind::Color},
                        {"color/brand-500", TokenKind::Color},
                        {"duration/fast", TokenKind::Duration},
                        {"ease/out", TokenKind::Easing},
                        {"spacing/m", TokenKind::Spacing},
                        {"radius/lg", TokenKind::Radius},
                        {"shadow/md", TokenKind::Shadow},
                        {"stagger/default", TokenKind::Duration},
                        {"color/text-brand", TokenKind::Color}};
  ASSERT_EQ(s.tokens.size(), std::size(wants));
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    EXPECT_EQ(s.tokens[i].name, wants[i].name) << i;
    EXPECT_EQ(s.tokens[i].kind, wants[i].kind) << wants[i].name;
  }
  EXPECT_EQ(s.notes, (std::vector<std::string>{"--foo"}));
  const auto xl = std::get<TypographyValue>(find(s, "text/xl")->value.form);
  EXPECT_EQ(xl.size, 20);
  EXPECT_EQ(xl.line_height, 30);
  EXPECT_EQ(xl.tracking, -25);
  EXPECT_EQ(xl.family, "Inter");
  const auto lg = std::get<TypographyValue>(find(s, "text/lg")->value.form);
  EXPECT_DOUBLE_EQ(*lg.line_height, 18 * 1.4);
  EXPECT_EQ(lg.weight, 700);
  EXPECT_EQ(std::get<double>(find(s, "spacing/a")->value.form), 8);
  EXPECT_EQ(std::get<double>(find(s, "spacing/m")->value.form), 2);
  EXPECT_EQ(std::get<double>(find(s, "stagger/default")->value.form), 40);
}

TEST(CssReader, ScannerTolerance) {
  const TokenSet s = read_custom_properties(
      "--outside: 1px; } /* { */ :root { --x: 1px; --q: \"a;}\"; } :root { --x: 2px; }"
      " :root { --last: 3px");
  ASSERT_EQ(s.tokens.size(), 1u);
  EXPECT_EQ(s.tokens[0].name, "spacing/x");
  EXPECT_EQ(std::get<double>(s.tokens[0].value.form), 2);
  EXPECT_EQ(s.notes, (std::vector<std::string>{"--q"}));
}

TEST(CssWriter, NewFiles) {
  const TokenEntry red = color_token("color/primary", {255, 0, 0, 255});
  EXPECT_EQ(write_tailwind_theme({red}, ""),
            "@import \"tailwindcss\";\n\n@theme {\n  --color-primary: #ff0000;\n}\n");
  TokenEntry brand = color_token("brand", {255, 0, 0, 255});
  brand.modes["dark"].form = Rgba8{0, 255, 0, 255};
  EXPECT_EQ(
      write_custom_properties({brand}, "", {"light", "dark"}),
      ":root {\n  --color-brand: #ff0000;\n}\n\n@media (prefers-color-scheme: dark) {\n  :root {\n"
      "    --color-brand: #00ff00;\n  }\n}\n");
}

TEST(CssWriter, InPlaceEditsKeepEverythingElse) {
  const std::string before =
      "/* brand sheet */\n"
      "body { margin: 0; }\n"
      ":root {\n  --spacing-4: 1rem;\n  --duration-fast: 0.2s;\n  --other: keep;\n  --a: 1px; }\n"
      "@media (prefers-color-scheme: dark) {\n  :root {\n    --color-brand: #000000;\n  }\n}\n"
      ".card { color: var(--brand); }\n";
  TokenEntry brand = color_token("brand", {255, 0, 0, 255});
  brand.modes["dark"].form = Rgba8{0, 255, 0, 255};
  const std::vector<TokenEntry> tokens{number_token(TokenKind::Spacing, "spacing/4", 20),
                                       number_token(TokenKind::Duration, "duration/fast", 150),
                                       brand};
  const std::string after = write_custom_properties(tokens, before, {"light", "dark"});
  EXPECT_EQ(
      after,
      "/* brand sheet */\n"
      "body { margin: 0; }\n"
      ":root {\n  --spacing-4: 1.25rem;\n  --duration-fast: 0.15s;\n  --other: keep;\n  --a: 1px;\n"
      "  --color-brand: #ff0000;\n }\n"
      "@media (prefers-color-scheme: dark) {\n  :root {\n    --color-brand: #00ff00;\n  }\n}\n"
      ".card { color: var(--brand); }\n");
  EXPECT_EQ(after.find("#000000"), std::string::npos);
  EXPECT_EQ(write_custom_properties(tokens, after, {"light", "dark"}), after);
  const TokenSet back = read_custom_properties(after);
  EXPECT_EQ(std::get<double>(find(back, "spacing/4")->value.form), 20);
  EXPECT_EQ(std::get<Rgba8>(find(back, "color/brand")->modes.at("dark").form),
            (Rgba8{0, 255, 0, 255}));
}

TEST(CssWriter, NamesAndCompanions) {
  const std::pair<TokenEntry, const char*> names[] = {
      {number_token(TokenKind::Spacing, "Spacing", 1), "--spacing"},
      {number_token(TokenKind::Spacing, "gap", 1), "--spacing"},
      {color_token("", {}), "--color"},
      {color_token("Primary/500 Shade", {}), "--color-primary-500-shade"},
      {number_token(TokenKind::Duration, "Stagger/list/item", 1), "--stagger-list-item"},
      {number_token(TokenKind::Radius, "radius/lg", 1), "--radius-lg"},
  };
  for (const auto& [token, want] : names)
    EXPECT_EQ(variable_name_for_token(token), want) << token.name;
  EXPECT_EQ(prefer_existing_name({{"--brand", "red"}}, "--color-brand", TokenKind::Color),
            "--brand");
  EXPECT_EQ(slug("  Café/Bar  "), "café-bar");

  TypographyValue t{.family = "Inter",
                    .weight = 600,
                    .size = 16,
                    .line_height = 24.0,
                    .tracking = 20,
                    .extras = {}};
  const TokenEntry text = make_token("text/body", TokenKind::Type, t);
  const std::string tw = write_tailwind_theme({text}, "");
  EXPECT_EQ(tw.find("font-family"), std::string::npos);
  const std::string plain = write_custom_properties({text}, "", {});
  EXPECT_NE(plain.find("--text-body--font-family: \"Inter\";"), std::string::npos);
  EXPECT_NE(plain.find("--text-body--letter-spacing: 0.02em;"), std::string::npos);
  const TokenSet read_back = read_custom_properties(plain);
  const TokenEntry* back = find(read_back, "text/body");
  ASSERT_TRUE(back);
  const auto bt = std::get<TypographyValue>(back->value.form);
  EXPECT_EQ(bt.size, 16);
  EXPECT_EQ(bt.line_height, 24);
  EXPECT_EQ(bt.weight, 600);
  EXPECT_EQ(bt.tracking, 20);
  EXPECT_EQ(bt.family, "Inter");
}

TEST(CssWriter, DarkValueGoesIntoTheInnerRuleOrTheDarkClass) {
  TokenEntry brand = color_token("brand", {255, 0, 0, 255});
  brand.modes["dark"].form = Rgba8{0, 255, 0, 255};
  const std::string media = write_custom_properties(
      {brand}, ":root {}\n@media (prefers-color-scheme: dark) {\n  :root {\n  }\n}\n",
      {"light", "dark"});
  EXPECT_NE(media.find("  :root {\n  --color-brand: #00ff00;\n  }\n}"), std::string::npos) << media;
  const std::string cls =
      write_custom_properties({brand}, ":root {}\n.dark { --x: 1px; }\n", {"light", "dark"});
  EXPECT_NE(cls.find(".dark { --x: 1px;\n  --color-brand: #00ff00;\n }"), std::string::npos) << cls;
}

TEST(CssWriter, UnsafeTextsAreNamed) {
  const std::pair<const char*, bool> cases[] = {
      {"#ff0000", true},       {"\"Inter Display\"", true},
      {"a; b", false},         {"x } y", false},
      {"/* c", false},         {"a\nb", false},
      {"\"Foo\"bar\"", false}, {"it's", false},
      {"a\\62 c", false},      {"cubic-bezier(0.4, 0, 0.2, 1)", true}};
  for (const auto& [text, safe] : cases) EXPECT_EQ(unsafe_css_reason(text).empty(), safe) << text;
}

TEST(CssHostile, BoundedInput) {
  // One unterminated comment of 2 MiB, and 100,000 declarations.
  std::string comment = ":root { --a: 1px; } /*" + std::string(2u << 20, 'x');
  const TokenSet c = read_custom_properties(comment);
  EXPECT_EQ(c.tokens.size(), 1u);
  std::string many = ":root {\n";
  for (int i = 0; i < 100000; ++i)
    many +=
        "  --space-" + std::to_string(i) + ": var(--space-" + std::to_string(i + 1) + ", 2px);\n";
  many += "}\n";
  // Only the last references of the chain resolve; the rest are named.
  const TokenSet m = read_custom_properties(many);
  EXPECT_EQ(m.tokens.size(), 9u);
  EXPECT_EQ(m.tokens.size() + m.notes.size(), 100000u);
  std::string nested(1u << 20, '{');
  EXPECT_TRUE(read_custom_properties(nested).tokens.empty());
}

}  // namespace
}  // namespace io::tokens::css
