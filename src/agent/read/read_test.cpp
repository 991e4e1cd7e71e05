#include "agent/read/read.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/encode/ids.hpp"
#include "base/uuid.hpp"
#include "model/document.hpp"
#include "model/image.hpp"
#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"
#include "base/testing/test_paths.hpp"

namespace agent::read {
namespace {

namespace fs = std::filesystem;
using model::Document;
using model::Node;
using model::NodeId;
using model::NodeKind;
using model::PageId;
using model::Parent;
using model::testing::must_apply;
using nlohmann::json;
using Tag = NodeKind::Tag;

// A document whose pages, node ids and UUIDs are the same on every run, so
// its answers can be kept as files.
class Fixture {
 public:
  explicit Fixture(std::initializer_list<std::string_view> page_names) {
    model::tx::Tx tx = model::tx::Tx::make("Pages");
    std::uint64_t index = 0;
    for (const std::string_view name : page_names) {
      model::Page page = model::Page::make(name);
      page.id = PageId(500 + index);
      tx.push(model::tx::TxOp::InsertPage{page, index++});
    }
    tx.push(model::tx::TxOp::RemovePage{doc.pages[0].id});
    must_apply(doc, tx);
  }

  PageId page(std::size_t index) const { return doc.pages[index].id; }

  NodeId add(Parent parent, Node node) {
    ++count_;
    const NodeId id(0x4000 + count_);
    const base::Uuid uuid =
        base::uuid_v5(base::kNamespaceUrl, "agent-read/" + std::to_string(count_));
    auto subtree =
        model::Subtree::with_ids(std::make_shared<const Node>(std::move(node)), id, uuid);
    must_apply(doc, model::tx::Tx::make("Add").append_child(doc, parent,
                                                            std::move(subtree.entries.front())));
    return id;
  }
  NodeId add(PageId page, Node node) { return add(Parent::page(page), std::move(node)); }
  NodeId add(NodeId parent, Node node) { return add(Parent::node(parent), std::move(node)); }

  void guides(PageId page, std::vector<model::Guide> guides) {
    const model::Page* p = doc.page(page);
    must_apply(
        doc,
        model::tx::Tx::make("Guides").with(model::tx::TxOp::UpdatePage{
            p->name, std::make_shared<const std::vector<model::Guide>>(std::move(guides)), page}));
  }

  std::string text(NodeId id) const { return encode::node_uuid_text(doc, id); }

  Document doc;

 private:
  std::uint64_t count_ = 0;
};

model::PaintList paints(std::vector<model::Paint> list) {
  return std::make_shared<const std::vector<model::Paint>>(std::move(list));
}

model::StrokeList strokes(std::vector<model::paint::Stroke> list) {
  return std::make_shared<const std::vector<model::paint::Stroke>>(std::move(list));
}

Node rect_node(std::string_view name, geom::Rect box) {
  return Node::make(name, NodeKind(NodeKind::Rect{box, {}, {}}));
}

Node frame_node(std::string_view name, geom::Rect box) {
  return Node::make(name, NodeKind(NodeKind::Frame{std::nullopt, box, nullptr, true}));
}

model::Guide guide(double position, std::uint8_t axis) {
  return *model::Guide::make(position, axis);
}

// Every kind of object, paints and strokes of every form, frames with and
// without auto layout, a picture, instances, a brush stroke and guides, on
// three pages: Cover, Back and Notes.
struct KitchenSink {
  Fixture f{"Cover", "Back", "Notes"};
  NodeId board, card, dot, title, wave, stack, item, folder, photo, scribble, copy, orphan, wash,
      back_board, note;

