#include "io/tokens/w3c.hpp"

#include <gtest/gtest.h>

#include "io/tokens/css.hpp"

#include "io/tokens/test_support.hpp"

namespace io::tokens::w3c {
namespace {

using nlohmann::json;

using testing::find;

TEST(W3cValues, ReadColourAndDimension) {
  const std::pair<json, std::optional<Rgba8>> colours[] = {
      {json::parse(R"({"colorSpace":"srgb","components":[1,0.5,0],"alpha":0.5})"),
       Rgba8{255, 128, 0, 128}},
      {json::parse(R"({"colorSpace":"display-p3","components":[0,1,0],"hex":"#00ff00"})"),
       Rgba8{0, 255, 0, 255}},
      {json::parse(R"({"colorSpace":"display-p3","components":[0,1,0]})"), std::nullopt},
      {json::parse(R"({"components":[1,0,0,1],"hex":"#0000ff"})"), Rgba8{0, 0, 255, 255}},
      {json::parse(R"({"components":[2,-1,0.5]})"), Rgba8{255, 0, 128, 255}},
      {json::parse(R"({"hex":5})"), std::nullopt},
      {json("#ff0000"), Rgba8{255, 0, 0, 255}},
      {json(3), std::nullopt},
  };
  for (const auto& [v, want] : colours) EXPECT_EQ(read_color(v), want) << v.dump();
  const std::pair<json, std::optional<double>> dims[] = {
      {json::parse(R"({"value":1.5,"unit":"rem"})"), 24},
      {json::parse(R"({"value":1.5,"unit":"em"})"), 1.5},
      {json::parse(R"({"value":"12"})"), 0},
      {json::parse(R"({"unit":"px"})"), std::nullopt},
      {json(4), 4},
      {json("2rem"), 32},
      {json(true), std::nullopt}};
  for (const auto& [v, want] : dims) EXPECT_EQ(read_dimension(v), want) << v.dump();
}

std::optional<TokenValue> value_of(TokenKind kind, const char* text) {
  auto v = read_value(kind, json::parse(text));
  if (!v) return std::nullopt;
  return v->form;
}

TEST(W3cValues, ReadByKind) {
  EXPECT_EQ(std::get<double>(*value_of(TokenKind::Duration, R"("0.2s")")), 200);
  EXPECT_EQ(std::get<double>(*value_of(TokenKind::Duration, R"({"value":2,"unit":"s"})")), 2000);
  EXPECT_EQ(std::get<double>(*value_of(TokenKind::Duration, R"({"value":150})")), 150);
  EXPECT_FALSE(value_of(TokenKind::Duration, "150"));
  EXPECT_EQ(std::get<std::string>(*value_of(TokenKind::Easing, "[0.4, 0, 0.2, 1]")),
            "cubic-bezier(0.4, 0, 0.2, 1)");
  EXPECT_EQ(std::get<std::string>(*value_of(TokenKind::Easing, R"("  ease-in-out ")")),
            "ease-in-out");
  for (const char* bad : {R"("Ease")", "\"spring(1, 100, 10, 0)\"", "[0.4, 0, 0.2]"}) {
    EXPECT_FALSE(value_of(TokenKind::Easing, bad)) << bad;
  }
  const auto first = std::get<ShadowValue>(*value_of(
      TokenKind::Shadow,
      R"([{"offsetX":"1px","offsetY":{"value":2,"unit":"px"},"color":"#ff0000"},{"offsetX":9}])"));
  EXPECT_EQ(first.x, 1);
  EXPECT_EQ(first.y, 2);
  EXPECT_EQ(first.color, (Rgba8{255, 0, 0, 255}));
  const auto five = std::get<ShadowValue>(*value_of(TokenKind::Shadow, "5"));
  EXPECT_EQ(five.y, 0);
  EXPECT_EQ(five.color, (Rgba8{0, 0, 0, 64}));

  const auto t = std::get<TypographyValue>(*value_of(
      TokenKind::Type,
      R"({"fontFamily":["Inter","sans-serif"],"fontSize":"1rem","lineHeight":1.5,"letterSpacing":"0.32px"})"));
  EXPECT_EQ(t.family, "Inter");
  EXPECT_EQ(t.size, 16);
  EXPECT_EQ(t.weight, 400);
  EXPECT_EQ(t.line_height, 24);
  EXPECT_EQ(t.tracking, 20);
  EXPECT_EQ(std::get<TypographyValue>(*value_of(TokenKind::Type, R"({"fontWeight":450.5})")).weight,
            0);
  const auto s = std::get<TypographyValue>(*value_of(TokenKind::Type, R"("x")"));
  EXPECT_EQ(s.family, "Sans Serif");
  EXPECT_EQ(s.size, 16);
}

TEST(W3cValues, WriteBothStyles) {
  EXPECT_EQ(write_value(TokenKind::Color, Rgba8{255, 0, 0, 255}, false),
            json::parse(R"({"colorSpace":"srgb","components":[1,0,0],"hex":"#ff0000"})"));
  EXPECT_EQ(write_value(TokenKind::Color, Rgba8{255, 0, 0, 128}, true),
            json("rgba(255, 0, 0, 0.502)"));
  EXPECT_EQ(write_value(TokenKind::Color, Rgba8{128, 0, 0, 128}, false)["components"][0],
            json(0.502));
  EXPECT_EQ(write_value(TokenKind::Duration, 200.0, false),
            json::parse(R"({"value":200,"unit":"ms"})"));
  EXPECT_EQ(write_value(TokenKind::Duration, 200.0, true), json("200ms"));
  EXPECT_EQ(write_value(TokenKind::Radius, 8.0, false), json::parse(R"({"value":8,"unit":"px"})"));
  EXPECT_EQ(write_value(TokenKind::Radius, 8.0, true), json("8px"));
  EXPECT_EQ(write_value(TokenKind::Easing, std::string("ease-out"), false), json("ease-out"));
  EXPECT_EQ(write_value(TokenKind::Easing, std::string("cubic-bezier(0.4, 0, 0.2, 1)"), true),
            json::parse("[0.4, 0, 0.2, 1]"));
  const json typo = write_value(TokenKind::Type,
                                TypographyValue{.family = "Inter",
                                                .weight = 400,
                                                .size = 16,
                                                .line_height = 24.0,
                                                .tracking = 20,
                                                .extras = {}},
                                false);
  EXPECT_EQ(typo["lineHeight"], json(1.5));
  EXPECT_EQ(typo["letterSpacing"], json::parse(R"({"value":0.32,"unit":"px"})"));
  EXPECT_FALSE(write_value(TokenKind::Type,
                           TypographyValue{.family = "Inter",
                                           .weight = 400,
                                           .size = 0,
                                           .line_height = 24.0,
                                           .tracking = 0,
                                           .extras = {}},
                           false)
                   .contains("lineHeight"));
  const json shadow = write_value(TokenKind::Shadow, Rgba8{}, false);
  EXPECT_EQ(shadow["offsetY"], json::parse(R"({"value":2,"unit":"px"})"));
  EXPECT_EQ(shadow["blur"], json::parse(R"({"value":4,"unit":"px"})"));
  EXPECT_EQ(shadow["color"]["alpha"], json(0.251));

  const std::tuple<double, const char*, double> dims[] = {{1.0625, "1.063px", 1.063},
                                                          {-1.0625, "-1.063px", -1.063},
                                                          {0.0004, "0px", 0},
                                                          {16, "16px", 16},
                                                          {12.3456, "12.346px", 12.346}};
  for (const auto& [px, text, value] : dims) {
    EXPECT_EQ(dimension_value(true, px), json(text)) << px;
    EXPECT_EQ(dimension_value(false, px)["value"].get<double>(), value) << px;
  }
  EXPECT_TRUE(dimension_value(false, std::nan(""))["value"].is_null());
}

TEST(W3cReader, GroupsTypesAndOrder) {
  const TokenSet s = read_tokens(R"({
    "color": {"$type": "color", "$description": "x", "loose": "#fff",
      "Brand": {"$value": "#ff0000"}, "accent": {"$value": "#00ff00"},
      "nested": {"deep": {"$value": "#0000ff"}},
      "sized": {"$type": "dimension", "$value": "4px"},
      "withkids": {"$value": "#111111", "kid": {"$value": "#222222"}}},
    "radius": {"card": {"$type": "dimension", "$value": "8px"}},
    "card": {"corner-sm": {"$type": "dimension", "$value": "2px"}},
    "space": {"md": {"$type": "dimension", "$value": "16px"}},
    "br": {"$type": "borderRadius", "$value": "3px"},
    "motion": {"Ease-Out": {"$type": "string", "$value": "ease-out"},
               "standard": {"$type": "string", "$value": "ease-out"}},
    "untyped": {"c": {"$value": "#ff0000"}, "d": {"$value": "200ms"}, "s": {"$value": "4px"},
                "n": {"$value": 4}, "w": {"$value": "bold"}},
    "button": {"rounded": {"$value": "4px"}},
    "num": {"$type": "number", "$value": 3}, "fw": {"$type": "fontWeight", "$value": 700}
  })");
  std::vector<std::pair<std::string, TokenKind>> got;
  for (const auto& t : s.tokens) got.emplace_back(t.name, t.kind);
  const std::vector<std::pair<std::string, TokenKind>> want = {
      {"br", TokenKind::Radius},
      {"button/rounded", TokenKind::Radius},
      {"card/corner-sm", TokenKind::Radius},
      {"color/Brand", TokenKind::Color},
      {"color/accent", TokenKind::Color},
      {"color/nested/deep", TokenKind::Color},
      {"color/sized", TokenKind::Spacing},
      {"color/withkids", TokenKind::Color},
      {"motion/Ease-Out", TokenKind::Easing},
      {"radius/card", TokenKind::Radius},
      {"space/md", TokenKind::Spacing},
      {"untyped/c", TokenKind::Color},
      {"untyped/d", TokenKind::Duration},
      {"untyped/n", TokenKind::Spacing},
      {"untyped/s", TokenKind::Spacing}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(s.notes, (std::vector<std::string>{"fw", "motion/standard", "num", "untyped/w"}));
}

TEST(W3cReader, AliasesChainsAndCycles) {
  // t0 -> t1 -> ... -> t9 holds the colour: nine references are followed.
  auto chain = [](int refs) {
    json root = json::object();
    for (int i = 0; i < refs; ++i)
      root["t" + std::to_string(i)]["$value"] = "{t" + std::to_string(i + 1) + "}";
    root["t" + std::to_string(refs)] = json{{"$type", "color"}, {"$value", "#0000ff"}};
    return read_tokens(root.dump());
  };
  const TokenSet nine = chain(9);
  const TokenEntry* t0 = find(nine, "t0");
  ASSERT_TRUE(t0);
  EXPECT_EQ(std::get<Rgba8>(t0->value.form), (Rgba8{0, 0, 255, 255}));
  const TokenSet ten = chain(10);
  EXPECT_FALSE(find(ten, "t0"));
  EXPECT_TRUE(find(ten, "t1"));
  EXPECT_EQ(ten.notes, (std::vector<std::string>{"t0"}));

  const TokenSet s = read_tokens(R"({
    "a": {"$type": "color", "$value": "#0000ff"},
    "b": {"$value": "{a}"}, "c": {"$type": "dimension", "$value": "{a}"},
    "x": {"$value": "{y}"}, "y": {"$value": "{x}"},
    "color": {"brand": {"$type": "color", "$value": "#010203"}},
    "p": {"$value": "{color.brand}"}, "q": {"$value": "{ color.brand }"}, "m": {"$value": "{nowhere}"}
  })");
  EXPECT_EQ(find(s, "b")->kind, TokenKind::Color);
  EXPECT_FALSE(find(s, "c"));  // its own type wins, and a colour is no dimension
  EXPECT_EQ(std::get<Rgba8>(find(s, "p")->value.form), (Rgba8{1, 2, 3, 255}));
  EXPECT_EQ(s.notes, (std::vector<std::string>{"c", "m", "q", "x", "y"}));

  // 100,000 aliases each follow at most nine steps.
  json big = json::object();
  for (int i = 0; i < 100000; ++i)
    big["k" + std::to_string(i)]["$value"] = "{k" + std::to_string(i + 1) + "}";
  big["k100000"] = json{{"$type", "color"}, {"$value", "#000000"}};
  const TokenSet many = read_tokens(big.dump());
  EXPECT_EQ(many.tokens.size() + many.notes.size(), 100001u);
}

TEST(W3cReader, ModesAndBadFiles) {
  const TokenSet s = read_tokens(R"({
    "a": {"$type": "color", "$value": "#ffffff",
          "$extensions": {"app.marqueline": {"modes": {"dark": "#000000", "print": 5}}}},
    "b": {"$type": "color", "$value": "#ffffff",
          "$extensions": {"app.marqueline": {"modes": {"dark": "#111111", "hc": "#ffff00"}}}}
  })");
  ASSERT_EQ(s.tokens.size(), 2u);
  EXPECT_EQ(s.tokens[0].modes.size(), 1u);
  EXPECT_EQ(s.modes, (std::vector<std::string>{"light", "dark", "hc"}));
  for (const char* bad : {"[1, 2]", "", "{\"a\": {", "\xEF\xBB\xBF{}"}) {
    const TokenSet b = read_tokens(bad);
    EXPECT_TRUE(b.tokens.empty());
    EXPECT_EQ(b.notes, (std::vector<std::string>{"the file isn't JSON"})) << bad;
  }
  std::string nested;
  for (int i = 0; i < 10000; ++i) nested += "{\"a\":";
  nested += "{\"$type\":\"color\",\"$value\":\"#fff\"}" + std::string(10000, '}');
  EXPECT_EQ(read_tokens(nested).notes, (std::vector<std::string>{"the file isn't JSON"}));
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(read_tokens("{\"a\":" + deep + "}").notes,
            (std::vector<std::string>{"the file isn't JSON"}));
  const TokenSet replaced = read_tokens(R"({"a": {"b": {"$type": "color", "$value": "#000000"}},
                                            "a/b": {"$type": "color", "$value": "#ffffff"}})");
  ASSERT_EQ(replaced.tokens.size(), 1u);
  EXPECT_EQ(std::get<Rgba8>(replaced.tokens[0].value.form), (Rgba8{255, 255, 255, 255}));
}

TEST(W3cWriter, NewFileLayout) {
  EXPECT_EQ(write_tokens({color_token("brand/primary", {255, 0, 0, 255})}, ""),
            "{\n"
            "    \"brand\": {\n"
            "        \"primary\": {\n"
            "            \"$type\": \"color\",\n"
            "            \"$value\": {\n"
            "                \"colorSpace\": \"srgb\",\n"
            "                \"components\": [\n"
            "                    1,\n"
            "                    0,\n"
            "                    0\n"
            "                ],\n"
            "                \"hex\": \"#ff0000\"\n"
            "            }\n"
            "        }\n"
            "    }\n"
            "}\n");
}

TEST(W3cWriter, KeepsWhatOtherToolsWrote) {
  const std::string existing = R"({
    "a": {"x": {"$type": "dimension", "$value": {"value": 1, "unit": "px"}}},
    "b": {"y": {"$type": "dimension", "$value": "2px"}},
    "keep": {"$type": "color", "$value": "#123456", "custom": true},
    "old": {"$type": "color", "$value": "#000000", "$description": "kept",
            "$extensions": {"other.tool": {"v": 1}}},
    "moded": {"$type": "color", "$value": "#000000",
              "$extensions": {"other.tool": {"v": 1}, "app.marqueline": {"modes": {"dark": "#000000"}}}},
    "s": "text"
  })";
  EXPECT_TRUE(uses_string_values(json::parse(existing)));
  TokenEntry old = color_token("old", {255, 255, 255, 255});
  TokenEntry moded = color_token("moded", {255, 255, 255, 255});
  moded.modes["dark"].form = Rgba8{1, 1, 1, 255};
  const std::vector<TokenEntry> tokens{old, moded, color_token("s/b", {0, 0, 0, 255}),
                                       number_token(TokenKind::Spacing, "new/gap", 16)};
  const json out = json::parse(write_tokens(tokens, existing));
  EXPECT_EQ(out["keep"]["custom"], json(true));
  EXPECT_EQ(out["old"]["$description"], json("kept"));
  EXPECT_EQ(out["old"]["$value"], json("#ffffff"));
  EXPECT_EQ(out["old"]["$extensions"]["other.tool"]["v"], json(1));
  EXPECT_FALSE(out["moded"]["$extensions"].contains("other.tool"));
  EXPECT_EQ(out["moded"]["$extensions"]["app.marqueline"]["modes"]["dark"], json("#010101"));
  EXPECT_EQ(out["s"]["b"]["$value"], json("#000000"));
  EXPECT_EQ(out["new"]["gap"]["$value"], json("16px"));
  EXPECT_EQ(out["a"], json::parse(existing)["a"]);

  // A type inherited from the group does not decide the style.
  EXPECT_FALSE(
      uses_string_values(json::parse(R"({"g": {"$type": "color", "x": {"$value": "#fff"}}})")));
}

TEST(W3cWriter, ReadsBackWhatItWrote) {
  TokenEntry c = color_token("color/brand", {10, 20, 30, 128});
  c.modes["dark"].form = Rgba8{1, 2, 3, 255};
  const std::vector<TokenEntry> tokens{
      c,
      number_token(TokenKind::Radius, "radius/md", 6),
      number_token(TokenKind::Radius, "plain/md", 6),
      number_token(TokenKind::Duration, "motion/fast", 120),
      make_token("ease-in-out", TokenKind::Easing, std::string("ease-in-out")),
      make_token("motion/standard", TokenKind::Easing, std::string("ease-in-out")),
      make_token("motion/curve", TokenKind::Easing, std::string("cubic-bezier(0.4, 0, 0.2, 1)")),
      make_token("shadow/md", TokenKind::Shadow,
                 *parse_shadow("0 4px 6px -1px rgba(0, 0, 0, 0.1)")),
      make_token("text/body", TokenKind::Type,
                 TypographyValue{.family = "Inter",
                                 .weight = 600,
                                 .size = 16,
                                 .line_height = 24.0,
                                 .tracking = 20,
                                 .extras = {}}),
  };
  for (const char* start : {"", R"({"z": {"$type": "color", "$value": "#000000"}})"}) {
    const TokenSet back = read_tokens(write_tokens(tokens, start));
    EXPECT_EQ(back.notes, (std::vector<std::string>{"motion/standard"})) << start;
    for (const auto& t : tokens) {
      const TokenEntry* b = find(back, t.name);
      if (t.name == "motion/standard") continue;
      ASSERT_TRUE(b) << t.name;
      EXPECT_EQ(b->kind, t.name == "plain/md" ? TokenKind::Spacing : t.kind) << t.name;
      EXPECT_TRUE(equal(b->value, t.value)) << t.name << " " << token_value_text(*b, "");
      EXPECT_EQ(b->modes.size(), t.modes.size());
    }
  }
}

}  // namespace
}  // namespace io::tokens::w3c
