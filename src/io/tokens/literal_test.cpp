#include "io/tokens/literal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"

#include "io/tokens/test_support.hpp"

namespace io::tokens::literal {
namespace {

using nlohmann::json;

using testing::find;

json evaluated_by_node(const std::filesystem::path& file) {
  const std::filesystem::path dir = std::filesystem::path(MQL_SOURCE_DIR) / "tests" / "js";
  base::process::Command cmd;
  cmd.program = "node";
  cmd.args = {(dir / "config_eval.mjs").string(), file.string()};
  cmd.cwd = dir;
  cmd.time_limit = std::chrono::seconds(30);
  const auto outcome = base::process::run(cmd);
  if (!outcome || !outcome->success()) {
    ADD_FAILURE() << (outcome ? outcome->err : base::process::message(outcome.error()));
    return nullptr;
  }
  return json::parse(outcome->out);
}

// The theme our reader builds equals what JavaScript makes of the same file.
TEST(ConfigLiteral, AgreesWithNode) {
  const std::string theme_body = R"j(theme: {
    // a line comment, and a block comment with a brace { in it
    /* colours */
    colors: {
      primary: { DEFAULT: '#3b82f6', 600: "#2563eb", },
      brand: `teal`,
      'quoted-key': 'rgb(1 2 3)',
      ...base.colors,
      accent: require('x').accent,
      dyn: ({ theme }) => ({ a: theme('colors.x') }),
      fn: function pick(x) { if (x) { return 1 } return 2 },
      arrow: (x) => x.y,
      "esc\"aped": 'it\'s',
    },
    spacing: { 4: '1rem', px: '1px', DEFAULT: '8px', huge: 100, neg: -1.5, half: .5, },
    fontSize: {
      sm: ['0.875rem', { lineHeight: '1.25rem' }],
      base: ['1rem', '1.5'],
      xl: '1.25rem',
    },
    extend: {
      spacing: { 18: '4.5rem', },
      borderRadius: { lg: '0.5rem' },
      colors: { brand: { DEFAULT: '#00ff00', light: '#aaffaa' } },
    },
    enabled: true, off: false,
  },
  plugins: [],)j";
  // A second theme: deeper nesting inside extend, template literals,
  // functions of every spelling, numbers of several forms.
  const std::string other_body = R"j(theme: {
    screens: { sm: '640px', 'md': `768px` },
    opacity: { 0: '0', 50: '.5', 100: '1', neg: -0.25 },
    typography: (theme) => ({ DEFAULT: { css: { color: theme('colors.gray.700') } } }),
    plugin: async () => { return 1 },
    later: async function named() { return { a: 1 } },
    getter: function () { return { b: [1, 2] } },
    chained: base.blue,
    list: ['a', `b`, "c", [1, [2, [3]]],],
    extend: {
      colors: { nested: { deep: { DEFAULT: `#123456`, 50: '#abcdef', }, }, },
      fontFamily: { sans: ['"Inter Var"', 'system-ui'], },
      extend: { ignored: true },
    },
  },)j";
  const std::string bodies[] = {theme_body, other_body};
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "config_literal";
  std::filesystem::create_directories(dir);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& body : bodies) {
    files = {
        {"tailwind.config.js",
         "const base = require('base');\nmodule.exports = {\n  content: ['./src/**/*.html'],\n  " +
             body + "\n}\n"},
        {"tailwind.config.cjs",
         "/** @type {import('tailwindcss').Config} */\nconst base = "
         "require(\"base\")\nmodule.exports = {\n  " +
             body + "\n};\n"},
        {"tailwind.config.mjs", "import base from 'base'\nexport default {\n  " + body + "\n}\n"},
        {"tailwind.config.ts",
         "import type { Config } from 'tailwindcss'\nimport base from 'base'\n\nexport default {\n "
         " " +
             body + "\n} satisfies Config\n"},
    };
    for (const auto& [name, text] : files) {
      const auto path = dir / name;
      std::ofstream(path) << text;
      const auto ours = parse_theme(text);
      ASSERT_TRUE(ours) << name;
      EXPECT_EQ(*ours, evaluated_by_node(path)) << name << "\n" << text;
    }
  }
  const TokenSet nested = read_tokens(files[0].second);
  EXPECT_TRUE(find(nested, "color/nested-deep"));
  EXPECT_TRUE(find(nested, "color/nested-deep-50"));
  files.clear();
  files.emplace_back("tailwind.config.js", "module.exports = {\n  " + theme_body + "\n}\n");
  const TokenSet set = read_tokens(files[0].second);
  // The extend object's tokens replace the theme's of the same name and kind.
  EXPECT_EQ(std::get<Rgba8>(find(set, "color/brand")->value.form), (Rgba8{0, 255, 0, 255}));
  EXPECT_TRUE(find(set, "color/brand-light"));
  EXPECT_EQ(std::get<double>(find(set, "spacing/18")->value.form), 72);
  EXPECT_EQ(std::get<double>(find(set, "radius/lg")->value.form), 8);
  EXPECT_TRUE(find(set, "color/quoted-key"));
}

