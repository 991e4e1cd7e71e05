#include "model/motion/page.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace model::motion::page {
namespace {

using nlohmann::json;

json parse(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json();
}

// Six list items animated by "fade", delays 0, 100 ... 500.
json list_items() {
  json animations = json::array();
  for (int i = 0; i < 6; ++i) {
    animations.push_back({{"kind", "css-animation"},
                          {"selector", "ul > li:nth-child(" + std::to_string(i + 1) + ")"},
                          {"tag", "li"},
                          {"cls", "item"},
                          {"parent", {{"selector", "ul.menu"}, {"tag", "ul"}}},
                          {"name", "fade"},
                          {"timeline", "document"},
                          {"trigger", "load"},
                          {"easing", "ease"},
                          {"properties", {"opacity"}},
                          {"keyframes",
                           {{{"offset", 0}, {"easing", "ease"}, {"props", {{"opacity", "0"}}}},
                            {{"offset", 1}, {"props", {{"opacity", 1}}}}}},
                          {"index", i},
                          {"delay", i * 100},
                          {"duration", 400}});
  }
  return json{{"animations", animations},
              {"url", "http://localhost:5173/"},
              {"time", 12.5},
              {"held", true},
              {"scroll", {{"y", 10}, {"max", 900}, {"viewport", 700}}}};
}

TEST(PageMotion, GroupsLikeAnimationsOfAList) {
  const PageMotion m = PageMotion::from_scan(list_items());
  EXPECT_EQ(m.url, "http://localhost:5173/");
  EXPECT_EQ(m.time, 12.5);
  EXPECT_TRUE(m.held);
  EXPECT_EQ(m.scroll_max, 900);
  ASSERT_EQ(m.animations.size(), 1u);
  const PageAnimation& a = m.animations[0];
  EXPECT_EQ(a.key, "css-animation|ul.menu|fade|document");
  EXPECT_EQ(a.label, "ul .item × 6");
  EXPECT_EQ(a.targets.size(), 6u);
  EXPECT_EQ(a.targets[3].label, "li.item");
  EXPECT_EQ(a.targets[3].index, 3);
  EXPECT_EQ(a.stagger, 100);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.end, 900);
  EXPECT_EQ(a.delay, 0);
  EXPECT_EQ(a.duration, 400);
  EXPECT_EQ(m.end, 900);
  ASSERT_EQ(a.keyframes.size(), 2u);
  EXPECT_EQ(a.keyframes[0].props,
            (std::vector<std::pair<std::string, std::string>>{{"opacity", "0"}}));
  EXPECT_EQ(a.keyframes[1].props,
            (std::vector<std::pair<std::string, std::string>>{{"opacity", ""}}));
  EXPECT_EQ(a.keyframes[1].easing, "");
  EXPECT_EQ(PageMotion::find(m, a.key), &m.animations[0]);
  EXPECT_EQ(PageMotion::find(m, "css-animation|ul.menu|fade"), nullptr);
  EXPECT_EQ(PageMotion::lead_trigger_label(m), "On load");
}

TEST(PageMotion, TransitionsOfOneElementAreOneGroup) {
  const PageMotion m = PageMotion::from_scan(parse(R"({"animations":[
    {"kind":"css-transition","selector":"#b","tag":"button","id":"b","properties":["color"],
     "timeline":"document","trigger":"hover","potential":true,"duration":200},
    {"kind":"css-transition","selector":"#b","tag":"button","id":"b","properties":["transform","color"],
     "timeline":"document","trigger":"hover","duration":300}]})"));
  ASSERT_EQ(m.animations.size(), 1u);
  const PageAnimation& a = m.animations[0];
  EXPECT_EQ(a.key, "css-transition|#b|document");
  EXPECT_EQ(a.label, "button#b");
  EXPECT_EQ(a.name, "color, transform");
  EXPECT_EQ(a.detail, "color, transform");
  EXPECT_TRUE(a.potential);
  EXPECT_EQ(a.stagger, 0);  // both start at 0
  EXPECT_EQ(PageMotion::lead_trigger_label(m), "On hover");
}

