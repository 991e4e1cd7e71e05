#include "io/svg/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io::svg::xml {
namespace {

// Events in a compact form: "<a", "</a", "#text", with attributes as a=v.
std::vector<std::string> shown(const XmlEvents& e) {
  std::vector<std::string> out;
  for (const XmlEvent& ev : e.events) {
    switch (ev.kind) {
      case XmlEventKind::Start: {
        std::string s = "<" + ev.name;
        for (const XmlAttribute& a : ev.attributes) s += " " + a.name + "=" + a.value;
        if (ev.self_closing) s += "/";
        out.push_back(s);
        break;
      }
      case XmlEventKind::End:
        out.push_back("</" + ev.name);
        break;
      case XmlEventKind::Text:
        out.push_back("#" + ev.text);
        break;
    }
  }
  return out;
}

using Events = std::vector<std::string>;

TEST(XmlTokenize, EdgeCasesGiveTheirEventsAndVerdict) {
  struct Case {
    const char* name;
    std::string text;
    Events events;
    bool well_formed;
  };
  const Case cases[] = {
      {"self-closing root", "<svg/>", {"<svg/", "</svg"}, true},
      {"empty", "", {}, false},
      {"only a comment", "<!-- x -->", {}, false},
      {"missing end tag closed by the outer one", "<a><b></a>", {"<a", "<b", "</b", "</a"}, false},
      {"stray end tag", "<a></b></a>", {"<a", "</b", "</a"}, false},
      {"entities", "<a>x &amp; y &#x41;&#66;&#+67;</a>", {"<a", "#x & y ABC", "</a"}, true},
      {"undefined and bad entities stay", "<a>&nbsp;&#xD800;&unterminated</a>",
       {"<a", "#&nbsp;&#xD800;&unterminated", "</a"}, false},
      {"eleven-byte entity name", "<a>&abcdefghijk;</a>", {"<a", "#&abcdefghijk;", "</a"}, false},
      {"repeated attribute kept", "<a b='x>y' c='1' b='2'/>", {"<a b=x>y c=1 b=2/", "</a"}, false},
      {"unquoted attribute dropped", "<rect width=10 height='5'/>",
       {"<rect height=5/", "</rect"}, false},
      {"CDATA raw", "<a><![CDATA[<b>&amp;</b>]]></a>", {"<a", "#<b>&amp;</b>", "</a"}, true},
      {"doctype with internal subset", "<!DOCTYPE svg [ <!ENTITY e \"<x>\"> ]><svg/>",
       {"<svg/", "</svg"}, true},
      {"tag with a space before its name", "< a><b/>", {"<b/", "</b"}, false},
      {"left open", "<a><b>", {"<a", "<b", "</b", "</a"}, false},
      {"two top-level elements", "<a/><b/>", {"<a/", "</a", "<b/", "</b"}, false},
      {"text outside the root", "x<a/>", {"<a/", "</a"}, false},
      {"white space outside the root", " \n<a/>\n", {"<a/", "</a"}, true},
      {"declaration and processing instruction", "<?xml version='1.0'?><?pi?><a/>",
       {"<a/", "</a"}, true},
      {"unterminated comment stops", "<a><!-- x", {"<a", "</a"}, false},
      {"end tag with space", "<g></g >", {"<g", "</g"}, true},
      {"CDATA outside the root", "<![CDATA[x]]><a/>", {"<a/", "</a"}, false},
      {"quote never closed", "<a b='1", {"<a", "</a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XmlEvents e = tokenize(c.text);
    EXPECT_EQ(shown(e), c.events);
    EXPECT_EQ(e.well_formed, c.well_formed);
  }
}

TEST(XmlTokenize, NestingPastTheLimitIsReadButNotTracked) {
  std::string text;
  for (int i = 0; i < 1025; ++i) text += "<g>";
  for (int i = 0; i < 1025; ++i) text += "</g>";
  const XmlEvents e = tokenize(text);
  EXPECT_FALSE(e.well_formed);
  std::size_t starts = 0;
  for (const XmlEvent& ev : e.events) starts += ev.kind == XmlEventKind::Start;
  EXPECT_EQ(starts, 1025u);

  std::string fine;
  for (int i = 0; i < 1024; ++i) fine += "<g>";
  for (int i = 0; i < 1024; ++i) fine += "</g>";
  EXPECT_TRUE(tokenize(fine).well_formed);
}

TEST(XmlTree, RootIdsStylesAndTextNodes) {
  const XmlTree tree = build_tree(tokenize(
      "<svg id='r'><g id='a' style='Fill : red !important; fill: blue;;opacity'>"
      "<rect id='a'/></g><text fill='red'><tspan fill='inherit'>hi</tspan></text></svg>"));
  ASSERT_EQ(tree.root, 0u);
  EXPECT_EQ(tree.ids.at("a"), 1u);  // the first of two
  EXPECT_EQ(tree.nodes[1].style.size(), 1u);
  EXPECT_EQ(tree.nodes[1].style.at("fill"), "blue");
  EXPECT_EQ(tree.nodes[2].number, 2u);
  const std::size_t tspan = 4;
  ASSERT_EQ(tree.nodes[tspan].name, "tspan");
  EXPECT_EQ(inherited_property(tree, tspan, "fill"), "red");
  ASSERT_EQ(tree.nodes[tspan].children.size(), 1u);
  const XmlElement& text = tree.nodes[tree.nodes[tspan].children[0]];
  EXPECT_EQ(text.name, "#text");
  EXPECT_EQ(text.text, "hi");
  EXPECT_FALSE(text.number);
  // Text outside `text` elements is not kept.
  EXPECT_TRUE(build_tree(tokenize("<svg>x<g>y</g></svg>")).nodes[0].children.size() == 1);
}

TEST(XmlTree, PropertyPrefersTheStyleDeclarationAndTrimsAttributes) {
  const XmlTree tree = build_tree(tokenize("<svg fill=' red ' style='stroke:blue' stroke='x'/>"));
  EXPECT_EQ(attribute(tree, 0, "fill"), "red");
  EXPECT_EQ(property(tree, 0, "stroke"), "blue");
  EXPECT_EQ(attribute(tree, 0, "missing"), "");
  // Only an `svg` first element is a root.
  EXPECT_FALSE(build_tree(tokenize("<svg:svg/>")).root);
}

}  // namespace
}  // namespace io::svg::xml