  KitchenSink() {
    const PageId cover = f.page(0);
    Node board_node = frame_node("Board", {0, 0, 800, 600});
    board_node.paints = paints({model::Paint::solid({1, 1, 1, 1})});
    board = f.add(cover, board_node);

    Node card_node = rect_node("Card", {0, 0, 100, 50});
    card_node.kind.get_mut<NodeKind::Rect>()->radii = {4, 4, 0, 0};
    card_node.transform = geom::Affine::translate(10, 20);
    model::Paint half_red = model::Paint::solid({1, 0, 0, 1});
    half_red.opacity = 0.5f;
    model::Paint linear;
    linear.kind = model::paint::Linear{
        {0, 0},
        {1, 1},
        model::paint::make_stops(
            {{1.0f, {0, 0, 1, 1}}, {0.3f, {0, 1, 0, 1}}, {0.0f, {1, 0, 0, 1}}})};
    model::Paint hidden = model::Paint::solid({0, 0, 0, 1});
    hidden.visible = false;
    hidden.opacity = 0.25f;
    card_node.paints = paints({half_red, linear, hidden});
    model::paint::Stroke dashed;
    dashed.paint = model::Paint::solid({0.2f, 0.2f, 0.2f, 1});
    dashed.width = 1.5;
    dashed.cap = model::paint::LineCap::Round;
    dashed.join = model::paint::LineJoin::Bevel;
    dashed.dashes = std::make_shared<const std::vector<double>>(std::vector{4.0, 2.0});
    model::paint::Stroke plain;
    plain.paint = model::Paint::solid({1, 1, 1, 0.5f});
    card_node.strokes = strokes({dashed, plain});
    card = f.add(board, card_node);

    Node dot_node = Node::make("Dot", NodeKind(NodeKind::Ellipse{{0, 0, 20, 20}}));
    model::Paint radial;
    radial.kind = model::paint::Radial{
        {0.5, 0.5},
        {1, 0.5},
        model::paint::make_stops({{0.0f, {1, 1, 0, 1}}, {1.0f, {1, 1, 0, 0}}})};
    dot_node.paints = paints({radial});
    dot_node.transform = geom::Affine::translate(300, 40);
    dot = f.add(board, dot_node);

    NodeKind::Text text;
    text.run = model::rich::TextRun::make("Hello \"agents\"\nsecond line");
    text.run.family = model::SharedText("Serif");
    text.run.style = model::SharedText("Bold");
    text.run.size = 18.5;
    text.run.area = model::rich::TextArea{200, 40};
    Node title_node = Node::make("Title", NodeKind(text));
    title_node.paints =
        paints({model::Paint::solid({0, 0, 0, 1}), model::Paint::solid({1, 0, 0, 0.5f})});
    title_node.strokes = strokes({plain});
    title_node.transform = geom::Affine::translate(20, 100);
    title = f.add(board, title_node);

    Node wave_node = Node::make(
        "Wave", NodeKind::path({geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10.5, -3}),
                                geom::PathEl::quad_to({20, 10}, {30, 0}),
                                geom::PathEl::curve_to({40, -10}, {50, 10}, {60, 0.125}),
                                geom::PathEl::close()}));
    wave_node.blend_mode = model::BlendMode::SoftLight;
    wave_node.opacity = 0.3;
    wave_node.owner = model::SharedText("Claude");
    wave_node.lifted_from = model::SharedText("screen capture");
    wave_node.transform = {0, 1, -1, 0, 400, 300};
    wave_node.strokes = strokes({dashed});
    wave = f.add(board, wave_node);

    model::AutoLayout layout;
    layout.direction = model::LayoutDirection::Vertical;
    layout.gap = 8;
    layout.padding = {12, 16, 12, 16};
    layout.space_between = true;
    layout.primary = model::LayoutAlign::Center;
    layout.counter = model::LayoutAlign::End;
    layout.wrap = true;
    layout.counter_gap = 6;
    layout.stack_below = 320;
    auto corners = std::make_shared<model::RoundedCorners>();
    corners->radii = {8, 8, 8, 8};
    Node stack_node = Node::make(
        "Stack", NodeKind(NodeKind::Frame{layout, {0, 0, 240, 400}, std::move(corners), false}));
    stack_node.transform = geom::Affine::translate(900, 0);
    stack_node.exported = false;
    stack = f.add(cover, stack_node);

