// Selecting by typed words: one object by name or uuid, else every object
// the words describe.

#include <algorithm>
#include <cmath>
#include <string_view>

#include "commands/cmds/select.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/value.hpp"
#include "text/unicode.hpp"

namespace commands::cmds::select {

using model::NodeId;
using Tag = model::NodeKind::Tag;
using Want = Description::Want;

namespace {

// How close a solid fill must be to a described colour, as a distance in
// red, green and blue.
constexpr double kColourReach = 0.45;

bool one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  for (const std::string_view w : list) {
    if (w == word) return true;
  }
  return false;
}

std::optional<model::paint::Rgba> colour_word(const std::string& word) {
  std::optional<value::Rgba> rgba;
  if (word.starts_with('#')) rgba = value::parse_hex_colour(word);
  if (!rgba) rgba = value::named_colour(word);
  if (!rgba) return std::nullopt;
  return model::paint::Rgba{(*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]};
}

bool near_colour(const model::paint::Paint& paint, const model::paint::Rgba& want) {
  const auto* solid = std::get_if<model::paint::Solid>(&paint.kind);
  if (solid == nullptr) return false;
  const double dr = double(solid->color.r) - want.r;
  const double dg = double(solid->color.g) - want.g;
  const double db = double(solid->color.b) - want.b;
  return std::sqrt(dr * dr + dg * dg + db * db) <= kColourReach;
}

bool wanted(Want want, bool value) { return want == Want::Any || (want == Want::Yes) == value; }

// The text an argument holds: a word, name, token or node, or a colour
// written as a token.
std::optional<std::string> held_text(const value::ArgValue& value) {
  if (std::holds_alternative<value::ArgValue::Desc>(value.value)) return std::nullopt;
  if (const auto* colour = std::get_if<value::ArgValue::Colour>(&value.value)) {
    if (const auto* ref = std::get_if<value::ColourValue::TokenRef>(&colour->colour.value)) {
      return ref->text;
    }
    return std::nullopt;
  }
  return value.text();
}

}  // namespace

std::optional<Tag> kind_word(std::string_view word) {
  if (word.ends_with('s')) word.remove_suffix(1);
  if (one_of(word, {"box", "rect", "rectangle"})) return Tag::Rect;
  if (one_of(word, {"oval", "circle", "ellipse"})) return Tag::Ellipse;
  if (one_of(word, {"text", "label", "heading", "headline"})) return Tag::Text;
  if (one_of(word, {"path", "line", "shape", "curve"})) return Tag::Path;
  if (word == "group") return Tag::Group;
  if (word == "frame") return Tag::Frame;
  if (one_of(word, {"image", "photo", "picture"})) return Tag::Image;
  if (one_of(word, {"instance", "component"})) return Tag::Instance;
  return std::nullopt;
}

Description read_description(std::span<const std::string> words) {
  Description out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string word = text::unicode::to_lower(words[i]);
    if (one_of(word, {"a", "an", "of", "the", "all", "every", "layer", "object", "things",
                      "layers", "objects", "everything"})) {
      continue;
    }
    if (one_of(word, {"ai", "ai's", "agent", "claude", "claude's"})) {
      out.by_agent = Want::Yes;
    } else if (one_of(word, {"my", "mine", "user", "your"})) {
      out.by_agent = Want::No;
    } else if (one_of(word, {"shown", "visible"})) {
      out.visible = Want::Yes;
    } else if (one_of(word, {"hidden", "invisible"})) {
      out.visible = Want::No;
    } else if (word == "locked") {
      out.locked = Want::Yes;
    } else if (word == "unlocked") {
      out.locked = Want::No;
    } else if (word == "named" || word == "called") {
      if (i + 1 < words.size()) out.names.push_back(text::unicode::to_lower(words[++i]));
    } else if (const auto kind = kind_word(word)) {
      out.kinds.push_back(*kind);
    } else if (const auto colour = colour_word(word)) {
      out.colour = colour;
    } else {
      out.names.push_back(word);
    }
  }
  return out;
}

bool fits(const Description& d, const model::Node& node) {
  if (!d.kinds.empty() &&
      std::find(d.kinds.begin(), d.kinds.end(), node.kind.tag()) == d.kinds.end()) {
    return false;
  }
  if (!wanted(d.visible, node.visible) || !wanted(d.locked, node.locked) ||
      !wanted(d.by_agent, node.owner.has_value())) {
    return false;
  }
  if (d.colour) {
    const auto& paints = *node.paints;
    if (std::none_of(paints.begin(), paints.end(),
                     [&](const model::paint::Paint& p) { return near_colour(p, *d.colour); })) {
      return false;
    }
  }
  if (!d.names.empty()) {
    const std::string name = text::unicode::to_lower(node.name.view());
    for (const std::string& part : d.names) {
      if (name.find(part) == std::string::npos) return false;
    }
  }
  return true;
}

HandlerResult select_by_description(const CommandContext& ctx, std::span<const std::string> words) {
  const Description description = read_description(words);
  std::vector<NodeId> out;
  for (const NodeId id : descendant_ids(ctx.document, ctx.page)) {
    const model::NodeEntry* entry = ctx.document.node(id);
    if (entry != nullptr && fits(description, *entry->node)) out.push_back(id);
  }
  if (out.empty()) {
    std::string typed;
    for (const std::string& w : words) {
      if (!typed.empty()) typed += ' ';
      typed += w;
    }
    return std::unexpected(CommandError{CommandError::NoObject{std::move(typed)}});
  }
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::Select{std::move(out)}}}};
}

HandlerResult select_command(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  for (const value::CommandArg& arg : args) {
    if (arg.name != "n") continue;
    const auto text = held_text(arg.value);
    if (!text) break;
    auto id = resolve_node_ref(ctx, *text);
    if (id) {
      return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::Select{{*id}}}}};
    }
    if (!std::holds_alternative<CommandError::NoObject>(id.error().error)) {
      return std::unexpected(std::move(id.error()));
    }
    const std::string one[] = {*text};
    return select_by_description(ctx, one);
  }
  for (const value::CommandArg& arg : args) {
    if (arg.name != "d") continue;
    if (const auto* desc = std::get_if<value::ArgValue::Desc>(&arg.value.value)) {
      return select_by_description(ctx, desc->words);
    }
    break;
  }
  return std::unexpected(CommandError::message("select what?"));
}

}  // namespace commands::cmds::select
