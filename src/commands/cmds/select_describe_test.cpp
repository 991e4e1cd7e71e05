#include <gtest/gtest.h>

#include <memory>

#include "commands/cmds/select.hpp"
#include "commands/line.hpp"
#include "commands/registry.hpp"
#include "commands/test_support.hpp"

namespace commands::cmds::select {
namespace {

using namespace commands::testing;
using Ids = std::vector<NodeId>;
using Tag = model::NodeKind::Tag;
using Want = Description::Want;

TEST(SelectByDescription, ReadsTheWords) {
  using W = std::vector<std::string>;
  using Tags = std::vector<Tag>;
  using Names = std::vector<std::string>;
  const model::paint::Rgba kRed{1, 0, 0, 1};
  const struct {
    W words;
    Tags kinds;
    std::optional<model::paint::Rgba> colour;
    Want visible, locked, by_agent;
    Names names;
  } cases[] = {
      {{"all", "red", "circles"}, {Tag::Ellipse}, kRed, Want::Any, Want::Any, Want::Any, {}},
      {{"Hidden", "TEXT"}, {Tag::Text}, {}, Want::No, Want::Any, Want::Any, {}},
      // A later state word of the same sort wins.
      {{"hidden", "visible", "locked", "unlocked"}, {}, {}, Want::Yes, Want::No, Want::Any, {}},
      {{"my", "images"}, {Tag::Image}, {}, Want::Any, Want::Any, Want::No, {}},
      {{"Claude's", "photos"}, {Tag::Image}, {}, Want::Any, Want::Any, Want::Yes, {}},
      {{"ai", "mine"}, {}, {}, Want::Any, Want::Any, Want::No, {}},
      // Only "ai's" and "claude's" are possessive owner words.
      {{"agent's"}, {}, {}, Want::Any, Want::Any, Want::Any, {"agent's"}},
      {{"called", "Big Logo", "box"}, {Tag::Rect}, {}, Want::Any, Want::Any, Want::Any,
       {"big logo"}},
      {{"named", "circle"}, {}, {}, Want::Any, Want::Any, Want::Any, {"circle"}},
      {{"shapes", "called"}, {Tag::Path}, {}, Want::Any, Want::Any, Want::Any, {}},
      // One final "s" is dropped: "boxes" keeps its "e" and is a name.
      {{"Boxes"}, {}, {}, Want::Any, Want::Any, Want::Any, {"boxes"}},
      {{"groups", "frames", "instances", "components", "headlines"},
       {Tag::Group, Tag::Frame, Tag::Instance, Tag::Instance, Tag::Text}, {}, Want::Any,
       Want::Any, Want::Any, {}},
      {{"the", "every", "of", "things", "layers", "everything"}, {}, {}, Want::Any, Want::Any,
       Want::Any, {}},
      {{"#F00"}, {}, kRed, Want::Any, Want::Any, Want::Any, {}},
      {{"#zz0000", "blue", "#ff0000"}, {}, kRed, Want::Any, Want::Any, Want::Any, {"#zz0000"}},
      {{"ÉCLAIR"}, {}, {}, Want::Any, Want::Any, Want::Any, {"éclair"}},
  };
  for (const auto& c : cases) {
    const Description d = read_description(c.words);
    const std::string at = "#" + std::to_string(&c - cases);
    EXPECT_EQ(d.kinds, c.kinds) << at;
    EXPECT_EQ(d.colour, c.colour) << at;
    EXPECT_EQ(d.visible, c.visible) << at;
    EXPECT_EQ(d.locked, c.locked) << at;
    EXPECT_EQ(d.by_agent, c.by_agent) << at;
    EXPECT_EQ(d.names, c.names) << at;
  }
}

model::Node made(Tag tag, std::string_view name, std::optional<model::paint::Rgba> fill = {},
                 bool visible = true, bool locked = false,
                 std::optional<std::string_view> owner = {}) {
  model::Node node = node_of(tag, name);
  if (fill) node = model::Node::with_fill(std::move(node), *fill);
  node.visible = visible;
  node.locked = locked;
  if (owner) node.owner = model::SharedText(*owner);
  return node;
}

// A typed line run on the document: the selection it leaves, or its error.
std::string line(const Document& doc, std::string_view text, Ids* selected = nullptr) {
  const auto result = registry::run_line(registry::registry(), text, context(doc));
  if (const auto* failure = std::get_if<registry::LineFailure>(&result)) {
    return failure->error.fmt();
  }
  const auto& outcome = std::get<registry::LineOutcome>(result);
  if (selected != nullptr) *selected = outcome.selection;
  std::string ids;
  for (const registry::LineStep& step : outcome.steps) ids += std::string(step.id) + " ";
  return ids;
}

TEST(SelectByDescription, SelectsWhatTheWordsDescribe) {
  Document doc;
  const PageId page = doc.pages[0].id;
  // Within 0.45 of red: itself, hidden and locked; (1, 0.44, 0); not (1, 0.46, 0).
  const NodeId red = add(doc, page, made(Tag::Ellipse, "red dot", {{1, 0, 0, 1}}, false, true));
  const NodeId near = add(doc, page, made(Tag::Ellipse, "near", {{1, 0.44f, 0, 1}}));
  const NodeId far = add(doc, page, made(Tag::Ellipse, "far", {{1, 0.46f, 0, 1}}));
  const NodeId red_box = add(doc, page, made(Tag::Rect, "Big Logo", {{1, 0, 0, 1}}));
  const NodeId group = add(doc, page, made(Tag::Group, "group"));
  const NodeId hidden_text = add(doc, group, made(Tag::Text, "note", {}, false));
  const NodeId shown_text = add(doc, group, made(Tag::Text, "title"));
  const NodeId mine = add(doc, page, made(Tag::Image, "photo one"));
  const NodeId agents = add(doc, page, made(Tag::Image, "photo two", {}, true, false, "agent"));
  // A paint turned off still has its colour.
  model::Node off = made(Tag::Ellipse, "off", {{1, 0, 0, 1}});
  {
    auto paints = std::make_shared<std::vector<model::paint::Paint>>(*off.paints);
    paints->front().visible = false;
    off.paints = std::move(paints);
  }
  const NodeId off_id = add(doc, page, std::move(off));
  add(doc, add_page(doc, "Other"), made(Tag::Ellipse, "elsewhere", {{1, 0, 0, 1}}));

  const struct {
    std::string_view text;
    std::string want;
    Ids selected;
  } cases[] = {
      {"select all red circles", "selection.select ", {red, near, off_id}},
      {"select hidden text", "selection.select ", {hidden_text}},
      {"select my images", "selection.select ", {mine}},
      {"select ai pictures", "selection.select ", {agents}},
      {"select called logo", "selection.select ", {red_box}},
      {"select visible unlocked ellipses", "selection.select ", {near, far, off_id}},
      {"select everything", "selection.select ",
       {red, near, far, red_box, group, hidden_text, shown_text, mine, agents, off_id}},
      // A name first names an object; a word no object is named by
      // describes objects instead.
      {"select logo", "selection.select ", {red_box}},
      {"select circles", "selection.select ", {red, near, far, off_id}},
      {"select zzz", "failed#0 selection.select: no object named zzz", {}},
      {"select Hidden Boxes", "failed#0 selection.select: no object named Hidden Boxes", {}},
      {"select photo", "failed#0 selection.select: 2 objects match photo", {}},
      // Two literal words beat one description word.
      {"select all", "edit.select_all ", {near, far, red_box, group, mine, agents, off_id}},
  };
  for (const auto& c : cases) {
    Ids selected;
    EXPECT_EQ(line(doc, c.text, &selected), c.want) << c.text;
    if (c.want.starts_with("failed")) continue;
    EXPECT_EQ(selected, c.selected) << c.text;
  }
}

TEST(SelectByDescription, NeedsSomethingToSelect) {
  Document doc;
  const CommandContext ctx = context(doc);
  const auto text = [&](std::vector<value::CommandArg> args) {
    const auto r = select_command(ctx, args);
    return r ? std::string("selected") : message(r.error());
  };
  EXPECT_EQ(text({}), "select what?");
  // A colour given as a value holds no text to look up.
  EXPECT_EQ(text({{"n", {value::ArgValue::Colour{{value::Rgba{1, 0, 0, 1}}}}}}), "select what?");
  EXPECT_EQ(text({{"d", {value::ArgValue::Name{"x"}}}}), "select what?");
  // A token-like colour is a name to look for.
  EXPECT_EQ(text({{"n", {value::ArgValue::Colour{{value::ColourValue::TokenRef{"--brand"}}}}}}),
            "no object named --brand");
}

}  // namespace
}  // namespace commands::cmds::select