TEST(ConfigLiteral, ParserEdges) {
  auto parse = [](std::u32string text) {
    LiteralCursor c{std::move(text), 0};
    return parse_value(c);
  };
  EXPECT_EQ(parse(U"{a: 1, a: 2}"), json::parse(R"({"a": 2})"));
  EXPECT_EQ(parse(U"{a, b: 1}"), json::parse(R"({"b": 1})"));
  EXPECT_EQ(parse(U"[-1.5, .5, 10]"), json::parse("[-1.5, 0.5, 10]"));
  EXPECT_EQ(parse(U"{/*/ x */ a: 1}"), json::parse(R"({"a": 1})"));
  EXPECT_EQ(parse(U"{a: [1, {b: 2"), json::parse(R"({"a": [1, {"b": 2}]})"));
  EXPECT_EQ(parse(U"{[k]: 1, ...x, c: 'n\\n'}"), json::parse(R"({"c": "nn"})"));
  EXPECT_EQ(read_tokens("module.exports = { \"theme\": { colors: { a: 'red' } } }").notes,
            (std::vector<std::string>{"no theme in the config"}));
}

TEST(ConfigLiteral, ThemeKeys) {
  const json theme = json::parse(R"j({
    "colors": {"primary": {"DEFAULT": "#3b82f6", "600": "#2563eb"}, "brand": "teal", "accent": "var(--accent)"},
    "spacing": {"4": "1rem", "px": "1px", "DEFAULT": "8px", "huge": 100},
    "borderRadius": {"lg": "0.5rem"},
    "fontFamily": {"sans": ["Inter", "sans-serif"]},
    "fontSize": {"sm": ["0.875rem", {"lineHeight": "1.25rem"}], "base": ["1rem", 1.5], "xl": "1.25rem",
                 "lg": ["1.125rem", "1.5"], "h1": ["2rem", {"lineHeight": "2.5rem", "fontWeight": 700}],
                 "h2": ["1.5rem", {"fontWeight": "600"}]},
    "boxShadow": {"DEFAULT": "0 1px 3px rgba(0,0,0,0.1)", "inner": "inset 0 2px 4px 0 rgb(0 0 0 / 0.05)", "bad": 3}
  })j");
  TokenSet set;
  theme_to_tokens(theme, set);
  std::vector<std::string> names;
  for (const auto& t : set.tokens) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"color/brand", "color/primary-600", "color/primary",
                                             "spacing/4", "spacing", "spacing/px", "radius/lg",
                                             "text/base", "text/h1", "text/h2", "text/lg",
                                             "text/sm", "text/xl", "shadow", "shadow/inner"}));
  EXPECT_EQ(set.notes, (std::vector<std::string>{"colors.accent"}));
  auto typo = [&](std::string_view name) {
    return std::get<TypographyValue>(find(set, name)->value.form);
  };
  EXPECT_EQ(typo("text/sm").line_height, 20);
  EXPECT_EQ(typo("text/base").line_height, std::nullopt);  // a number is no text
  EXPECT_EQ(typo("text/lg").line_height, 27);
  EXPECT_EQ(typo("text/xl").line_height, std::nullopt);
  EXPECT_EQ(typo("text/h1").weight, 700);
  EXPECT_EQ(typo("text/h1").line_height, 40);
  EXPECT_EQ(typo("text/h2").weight, 600);
  EXPECT_EQ(typo("text/sm").family, "Inter");
  EXPECT_EQ(std::get<double>(find(set, "spacing")->value.form), 8);
  EXPECT_TRUE(std::get<ShadowValue>(find(set, "shadow/inner")->value.form).inset);
  TokenSet none;
  theme_to_tokens(json::parse(R"({"screens": {"sm": "640px"}})"), none);
  EXPECT_TRUE(none.tokens.empty());
}

TEST(ConfigLiteral, HostileInputIsBounded) {
  std::string deep = "theme: {colors: ";
  for (int i = 0; i < 50000; ++i) deep += "{a: ";
  deep += "'red'";
  const TokenSet s = read_tokens(deep);
  EXPECT_TRUE(s.tokens.empty());
  std::string wide = "theme: {colors: {";
  for (int i = 0; i < 50000; ++i) wide += "c" + std::to_string(i) + ": {DEFAULT: '#fff'},";
  wide += "}}";
  EXPECT_EQ(read_tokens(wide).tokens.size(), 50000u);
  EXPECT_EQ(read_tokens("theme: {" + std::string(100000, '(') + "}").tokens.size(), 0u);
  EXPECT_EQ(read_tokens("theme: {a: " + std::string(1u << 20, '\\')).tokens.size(), 0u);
}

}  // namespace
}  // namespace io::tokens::literal