    Node item_node = rect_node("Item", {0, 0, 60, 30});
    item_node.width_sizing = model::Sizing::Hug;
    item_node.min_width = 40;
    item_node.max_width = 120;
    item = f.add(stack, item_node);

    Node folder_node =
        Node::make("Folder", NodeKind(NodeKind::Group{true, model::Mask{true, false}}));
    folder_node.visible = false;
    folder_node.locked = true;
    folder_node.expanded = false;
    folder_node.paints = paints({model::Paint::solid({1, 0, 0, 1})});
    folder = f.add(stack, folder_node);

    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    const auto asset =
        std::make_shared<const model::ImageAsset>(model::ImageAsset::make("image/png", png));
    must_apply(f.doc,
               model::tx::Tx::make("Image").with(model::tx::TxOp::SetImage{asset->key(), asset}));
    Node photo_node = Node::make("Photo", NodeKind(NodeKind::Image{asset->key(), {64, 48}}));
    photo_node.transform = geom::Affine::translate(0, 40);
    photo = f.add(folder, photo_node);

    scribble = f.add(
        folder,
        Node::make("Scribble",
                   NodeKind(NodeKind::BrushStroke{std::make_shared<const model::BrushStroke>(
                       model::BrushStroke::make("Pencil", {{0, 0}, {5, 5}, {10, 0}}, 2, 30.5f))})));

    NodeKind::Instance instance;
    instance.master = card;
    Node copy_node = Node::make("Card copy", NodeKind(instance));
    copy_node.paints = paints({model::Paint::solid({0, 0.5f, 1, 1})});
    copy_node.transform = geom::Affine::translate(10, 500);
    copy = f.add(cover, copy_node);
    instance.master = NodeId(0x1'0000'0000'0063);
    orphan = f.add(cover, Node::make("Orphan", NodeKind(instance)));

    wash =
        f.add(cover,
              Node::make("Wash", NodeKind(NodeKind::PaintLayer{0.75, model::BlendMode::Multiply})));
    f.guides(cover, {guide(100, 0), guide(250.5, 1)});

    const PageId back = f.page(1);
    back_board = f.add(back, frame_node("Back board", {-50, -25, 550, 375}));
    note = f.add(back_board, rect_node("Note", {10, 10, 110, 60}));
    f.guides(back, {guide(-12.25, 1)});
    f.guides(f.page(2), {guide(0, 0)});
  }