TEST(PageMotion, TargetTimes) {
  struct Case {
    const char* what;
    const char* entry;
    double start, length;
    bool infinite;
  };
  const Case cases[] = {
      {"offset plus delay, iterations times duration",
       R"({"timeline":"document","offset":50,"delay":100,"duration":300,"iterations":2})", 150, 600,
       false},
      {"infinite iterations count once",
       R"({"timeline":"document","duration":800,"iterations":-1})", 0, 800, true},
      {"no iterations", R"({"timeline":"document","duration":800,"iterations":0})", 0, 0, false},
      {"a backwards scroll range", R"({"timeline":"scroll","range":{"from":300,"to":100}})", 300, 0,
       false},
      {"a view timeline without range", R"({"timeline":"view"})", 0, 0, false},
      {"numbers past any double sum",
       R"({"timeline":"document","offset":1e308,"delay":1e308,"duration":1e308,"iterations":1e308})",
       0, 0, false},
  };
  for (const Case& c : cases) {
    const PageMotion m = PageMotion::from_scan(json{{"animations", json::array({parse(c.entry)})}});
    ASSERT_EQ(m.animations.size(), 1u) << c.what;
    const AnimationTarget& t = m.animations[0].targets[0];
    EXPECT_EQ(t.start, c.start) << c.what;
    EXPECT_EQ(t.length, c.length) << c.what;
    EXPECT_EQ(t.infinite, c.infinite) << c.what;
    EXPECT_EQ(m.animations[0].infinite, c.infinite) << c.what;
  }
}

TEST(PageMotion, Stagger) {
  struct Case {
    std::vector<double> delays;
    double stagger;
  };
  const Case cases[] = {
      {{0, 100, 250}, 0},   {{0, 100, 200.4}, 100},
      {{200, 0, 100}, 100},  // sorted first
      {{0, 70}, 70},        {{40}, 0},
      {{0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    json animations = json::array();
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      animations.push_back({{"kind", "css-animation"},
                            {"name", "rise"},
                            {"timeline", "document"},
                            {"selector", "p" + std::to_string(i)},
                            {"delay", c.delays[i]}});
    }
    const PageMotion m = PageMotion::from_scan(json{{"animations", animations}});
    ASSERT_EQ(m.animations.size(), c.delays.size()) << "no parent: one group per selector";
    json grouped = animations;
    for (json& e : grouped) e["parent"] = {{"selector", "main"}};
    const PageMotion g = PageMotion::from_scan(json{{"animations", grouped}});
    ASSERT_EQ(g.animations.size(), 1u);
    EXPECT_EQ(g.animations[0].stagger, c.stagger) << grouped.dump();
    EXPECT_EQ(g.animations[0].label,
              c.delays.size() == 1 ? "" : " × " + std::to_string(c.delays.size()));
  }
}

TEST(PageMotion, ScriptSummaryAndOrder) {
  const PageMotion m = PageMotion::from_scan(parse(R"({"animations":[
      {"kind":"script","selector":".hero","timeline":"scroll","trigger":"scroll","range":{"from":0,"to":500}},
      {"kind":"css-animation","selector":".a","name":"spin","timeline":"document","trigger":"load","duration":1000,"iterations":-1}],
    "gsap":{"count":3,"start":200,"end":1200}})"));
  ASSERT_EQ(m.animations.size(), 3u);
  EXPECT_EQ(m.animations[0].name, "spin");
  EXPECT_EQ(m.animations[1].key, "gsap");
  EXPECT_EQ(m.animations[1].label, "GSAP timeline");
  EXPECT_EQ(m.animations[1].detail, "3 tweens");
  EXPECT_EQ(m.animations[1].start, 200);
  EXPECT_EQ(m.animations[1].end, 1200);
  EXPECT_EQ(m.animations[1].duration, 1000);
  EXPECT_EQ(m.animations[1].trigger, "script");
  EXPECT_EQ(m.animations[2].timeline, "scroll");
  EXPECT_EQ(m.end, 1200);
  EXPECT_TRUE(has_time_driven_animation(m));

  const PageMotion counted_as_float =
      PageMotion::from_scan(parse(R"({"animations":[],"gsap":{"count":3.0,"start":0,"end":1}})"));
  EXPECT_TRUE(counted_as_float.animations.empty());

  const PageMotion scroll_only = PageMotion::from_scan(parse(
      R"({"animations":[{"kind":"script","timeline":"scroll","trigger":"scroll","range":{"from":0,"to":900}}]})"));
  EXPECT_EQ(scroll_only.end, 0);
  EXPECT_FALSE(has_time_driven_animation(scroll_only));
  EXPECT_EQ(PageMotion::lead_trigger_label(scroll_only), "On scroll");
  EXPECT_EQ(PageMotion::lead_trigger_label(PageMotion{}), "");
}

