// The command layer's hot paths.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmds/boards.hpp"
#include "commands/cmds/corners.hpp"
#include "commands/cmds/motion_commands.hpp"
#include "commands/cmds/guides.hpp"
#include "commands/cmds/pathops.hpp"
#include "commands/cmds/select.hpp"
#include "commands/cmds/text_styles.hpp"
#include "commands/drops.hpp"
#include "commands/editable_path.hpp"
#include "commands/engine.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/layout_edit.hpp"
#include "commands/line.hpp"
#include "commands/palette.hpp"
#include "commands/tools/direct_select.hpp"
#include "commands/tools/dispatch.hpp"
#include "commands/tools/history_host.hpp"
#include "commands/tools/shape_builder_tool.hpp"
#include "model/census.hpp"
#include "model/design_token.hpp"
#include "model/history/history.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/styles/text_styles.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx.hpp"

namespace {

using model::NodeId;

struct Page {
  model::Document doc;
  std::vector<NodeId> leaves;
};

// `count` rectangles in groups of 100 on the first page.
Page make_page(std::size_t count) {
  Page out;
  const model::PageId page = out.doc.pages[0].id;
  const auto rect =
      std::make_shared<const model::Node>(model::Node::make("r", model::NodeKind::Tag::Rect));
  const auto group =
      std::make_shared<const model::Node>(model::Node::make("g", model::NodeKind::Tag::Group));
  auto tx = model::tx::Tx::make("Fill");
  for (std::size_t start = 0; start < count; start += 100) {
    std::vector<model::NodeEntry> entries{model::Subtree::make(group).entries.front()};
    std::vector<NodeId> children;
    for (std::size_t i = start; i < std::min(count, start + 100); ++i) {
      model::NodeEntry leaf = model::Subtree::make(rect).entries.front();
      leaf.parent = model::Parent::node(entries[0].id);
      children.push_back(leaf.id);
      out.leaves.push_back(leaf.id);
      entries.push_back(std::move(leaf));
    }
    entries[0].children = model::ChildList::from(children.begin(), children.end());
    tx.push(model::tx::TxOp::Insert{model::Parent::page(page), std::move(entries), start / 100});
  }
  out.doc = model::tx::apply(out.doc, tx).value().document;
  return out;
}

// One selected object in the middle of the page.
void BM_TopLevelInOrderOne(benchmark::State& state) {
  const Page page = make_page(static_cast<std::size_t>(state.range(0)));
  const NodeId selected = page.leaves[page.leaves.size() / 2];
  commands::CommandEnv env = commands::CommandEnv::make(page.doc.pages[0].id);
  env.selection = {selected};
  const commands::CommandContext ctx(env, page.doc);
  const std::vector<NodeId> ids{selected};

  // The answer numbering the whole page would give.
  const auto order = commands::descendant_ids(page.doc, page.doc.pages[0].id);
  if (std::find(order.begin(), order.end(), selected) == order.end() ||
      commands::top_level_in_order(ctx, ids) != ids) {
    state.SkipWithError("top_level_in_order differs from the page numbering");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(commands::top_level_in_order(ctx, ids));
  }
}
BENCHMARK(BM_TopLevelInOrderOne)->Arg(1000)->Arg(100000);

// Two objects in different groups: ordered by their places, not the page.
void BM_TopLevelInOrderTwo(benchmark::State& state) {
  const Page page = make_page(static_cast<std::size_t>(state.range(0)));
  const std::vector<NodeId> ids{page.leaves.back(), page.leaves.front()};
  const commands::CommandContext ctx(commands::CommandEnv::make(page.doc.pages[0].id), page.doc);
  if (commands::top_level_in_order(ctx, ids) != std::vector<NodeId>{ids[1], ids[0]}) {
    state.SkipWithError("wrong order");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(commands::top_level_in_order(ctx, ids));
  }
}
BENCHMARK(BM_TopLevelInOrderTwo)->Arg(1000)->Arg(100000);

// The typed line's road for one object: a registry of one command whose
// handler renames the selected object, previewed as the command bar does.
commands::HandlerResult rename_selected(const commands::CommandContext& ctx,
                                        std::span<const commands::value::CommandArg> args) {
  model::tx::Tx tx = commands::begin_edit(ctx, "Rename");
  const std::string name = *args[0].value.text();
  for (NodeId id : ctx.selection) {
    model::Node node = *ctx.document.node(id)->node;
    node.name = model::SharedText(name);
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  }
  return commands::CommandOutcome{commands::CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

void BM_PreviewLineOne(benchmark::State& state) {
  static constexpr std::string_view kPhrases[] = {"rename <name:name>"};
  const auto registry = commands::registry::Registry::build(
                            {commands::Command{.id = "object.rename",
                                               .phrases = kPhrases,
                                               .handler = rename_selected,
                                               .modes = commands::mode_bits::kAll,
                                               .needs = commands::CommandNeeds::Selection,
                                               .kind = commands::CommandKind::Edit,
                                               .edits_document = true,
                                               .live_preview = true}})
                            .value();
  const Page page = make_page(static_cast<std::size_t>(state.range(0)));
  const NodeId selected = page.leaves[page.leaves.size() / 2];
  auto history = model::history::EditHistory::make(page.doc);
  commands::CommandEnv env = commands::CommandEnv::make(page.doc.pages[0].id);
  env.selection = {selected};
  commands::engine::LineEngine bar;
  commands::engine::preview_line(bar, registry, history, env, "rename Logo");
  if (history.document().node(selected)->node->name != "Logo") {
    state.SkipWithError("the preview does not show the rename");
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    commands::engine::preview_line(bar, registry, history, env, flip ? "rename Logo" : "rename Mark");
    flip = !flip;
  }
}
BENCHMARK(BM_PreviewLineOne)->Arg(1000)->Arg(100000);

// Three steps against the whole command table.
void BM_MatchLine(benchmark::State& state) {
  const auto& registry = commands::registry::registry();
  constexpr std::string_view kLine = "move left 10 then rotate 45 | group as Header";
  if (commands::registry::match_line(registry, kLine, 1.0, commands::mode_bits::kDesign)
          .value_or(std::vector<commands::registry::LineStep>{})
          .size() != 3) {
    state.SkipWithError("the line does not match three steps");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        commands::registry::match_line(registry, kLine, 1.0, commands::mode_bits::kDesign));
  }
}
BENCHMARK(BM_MatchLine);

// One query against every row the palette lists: the commands and the modes.
void BM_PaletteScoreAll(benchmark::State& state) {
  std::vector<std::string> labels;
  for (const commands::Command& c : commands::registry::registry().commands()) {
    labels.emplace_back(c.label);
  }
  for (const auto& row : commands::palette::mode_entries(commands::AppMode::Design)) {
    labels.push_back(row.label);
  }
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& label : labels) {
      matched += commands::palette::score("sel fil", label).matched ? 1 : 0;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["rows"] = static_cast<double>(labels.size());
}
BENCHMARK(BM_PaletteScoreAll)->Unit(benchmark::kMicrosecond);
// The line "duplicate" on one selected object: previewed, then committed.
void BM_DuplicateOne(benchmark::State& state) {
  const Page page = make_page(static_cast<std::size_t>(state.range(0)));
  commands::CommandEnv env = commands::CommandEnv::make(page.doc.pages[0].id);
  env.selection = {page.leaves[page.leaves.size() / 2]};
  const auto& registry = commands::registry::registry();
  // An open document has its census from earlier edits.
  benchmark::DoNotOptimize(model::census_of(page.doc));
  for (auto _ : state) {
    auto history = model::history::EditHistory::make(page.doc);
    commands::engine::LineEngine line;
    commands::engine::preview_line(line, registry, history, env, "duplicate");
    const auto r = commands::engine::commit_line(line, history, env);
    if (history.undo_count() != 1) {
      state.SkipWithError("duplicate did not commit");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DuplicateOne)->Arg(1000)->Arg(100000);

// World bounds of a rectangle `depth` groups deep, each group turned a little.
void BM_NodeWorldBoundsDeep(benchmark::State& state) {
  model::Document doc;
  model::Parent parent = model::Parent::page(doc.pages[0].id);
  model::Node group = model::Node::make("g", model::NodeKind::Tag::Group);
  group.transform = geom::Affine::rotate(0.01) * geom::Affine::translate(1, 2);
  const auto group_node = std::make_shared<const model::Node>(group);
  auto tx = model::tx::Tx::make("Nest");
  for (int i = 0; i < state.range(0); ++i) {
    model::NodeEntry entry = model::Subtree::make(group_node).entries.front();
    const NodeId id = entry.id;
    tx.push(model::tx::TxOp::insert(parent, 0, std::move(entry)));
    parent = model::Parent::node(id);
  }
  model::NodeEntry leaf =
      model::Subtree::make(
          std::make_shared<const model::Node>(model::Node::make("r", model::NodeKind::Tag::Rect)))
          .entries.front();
  const NodeId leaf_id = leaf.id;
  tx.push(model::tx::TxOp::insert(parent, 0, std::move(leaf)));
  doc = model::tx::apply(doc, tx).value().document;
  for (auto _ : state) {
    benchmark::DoNotOptimize(commands::node_world_bounds(doc, leaf_id));
  }
}
BENCHMARK(BM_NodeWorldBoundsDeep)->Arg(50);

// The line "use brand" on one object, previewed and committed through the
// history's auto-layout hook: a colour token among the document's tokens.
void BM_TokenApplyOne(benchmark::State& state) {
  Page page = make_page(static_cast<std::size_t>(state.range(0)));
  const model::DesignToken brand = model::DesignToken::colour("brand", {1, 0, 0, 1});
  page.doc = model::tx::apply(page.doc, model::tx::Tx::make("Token").with(model::tx::TxOp::SetToken{
                                            brand.id, std::make_shared<const model::DesignToken>(brand)}))
                 .value()
                 .document;
  commands::CommandEnv env = commands::CommandEnv::make(page.doc.pages[0].id);
  env.selection = {page.leaves[page.leaves.size() / 2]};
  const auto& registry = commands::registry::registry();
  benchmark::DoNotOptimize(model::census_of(page.doc));
  for (auto _ : state) {
    auto history = model::history::EditHistory::make(page.doc, commands::auto_layout_hook);
    commands::engine::LineEngine line;
    commands::engine::preview_line(line, registry, history, env, "use brand");
    const auto r = commands::engine::commit_line(line, history, env);
    if (history.undo_count() != 1) {
      state.SkipWithError("use brand did not commit");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TokenApplyOne)->Arg(1000)->Arg(100000);

// Handles of `count` selected rectangles and a hit test among them, as the
// canvas runs them on every pointer motion.
void BM_CornerHandles(benchmark::State& state) {
  Page page = make_page(static_cast<std::size_t>(state.range(0)));
  auto tx = model::tx::Tx::make("Size");
  for (std::size_t i = 0; i < page.leaves.size(); ++i) {
    model::Node sized = *page.doc.node(page.leaves[i])->node;
    const double x = 120.0 * static_cast<double>(i % 100);
    const double y = 80.0 * static_cast<double>(i / 100);
    sized.kind.get_mut<model::NodeKind::Rect>()->rect = {x, y, x + 100, y + 60};
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(sized), page.leaves[i]});
  }
  page.doc = model::tx::apply(page.doc, tx).value().document;
  for (auto _ : state) {
    const auto handles = commands::cmds::corners::corner_handles(page.doc, page.leaves, 1.0);
    const auto hit = commands::cmds::corners::hit_corner_handle(handles, 130, 10, 1.0);
    if (!hit) {
      state.SkipWithError("no handle hit");
      return;
    }
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_CornerHandles)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The line "scale 200" on one object, previewed and committed through the
// history's auto-layout hook; no auto-layout frame in the document, so the
// hook answers from the census.
void BM_ScaleOne(benchmark::State& state) {
  Page page = make_page(static_cast<std::size_t>(state.range(0)));
  const NodeId selected = page.leaves[page.leaves.size() / 2];
  model::Node sized = *page.doc.node(selected)->node;
  sized.kind.get_mut<model::NodeKind::Rect>()->rect = {0, 0, 10, 10};
  page.doc = model::tx::apply(page.doc, model::tx::Tx::make("Size").with(model::tx::TxOp::SetNode{
                                            std::make_shared<const model::Node>(sized), selected}))
                 .value()
                 .document;
  commands::CommandEnv env = commands::CommandEnv::make(page.doc.pages[0].id);
  env.selection = {selected};
  const auto& registry = commands::registry::registry();
  benchmark::DoNotOptimize(model::census_of(page.doc));
  for (auto _ : state) {
    auto history = model::history::EditHistory::make(page.doc, commands::auto_layout_hook);
    commands::engine::LineEngine line;
    commands::engine::preview_line(line, registry, history, env, "scale 200");
    const auto r = commands::engine::commit_line(line, history, env);
    if (history.undo_count() != 1) {
      state.SkipWithError("scale did not commit");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ScaleOne)->Arg(1000)->Arg(100000);

// The line "align objects left" on three objects at different places in
// the middle of the page, previewed and committed.
void BM_AlignThree(benchmark::State& state) {
  Page page = make_page(static_cast<std::size_t>(state.range(0)));
  const std::size_t mid = page.leaves.size() / 2;
  const std::vector<NodeId> three{page.leaves[mid - 150], page.leaves[mid], page.leaves[mid + 150]};
  auto place = model::tx::Tx::make("Place");
  for (std::size_t i = 0; i < three.size(); ++i) {
    model::Node node = *page.doc.node(three[i])->node;
    node.kind.get_mut<model::NodeKind::Rect>()->rect = {0, 0, 10, 10};
    node.transform = geom::Affine::translate(20.0 * static_cast<double>(i + 1), 5);
    place.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(node), three[i]});
  }
  page.doc = model::tx::apply(page.doc, place).value().document;
  commands::CommandEnv env = commands::CommandEnv::make(page.doc.pages[0].id);
  env.selection = three;
  const auto& registry = commands::registry::registry();
  benchmark::DoNotOptimize(model::census_of(page.doc));
  for (auto _ : state) {
    auto history = model::history::EditHistory::make(page.doc, commands::auto_layout_hook);
    commands::engine::LineEngine line;
    commands::engine::preview_line(line, registry, history, env, "align objects left");
    const auto r = commands::engine::commit_line(line, history, env);
    if (history.undo_count() != 1 ||
        commands::node_world_bounds(history.document(), three[2]).x0 != 20.0) {
      state.SkipWithError("align did not commit");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AlignThree)->Arg(1000)->Arg(100000);

// The frame under one point among `count` boards in a row, each holding a
// rectangle; drops ask this on every pointer motion.
void BM_FrameAtPoint(benchmark::State& state) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  auto tx = model::tx::Tx::make("Boards");
  const auto count = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < count; ++i) {
    model::Node board = model::Node::make("b", model::NodeKind::Tag::Frame);
    const double x = 120.0 * static_cast<double>(i);
    board.kind.get_mut<model::NodeKind::Frame>()->rect = {x, 0, x + 100, 100};
    auto entries = model::Subtree::make(std::make_shared<const model::Node>(board)).entries;
    model::NodeEntry leaf = model::Subtree::make(std::make_shared<const model::Node>(model::Node::make(
                                "r", model::NodeKind::Tag::Rect))).entries.front();
    leaf.parent = model::Parent::node(entries[0].id);
    entries[0].children = model::ChildList::from(&leaf.id, &leaf.id + 1);
    entries.push_back(std::move(leaf));
    tx.push(model::tx::TxOp::Insert{model::Parent::page(page), std::move(entries), i});
  }
  doc = model::tx::apply(doc, tx).value().document;
  const double x = 120.0 * static_cast<double>(count / 2) + 50;
  if (!commands::cmds::boards::frame_at_point(doc, page, {}, x, 50)) {
    state.SkipWithError("no frame under the point");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(commands::cmds::boards::frame_at_point(doc, page, {}, x, 50));
  }
}
BENCHMARK(BM_FrameAtPoint)->Arg(1000)->Unit(benchmark::kMicrosecond);

// `count` objects on the page dropped together into an auto-layout row of
// `count` children: one walk of the row, one step per object.
void BM_DropIntoRow(benchmark::State& state) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  const auto count = static_cast<std::size_t>(state.range(0));
  model::Node row = model::Node::make("row", model::NodeKind::Tag::Frame);
  auto* frame = row.kind.get_mut<model::NodeKind::Frame>();
  frame->rect = {0, 0, 20.0 * static_cast<double>(count), 50};
  frame->layout = model::AutoLayout{};
  auto entries = model::Subtree::make(std::make_shared<const model::Node>(row)).entries;
  const model::NodeId row_id = entries[0].id;
  std::vector<model::NodeId> kids;
  for (std::size_t i = 0; i < count; ++i) {
    model::Node r = model::Node::make("r", model::NodeKind::Tag::Rect);
    const double x = 20.0 * static_cast<double>(i);
    r.kind.get_mut<model::NodeKind::Rect>()->rect = {x, 0, x + 10, 10};
    model::NodeEntry leaf =
        model::Subtree::make(std::make_shared<const model::Node>(r)).entries.front();
    leaf.parent = model::Parent::node(row_id);
    kids.push_back(leaf.id);
    entries.push_back(std::move(leaf));
  }
  entries[0].children = model::ChildList::from(kids.data(), kids.data() + kids.size());
  auto tx = model::tx::Tx::make("Row").with(
      model::tx::TxOp::Insert{model::Parent::page(page), std::move(entries), 0});
  std::vector<model::NodeId> dragged;
  for (std::size_t i = 0; i < count; ++i) {
    model::Node r = model::Node::make("d", model::NodeKind::Tag::Rect);
    r.kind.get_mut<model::NodeKind::Rect>()->rect = {0, 100, 10, 110};
    auto e = model::Subtree::make(std::make_shared<const model::Node>(r)).entries;
    dragged.push_back(e[0].id);
    tx.push(model::tx::TxOp::Insert{model::Parent::page(page), std::move(e), i + 1});
  }
  doc = model::tx::apply(doc, tx).value().document;
  const double x = 20.0 * static_cast<double>(count / 2) + 5;
  for (auto _ : state) {
    const auto drop = commands::drop_nodes(doc, page, dragged, x, 5);
    if (drop.ops.size() != count) {
      state.SkipWithError("not every object was dropped");
      return;
    }
    benchmark::DoNotOptimize(drop);
  }
}
BENCHMARK(BM_DropIntoRow)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A rectangle resized inside `depth` nested frames that hug their content:
// the edit and the relayout of every frame around it, in one transaction,
// applied as the history would.
void BM_RelayoutNested(benchmark::State& state) {
  model::Document doc;
  model::Parent parent = model::Parent::page(doc.pages[0].id);
  auto tx = model::tx::Tx::make("Build");
  model::AutoLayout layout;
  layout.padding = {4, 4, 4, 4};
  for (int64_t i = 0; i < state.range(0); ++i) {
    model::NodeKind::Frame frame;
    frame.layout = layout;
    frame.rect = {0, 0, 10, 10};
    model::Node node = model::Node::make("f", model::NodeKind(frame));
    node.width_sizing = model::Sizing::Hug;
    node.height_sizing = model::Sizing::Hug;
    model::NodeEntry entry = model::Subtree::make(std::make_shared<const model::Node>(node)).entries.front();
    const NodeId id = entry.id;
    tx.push(model::tx::TxOp::insert(parent, 0, std::move(entry)));
    parent = model::Parent::node(id);
  }
  model::NodeKind::Rect rect;
  rect.rect = {0, 0, 50, 20};
  model::NodeEntry leaf = model::Subtree::make(
      std::make_shared<const model::Node>(model::Node::make("r", model::NodeKind(rect)))).entries.front();
  const NodeId child = leaf.id;
  tx.push(model::tx::TxOp::insert(parent, 0, std::move(leaf)));
  doc = model::tx::apply(doc, commands::apply_with_full_layout(tx, doc)).value().document;
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    model::Node resized = *doc.node(child)->node;
    resized.kind.get_mut<model::NodeKind::Rect>()->rect = {0, 0, wide ? 80.0 : 50.0, 20};
    auto edit = model::tx::Tx::make("Width").with(
        model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(resized)), child});
    const auto laid = commands::apply_with_layout(std::move(edit), doc);
    if (laid.ops.size() < static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError(("the frames did not follow: " + std::to_string(laid.ops.size())).c_str());
      return;
    }
    doc = model::tx::apply(doc, laid).value().document;
  }
}
BENCHMARK(BM_RelayoutNested)->Arg(200)->Unit(benchmark::kMillisecond);

// Redefining a character style that 100 texts follow, among `count`
// rectangles: the edit and its application.
void BM_RedefineStyle(benchmark::State& state) {
  Page page = make_page(static_cast<std::size_t>(state.range(0)));
  model::NamedStyle body = model::NamedStyle::make("Body", 12);
  auto tx = model::tx::Tx::make("Texts").with(
      model::tx::TxOp::SetTextStyle{body.id.value, std::make_shared<const model::NamedStyle>(body)});
  std::vector<NodeId> texts;
  for (int i = 0; i < 100; ++i) {
    model::rich::TextRun run = model::rich::TextRun::make("A line of body text");
    model::text_ops::apply_named_style(run, std::nullopt, body);
    model::NodeEntry entry = model::Subtree::make(std::make_shared<const model::Node>(model::Node::make(
                                                      "t", model::NodeKind(model::NodeKind::Text{std::move(run)}))))
                                 .entries.front();
    texts.push_back(entry.id);
    tx.push(model::tx::TxOp::Insert{model::Parent::page(page.doc.pages[0].id), {std::move(entry)}, 0});
  }
  page.doc = model::tx::apply(page.doc, tx).value().document;
  // The sample's size makes the new definition.
  const auto bigger = commands::cmds::text::step_text_property(
      page.doc, commands::cmds::text::new_text_target({texts[0]}),
      commands::cmds::text::TextStep::FontSize, 6);
  page.doc = model::tx::apply(page.doc, *bigger).value().document;
  const auto target = commands::cmds::text::new_text_target({texts[0]});
  for (auto _ : state) {
    const auto edit = commands::cmds::text::redefine_style(page.doc, target, body.id);
    if (!edit || edit->ops.size() != 100) {
      state.SkipWithError("the redefinition did not reach the texts");
      return;
    }
    benchmark::DoNotOptimize(model::tx::apply(page.doc, *edit));
  }
}
BENCHMARK(BM_RedefineStyle)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

#include "path_commands_bench.inc"
#include "commands_motion_bench.inc"
#include "drawing_tools_bench.inc"
#include "edit_tools_bench.inc"
#include "select_commands_bench.inc"
#include "commands_cost_bench.inc"

}  // namespace