  ReadContext context() const {
    ReadContext c;
    c.current_page = f.page(0);
    c.selection = {card, folder};
    return c;
  }
};

fs::path golden_path(std::string_view name) {
  return fs::path(MQL_SOURCE_DIR) / "tests/fixtures/agent" / name;
}

// The answer's wire bytes against the kept file; MQL_UPDATE_GOLDEN=1 writes
// the file instead. Review a file with `jq -S . FILE`.
void expect_golden(const json& answer, std::string_view name) {
  const std::string bytes = answer.dump() + "\n";
  const fs::path path = golden_path(name);
  if (std::getenv("MQL_UPDATE_GOLDEN")) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file " << path;
  std::ostringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(bytes, kept.str()) << name;
}

TEST(AgentReadGolden, DocumentAndSelectionAnswers) {
  const KitchenSink sink;
  struct Case {
    const char* file;
    json params;
  };
  const Case cases[] = {
      {"document_get_page.json", json::object()},
      {"document_get_named.json", {{"page", "back"}}},
      {"document_get_all.json", {{"page", "all"}, {"includeImages", true}}},
  };
  for (const Case& c : cases) {
    const auto answer = document_get(sink.context(), sink.f.doc, c.params);
    ASSERT_TRUE(answer.has_value()) << c.file << ": " << answer.error().message;
    expect_golden(*answer, c.file);
  }
  ReadContext selected = sink.context();
  selected.selection = {sink.folder, sink.photo, sink.card};
  selected.active_layer = sink.stack;
  selected.proposal_title = "Tidy up";
  expect_golden(selection_get(selected, sink.f.doc), "selection_get.json");
  expect_golden(*document_get(selected, sink.f.doc, json::object()), "document_get_context.json");
}

TEST(AgentRead, PageParamPicksPagesOrIsRefused) {
  Fixture f{"Cover", "Back", "back", "Über"};
  for (std::size_t i = 0; i < 4; ++i)
    f.add(f.page(i), rect_node("r" + std::to_string(i), {0, 0, 1, 1}));
  ReadContext context;
  context.current_page = f.page(1);
  struct Case {
    json page;
    std::vector<std::string> objects;  // names, or the refusal's text
    bool refused = false;
  };
  const std::string id3 = encode::numeric_id_text(f.page(3).value);
  std::string upper_id3 = id3;
  for (char& c : upper_id3) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {nullptr, {"r1"}},
      {"all", {"r0", "r1", "r2", "r3"}},
      {"Cover", {"r0"}},
      {"cover", {"r0"}},
      {"back", {"r2"}},  // the exact name wins over the first by case
      {"BACK", {"r1"}},  // by case: the first in page order
      {"über", {"r3"}},
      {id3, {"r3"}},
      {upper_id3, {"r3"}},
      {"ALL",  // only the lower-case word lists every page
       {"There is no page “ALL”. The pages are “Cover”, “Back”, “back”, “Über”. document_get "
        "lists them with their ids."},
       true},
      {"Back ",
       {"There is no page “Back ”. The pages are “Cover”, “Back”, “back”, “Über”. document_get "
        "lists them with their ids."},
       true},
      {encode::numeric_id_text(f.page(3).value + 1000),
       {"There is no page “" + encode::numeric_id_text(f.page(3).value + 1000) +
        "”. The pages are “Cover”, “Back”, “back”, “Über”. document_get lists them with their "
        "ids."},
       true},
      {5, {"“page” must be a string."}, true},
      {json::array({"Cover"}), {"“page” must be a string."}, true},
  };
  for (const Case& c : cases) {
    json params = json::object();
    if (!c.page.is_null()) params["page"] = c.page;
    const auto answer = document_get(context, f.doc, params);
    if (c.refused) {
      ASSERT_FALSE(answer.has_value()) << c.page.dump();
      EXPECT_EQ(answer.error().code, -32602);
      EXPECT_EQ(answer.error().message, c.objects[0]);
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.page.dump() << ": " << answer.error().message;
    std::vector<std::string> names;
    for (const json& object : (*answer)["objects"]) names.push_back(object["name"]);
    EXPECT_EQ(names, c.objects) << c.page.dump();
    // "all" names the current page; one chosen page names itself.
    if (c.page == "all") {
      EXPECT_EQ((*answer)["currentPage"], encode::numeric_id_text(f.page(1).value));
    } else {
      EXPECT_EQ((*answer)["currentPage"], (*answer)["objects"][0]["page"]) << c.page.dump();
    }
    EXPECT_EQ((*answer)["version"], 6);
  }
}

TEST(AgentRead, DocumentGetParamsAndContext) {
  Fixture f{"Only"};
  const NodeId r = f.add(f.page(0), rect_node("r", {0, 0, 1, 1}));
  ReadContext context;
  context.current_page = PageId(1);  // gone: the first page serves
  context.selection = {NodeId(77), r};

  // One page: any page text is taken without a look-up.
  for (const json& page : {json("Elsewhere"), json("all"), json(nullptr)}) {
    const auto answer = document_get(context, f.doc, {{"page", page}, {"includeImages", nullptr}});
    ASSERT_TRUE(answer.has_value()) << page.dump();
    EXPECT_EQ((*answer)["version"], 5);
    EXPECT_EQ((*answer)["objects"].size(), 1u);
    EXPECT_EQ((*answer)["currentPage"], encode::numeric_id_text(f.page(0).value));
  }
  const auto answer = document_get(context, f.doc, json::object());
  ASSERT_TRUE(answer.has_value());
  // No frames: an empty board; the selection keeps only what the document holds.
  EXPECT_EQ((*answer)["width"], 0);
  EXPECT_EQ((*answer)["height"], 0);
  EXPECT_EQ((*answer)["background"], "#00000000");
  EXPECT_EQ((*answer)["selection"], json::array({f.text(r)}));
  EXPECT_EQ((*answer)["proposal"].dump(), R"({"open":false,"title":""})");
  EXPECT_FALSE(answer->contains("locked"));
  EXPECT_FALSE(answer->contains("activeLayer"));
  EXPECT_EQ((*answer)["pages"].dump(), R"([{"current":true,"id":")" +
                                           encode::numeric_id_text(f.page(0).value) +
                                           R"(","name":"Only"}])");

  for (const json& value : {json("yes"), json(1), json::object()}) {
    const auto refused = document_get(context, f.doc, {{"includeImages", value}});
    ASSERT_FALSE(refused.has_value()) << value.dump();
    EXPECT_EQ(refused.error(), (ToolError{"“includeImages” must be true or false.", -32602}));
  }

  must_apply(f.doc, model::tx::Tx::make("Lock").with(
                        model::tx::TxOp::SetDocumentInfo{model::SharedText("Doc"), true}));
  EXPECT_EQ((*document_get(context, f.doc, json::object()))["locked"], true);
}