TEST(PageMotion, ReportsWithoutAnimationsAreEmpty) {
  for (const char* text : {R"({"url":"x","held":true,"gsap":{"count":3,"start":0,"end":5}})",
                           R"({"animations":{"0":{}}})", R"([1,2])", R"("text")", "null"}) {
    EXPECT_EQ(PageMotion::from_scan(parse(text)), PageMotion{}) << text;
  }
  const PageMotion mistyped = PageMotion::from_scan(parse(
      R"({"animations":[7,{"kind":5,"selector":["x"],"properties":[1,"top"],"index":"3","delay":"9"}],
          "held":"yes","time":"5","url":3})"));
  ASSERT_EQ(mistyped.animations.size(), 1u);
  EXPECT_FALSE(mistyped.held);
  EXPECT_EQ(mistyped.time, 0);
  EXPECT_EQ(mistyped.animations[0].key, "|||,top|");
  EXPECT_EQ(mistyped.animations[0].properties, (std::vector<std::string>{"", "top"}));
  EXPECT_FALSE(mistyped.animations[0].targets[0].index.has_value());
}

TEST(PageMotion, IndexSaturates) {
  struct Case {
    const char* index;
    std::optional<std::int64_t> read;
  };
  const Case cases[] = {
      {"-4", -4},          {"2.9", 2},           {"-2.9", -2}, {"18446744073709551615", INT64_MAX},
      {"1e30", INT64_MAX}, {"-1e30", INT64_MIN},
  };
  for (const Case& c : cases) {
    const json report = parse(std::string(R"({"animations":[{"index":)") + c.index + "}]}");
    EXPECT_EQ(PageMotion::from_scan(report).animations[0].targets[0].index, c.read) << c.index;
  }
}

// The report comes from a web page: bounded, linear and plain whatever it holds.
TEST(PageMotion, HostileReportsStayBoundedAndPlain) {
  json animations = json::array();
  for (int i = 0; i < 50'000; ++i) {
    animations.push_back({{"kind", "css-animation"},
                          {"name", "n" + std::to_string(i)},
                          {"selector", ".s" + std::to_string(i)},
                          {"timeline", "document"}});
  }
  const PageMotion m = PageMotion::from_scan(json{{"animations", animations}});
  EXPECT_EQ(m.animations.size(), kMaxEntries);
  EXPECT_TRUE(m.truncated);

  const std::string long_text(100'000, 'x');
  json hostile{{"animations",
                {{{"kind", "css-animation"},
                  {"name", "a\nb\x1b[31m<b>bold</b>"},
                  {"tag", "div\u0085"},
                  {"selector", long_text},
                  {"properties", json::array()},
                  {"keyframes", json::array()}}}},
               {"url", "http://x/\r\nSet-Cookie: 1"}};
  json& entry = hostile["animations"][0];
  for (int i = 0; i < 10'000; ++i) {
    entry["properties"].push_back("p" + std::to_string(i));
    entry["keyframes"].push_back({{"offset", 0}});
  }
  const PageMotion h = PageMotion::from_scan(hostile);
  const PageAnimation& a = h.animations[0];
  EXPECT_EQ(a.name, "a b [31m<b>bold</b>");  // markup stays text, controls become spaces
  EXPECT_EQ(a.label, "div ");
  EXPECT_EQ(h.url, "http://x/  Set-Cookie: 1");
  EXPECT_LE(a.selectors[0].size(), kMaxTextBytes);
  EXPECT_LE(a.key.size(), 2 * kMaxTextBytes + 100);
  EXPECT_EQ(a.properties.size(), kMaxListItems);
  EXPECT_EQ(a.keyframes.size(), kMaxListItems);
  for (const std::string* s : {&a.name, &a.label, &h.url, &a.selectors[0]}) {
    EXPECT_TRUE(base::is_valid_utf8(*s));
  }
}

TEST(PageMotion, Labels) {
  struct Case {
    const char* trigger;
    const char* label;
  };
  const Case cases[] = {{"", ""},
                        {"load", "On load"},
                        {"hover", "On hover"},
                        {"focus", "On focus"},
                        {"focus-within", "On focus"},
                        {"focus-visible", "On focus"},
                        {"scroll", "On scroll"},
                        {"active", "On press"},
                        {"script", "From a script"},
                        {"change", "On change"},
                        {"wiggle", "On change"}};
  for (const Case& c : cases) EXPECT_EQ(trigger_label(c.trigger), c.label) << c.trigger;

  EXPECT_EQ(element_label(parse(R"({"tag":"li","id":"x","cls":"item"})")), "li#x");
  EXPECT_EQ(element_label(parse(R"({"tag":"li","id":"","cls":"item"})")), "li.item");
  EXPECT_EQ(element_label(parse(R"({"tag":"li","id":4})")), "li");
  EXPECT_EQ(element_label(parse("[]")), "");

  EXPECT_EQ(seconds_text(1234.5), "1.23 s");
  EXPECT_EQ(seconds_text(-5), "0.00 s");
  EXPECT_EQ(seconds_text(0), "0.00 s");
  EXPECT_EQ(seconds_text(60000), "60.00 s");
}

}  // namespace
}  // namespace model::motion::page