TEST(AgentRead, SelectionGetListsSubtreesAndUnitesBoxes) {
  Fixture f{"Page"};
  const NodeId group = f.add(f.page(0), Node::make("g", Tag::Group));
  const NodeId child = f.add(group, rect_node("c", {0, 0, 10, 10}));
  Node moved = rect_node("m", {0, 0, 100, 50});
  moved.transform = geom::Affine::translate(10, 20);
  const NodeId lone = f.add(f.page(0), moved);
  const NodeId label = f.add(f.page(0), Node::make("t", Tag::Text));  // point text: no box

  const auto names = [&](const json& answer) {
    std::vector<std::string> out;
    for (const json& object : answer["objects"]) out.push_back(object["name"]);
    return out;
  };
  ReadContext context;
  EXPECT_EQ(selection_get(context, f.doc).dump(), R"({"bounds":null,"objects":[],"selection":[]})");

  context.selection = {lone};
  EXPECT_EQ(selection_get(context, f.doc)["bounds"].dump(), "[10,20,100,50]");

  context.selection = {group, NodeId(12345), child};
  const json both = selection_get(context, f.doc);
  EXPECT_EQ(names(both), (std::vector<std::string>{"g", "c", "c"}));
  EXPECT_EQ(both["selection"], json::array({f.text(group), f.text(child)}));
  EXPECT_EQ(both["bounds"].dump(), "[0,0,10,10]");

  context.selection = {label};
  EXPECT_EQ(selection_get(context, f.doc)["bounds"], nullptr);
  context.selection = {label, lone, child};
  EXPECT_EQ(selection_get(context, f.doc)["bounds"].dump(), "[0,0,110,70]");
}

TEST(AgentRead, StatusJson) {
  EXPECT_EQ(status_json(std::nullopt).dump(),
            R"({"document":false,"proposal":"","running":true,"tool":"select"})");
  StatusSnapshot snapshot;
  snapshot.document = true;
  snapshot.tool = "pen";
  snapshot.proposal_title = "Tidy";
  snapshot.extra = {{"dirty", true}, {"recoverable", 2}, {"tool", "brush"}};
  EXPECT_EQ(
      status_json(snapshot).dump(),
      R"({"dirty":true,"document":true,"proposal":"Tidy","recoverable":2,"running":true,"tool":"brush"})");
}

}  // namespace
}  // namespace agent::read
