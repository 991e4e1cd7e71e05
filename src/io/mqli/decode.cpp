// Reading a whole document: the JSON text, the top level, the object list
// with its checks, pages, artboards and guides.

#include "io/mqli/decode.hpp"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "io/import/doc.hpp"
#include "io/mqli/json_read.hpp"
#include "io/mqli/jsonw.hpp"

namespace io::mqli::decode {
// Moves the top-level members the format does not know out of `top`.
Extras take_unknown_members(JsonValue& top);
}  // namespace io::mqli::decode

namespace io::mqli {

using namespace io::mqli::detail;

namespace {

// Line and column (both from 1, the column in characters) of a byte offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, base::count_chars(text.substr(line_start, offset - line_start)) + 1};
}

std::string json_reason(std::string_view text, const base::json::JsonError& e) {
  using base::json::JsonErrorKind;
  const auto [line, column] = line_column(text, e.offset);
  switch (e.kind) {
    case JsonErrorKind::Empty:
      return "the file is empty";
    case JsonErrorKind::ByteOrderMark:
      return "the text starts with a byte-order mark";
    case JsonErrorKind::UnexpectedEnd:
      return fmt::format("the text ends inside a JSON value (line {}, column {})", line, column);
    case JsonErrorKind::TooDeep:
      return fmt::format("arrays and objects nest more than {} levels deep (line {}, column {})",
                         kMaxJsonDepth, line, column);
    case JsonErrorKind::DuplicateKey: {
      std::string key;
      jsonw::write_string(base::truncate_chars(e.detail, 40), key);
      return fmt::format("the key {} occurs twice in one object (line {}, column {})", key, line,
                         column);
    }
    case JsonErrorKind::NumberTooLarge:
      return fmt::format("a number is too large (line {}, column {})", line, column);
    case JsonErrorKind::TooLarge:
      return fmt::format("the text holds more values than can be read (line {}, column {})", line,
                         column);
    case JsonErrorKind::OutOfMemory:  // decode_document gives its own kind
    case JsonErrorKind::Syntax:
      break;
  }
  return fmt::format("the text is not valid JSON (line {}, column {}: {})", line, column, e.detail);
}

DecodeError refuse(DecodeErrorKind kind) {
  return DecodeError{kind, {}};
}

}  // namespace

std::string message(const DecodeError& e) {
  switch (e.kind) {
    case DecodeErrorKind::Json:
      return e.detail;
    case DecodeErrorKind::TopLevelNotObject:
      return "the top level is not an object";
    case DecodeErrorKind::NotMarqueline:
      return "not a Marqueline document";
    case DecodeErrorKind::NewerVersion:
      return "made by a newer Marqueline";
    case DecodeErrorKind::ArtboardSize:
      return "the artboard size is out of range";
    case DecodeErrorKind::ObjectNoId:
      return "an object has no id";
    case DecodeErrorKind::UnknownObjectKind:
      return "unknown object kind";
    case DecodeErrorKind::ParentNotId:
      return "an object's parent is not an id";
    case DecodeErrorKind::FrameNoBox:
      return "a frame has no box";
    case DecodeErrorKind::ImageNotDecoded:
      return "a placed image could not be decoded";
    case DecodeErrorKind::UnknownPaintKind:
      return "unknown paint kind";
    case DecodeErrorKind::TextStyleNoId:
      return "a text style has no id";
    case DecodeErrorKind::SharedId:
      return "two objects share an id";
    case DecodeErrorKind::OutsideLayer:
      return "an object sits outside every layer";
    case DecodeErrorKind::ParentMissing:
      return "an object's parent is missing";
    case DecodeErrorKind::OutOfMemory:
      return "there was not enough memory to read it";
  }
  return "the document could not be read";
}

std::expected<MqliDecoded, DecodeError> decode_document(std::string_view bytes,
                                                        const FontLookup& font) {
  base::json::ParseOptions opts;
  opts.max_depth = kMaxJsonDepth;
  opts.refuse_duplicate_keys = true;
  // What is kept as JSON (everything but the object list) may take several
  // times its text, never dozens.
  opts.max_value_bytes = kMaxValueBytesPerByte * bytes.size() + kMaxValueBytesFloor;
  // Objects become records while the text is read: a list of millions costs
  // its records, not a JSON value of each.
  decode::ObjectListReader objects(font);
  // The smallest object a file can list (an id and a kind) takes this many
  // bytes: a list of tiny values sizes nothing past the file's own measure.
  constexpr std::size_t kMinObjectBytes = 48;
  base::json::SplitSink sink;
  sink.prepare = [&](JsonValue& e, std::size_t slot) { objects.prepare(e, slot); };
  sink.take = [&](std::size_t slot) { return objects.take(slot); };
  sink.slots = decode::ObjectListReader::slots();
  auto parsed = base::json::parse_streaming(
      bytes, opts, "objects", sink,
      [&](std::size_t n) { objects.reserve(n, bytes.size() / kMinObjectBytes); });
  if (!parsed) {
    if (parsed.error().kind == base::json::JsonErrorKind::OutOfMemory)
      return std::unexpected(refuse(DecodeErrorKind::OutOfMemory));
    return std::unexpected(DecodeError{DecodeErrorKind::Json, json_reason(bytes, parsed.error())});
  }
  if (!parsed->is_object()) return std::unexpected(refuse(DecodeErrorKind::TopLevelNotObject));
  // Unknown members move into the file model rather than being copied: one
  // of them may be most of the file.
  Extras unknown = decode::take_unknown_members(*parsed);
  auto doc = decode::read_top_level(*parsed, std::move(objects));
  if (!doc) return std::unexpected(doc.error());
  doc->extras = std::move(unknown);

  MqliDecoded out;
  out.version = static_cast<std::int32_t>(member_of(*parsed, "version").get<double>());
  out.requires_ = doc->requires_;
  for (const std::string& r : out.requires_)
    if (r != "motion-tracks" && r != "paint-layers") out.unknown_features.push_back(r);
  out.newer = out.version >= 8 || !out.unknown_features.empty();
  out.document = std::move(*doc);
  return out;
}

void inside_component_flags(const std::vector<Uuid>& ids, const std::vector<MqliObject>& objects,
                            std::map<Uuid, bool>& out) {
  std::unordered_map<Uuid, std::size_t, util::UuidHash> first;
  first.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) first.emplace(objects[i].id, i);
  const auto find = [&](const Uuid& id) -> const MqliObject* {
    const auto it = first.find(id);
    return it == first.end() ? nullptr : &objects[it->second];
  };
  for (const Uuid& id : ids) {
    bool inside = false;
    const MqliObject* cur = find(id);
    for (std::size_t steps = 0; cur != nullptr && steps <= objects.size(); ++steps) {
      if (!cur->parent) break;
      const MqliObject* parent = find(*cur->parent);
      if (parent == nullptr) break;
      if (parent->component) {
        inside = true;
        break;
      }
      cur = parent;
    }
    out[id] = inside;
  }
}

}  // namespace io::mqli

namespace io::mqli::decode {

namespace {

constexpr std::string_view kTopKeys[] = {
    "format",          "version", "width",       "height", "background",   "objects",   "generator",
    "requires",        "guides",  "textStyles",  "tokens", "tokenModes",   "tokenMode", "artboards",
    "artboardsListed", "pages",   "currentPage", "locked", "exportAssets",
};
static_assert(std::size(kTopKeys) == 19);

// The id every document gets for its default artboard, so that reading the
// same file twice gives the same artboard.
constexpr Uuid kDefaultArtboardId{{0xa6, 0x49, 0x44, 0xe6, 0x2b, 0x31, 0x4a, 0x97, 0x8a, 0x97, 0x1b,
                                   0x3f, 0x6e, 0x4c, 0x9c, 0x01}};

constexpr std::string_view kCommonKeys[] = {
    "id",        "kind",       "name",        "parent",     "hidden", "locked",
    "collapsed", "opacity",    "blendMode",   "layerColor", "page",   "clip",
    "mask",      "liftedFrom", "textWrap",    "transform",  "layout", "fill",
    "stroke",    "moreFills",  "moreStrokes", "tokens",
};

constexpr std::string_view kGroupKeys[] = {"component", "instance"};
constexpr std::string_view kPathKeys[] = {"path", "shape"};
constexpr std::string_view kTextKeys[] = {"text"};
constexpr std::string_view kImageKeys[] = {"image", "browserPicture"};
constexpr std::string_view kFrameKeys[] = {"shape", "clipsContent", "exported", "autoLayout",
                                           "browserView"};

KeyList own_keys(MqliObjectKind kind) {
  switch (kind) {
    case MqliObjectKind::Layer:
      return {};
    case MqliObjectKind::Group:
      return kGroupKeys;
    case MqliObjectKind::Path:
      return kPathKeys;
    case MqliObjectKind::Text:
      return kTextKeys;
    case MqliObjectKind::Image:
      return kImageKeys;
    case MqliObjectKind::Frame:
      return kFrameKeys;
  }
  return {};
}

MqliLayout read_layout(const JsonValue& value) {
  MqliLayout l;
  if (!value.is_object()) return l;
  const auto sizing = [](const JsonValue& v) {
    const auto t = text(v);
    if (t == std::optional<std::string_view>("hug")) return Sizing::Hug;
    if (t == std::optional<std::string_view>("fill")) return Sizing::Fill;
    return Sizing::Fixed;
  };
  l.width = sizing(member_of(value, "width"));
  l.height = sizing(member_of(value, "height"));
  l.absolute = is_true(member_of(value, "absolute"));
  l.min_width = positive_number(member_of(value, "minWidth"));
  l.max_width = positive_number(member_of(value, "maxWidth"));
  l.preview = text(member_of(value, "preview")) == std::optional<std::string_view>("fixed");
  const JsonValue& constraints = member_of(value, "constraints");
  if (constraints.is_array() && constraints.size() == 2) {
    const auto one = [](const JsonValue& v) {
      const auto t = text(v);
      return t ? constraint_from_name(*t).value_or(Constraint::Start) : Constraint::Start;
    };
    l.constraint_h = one(constraints[0]);
    l.constraint_v = one(constraints[1]);
  }
  l.extras = extras_except(
      value, {"width", "height", "absolute", "constraints", "preview", "minWidth", "maxWidth"});
  return l;
}

MqliArtboard new_artboard(const MqliDocument& doc, Uuid id, MqliColor background,
                          std::optional<Uuid> page) {
  MqliArtboard a;
  a.name = "Artboard 1";
  a.id = id;
  a.width = doc.width;
  a.height = doc.height;
  a.background = background;
  a.page = page;
  return a;
}

// The companion picture of a browser-view frame, when `e` is one: the
// frame's index, or none.
std::optional<std::size_t> companion_frame(
    const JsonValue& e, const std::unordered_map<Uuid, std::size_t, util::UuidHash>& frames) {
  if (!e.is_object() || !is_true(member_of(e, "browserPicture"))) return std::nullopt;
  if (text(member_of(e, "kind")) != std::optional<std::string_view>("image")) return std::nullopt;
  const auto parent = uuid_text(member_of(e, "parent"));
  if (!parent) return std::nullopt;
  const auto it = frames.find(*parent);
  if (it == frames.end()) return std::nullopt;
  return it->second;
}

void read_pages(const JsonValue& value, MqliDocument& doc) {
  const JsonValue& pages = member_of(value, "pages");
  if (!pages.is_array()) return;
  std::unordered_set<Uuid, util::UuidHash> ids;
  std::unordered_set<std::string> names;
  // Per taken name, the number its next copy tries first: names are only
  // added, so the numbers tried before stay taken and each search goes on
  // where the last one stopped.
  std::unordered_map<std::string, std::size_t> next_number;
  for (const JsonValue& e : pages) {
    const auto id = uuid_text(member_of(e, "id"));
    if (!id || !ids.insert(*id).second) continue;
    std::string name(util::trim_white_space(text(member_of(e, "name")).value_or("")));
    if (name.empty()) name = fmt::format("Page {}", doc.pages.size() + 1);
    if (names.contains(name)) {
      std::size_t& n = next_number.try_emplace(name, 2).first->second;
      for (;; ++n) {
        std::string candidate = fmt::format("{} {}", name, n);
        if (!names.contains(candidate)) {
          name = std::move(candidate);
          ++n;
          break;
        }
      }
    }
    names.insert(name);
    MqliPage page;
    page.name = std::move(name);
    page.id = *id;
    page.extras = extras_except(e, {"id", "name"});
    doc.pages.push_back(std::move(page));
  }
}

void read_guides(const JsonValue& value, MqliDocument& doc) {
  const JsonValue& guides = member_of(value, "guides");
  if (!guides.is_array()) return;
  for (const JsonValue& e : guides) {
    const auto position = number(member_of(e, "position"));
    if (!e.is_object() || !position) continue;
    MqliGuide g;
    g.position = *position;
    g.vertical = text(member_of(e, "axis")) == std::optional<std::string_view>("vertical");
    g.page = uuid_text(member_of(e, "page"));
    g.extras = extras_except(e, {"axis", "position", "page"});
    doc.guides.push_back(std::move(g));
  }
}

void read_artboards(const JsonValue& value, MqliDocument& doc) {
  const JsonValue& artboards = member_of(value, "artboards");
  if (!artboards.is_array()) return;
  for (const JsonValue& e : artboards) {
    const auto id = uuid_text(member_of(e, "id"));
    if (!e.is_object() || !id) continue;
    const double width = number(member_of(e, "width")).value_or(0);
    const auto height = number(member_of(e, "height"));
    if (!height || !(width > 0) || !(*height > 0)) continue;
    MqliArtboard a;
    a.id = *id;
    a.width = width;
    a.height = *height;
    if (const auto n = text(member_of(e, "name"))) a.name = *n;
    a.x = number(member_of(e, "x")).value_or(0);
    a.y = number(member_of(e, "y")).value_or(0);
    if (const auto b = text(member_of(e, "background")))
      a.background = util::parse_css_colour(*b).value_or(MqliColor::opaque_white());
    a.page = uuid_text(member_of(e, "page"));
    a.exported = boolean(member_of(e, "exported")).value_or(true);
    a.extras = extras_except(
        e, {"id", "name", "x", "y", "width", "height", "background", "page", "exported"});
    doc.artboards.push_back(std::move(a));
  }
}

void read_tokens(const JsonValue& value, MqliDocument& doc) {
  const JsonValue& tokens = member_of(value, "tokens");
  if (tokens.is_array()) {
    for (const JsonValue& e : tokens)
      if (auto t = read_token(e)) doc.tokens.push_back(std::move(*t));
  }
  const JsonValue& modes = member_of(value, "tokenModes");
  std::unordered_set<std::string_view> seen;
  if (modes.is_array()) {
    for (const JsonValue& e : modes) {
      const auto name = text(e);
      if (!name || name->empty() || !seen.insert(*name).second) continue;
      doc.token_modes.emplace_back(*name);
    }
  }
  const auto mode = text(member_of(value, "tokenMode"));
  if (mode && seen.contains(*mode)) {
    doc.token_mode = std::string(*mode);
  } else if (!doc.token_modes.empty()) {
    doc.token_mode = doc.token_modes.front();
  }
}

std::expected<void, DecodeError> check_objects(const std::vector<MqliObject>& objects) {
  std::unordered_map<Uuid, std::size_t, util::UuidHash> earlier;
  earlier.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const MqliObject& o = objects[i];
    // Earlier ids are unique (a repeat would have stopped here before), so
    // the one found is the nearest.
    if (earlier.contains(o.id)) return std::unexpected(refuse(DecodeErrorKind::SharedId));
    if (!o.parent) {
      if (o.kind != MqliObjectKind::Layer)
        return std::unexpected(refuse(DecodeErrorKind::OutsideLayer));
    } else {
      const auto it = earlier.find(*o.parent);
      if (it == earlier.end()) return std::unexpected(refuse(DecodeErrorKind::ParentMissing));
      const MqliObjectKind pk = objects[it->second].kind;
      if (pk == MqliObjectKind::Path || pk == MqliObjectKind::Text || pk == MqliObjectKind::Image)
        return std::unexpected(refuse(DecodeErrorKind::ParentMissing));
    }
    earlier.emplace(o.id, i);
  }
  return {};
}

}  // namespace

MqliObject default_layer() {
  MqliObject layer = io::import::doc::new_object(MqliObjectKind::Layer);
  layer.name = "Layer 1";
  layer.layer_color = MqliColor{79, 128, 255, 255};
  return layer;
}

std::expected<MqliObject, DecodeError> read_object(const JsonValue& value, const FontLookup& font) {
  return read_object(value, font, nullptr);
}

std::expected<MqliObject, DecodeError> read_object(const JsonValue& value, const FontLookup& font,
                                                   std::string* text_string) {
  const auto id = uuid_text(member_of(value, "id"));
  if (!id) return std::unexpected(refuse(DecodeErrorKind::ObjectNoId));
  static constexpr std::string_view kKinds[] = {"layer", "group", "path", "text", "image", "frame"};
  const auto kind_word = text(member_of(value, "kind"));
  const auto* kind_it =
      kind_word ? std::find(std::begin(kKinds), std::end(kKinds), *kind_word) : std::end(kKinds);
  if (kind_it == std::end(kKinds))
    return std::unexpected(refuse(DecodeErrorKind::UnknownObjectKind));

  // Built in place in the result: gcc 12 at -O3 moved a local record into
  // the result with one of its maps never initialised.
  std::expected<MqliObject, DecodeError> result(std::in_place);
  MqliObject& o = *result;
  o.id = *id;
  o.kind = static_cast<MqliObjectKind>(kind_it - std::begin(kKinds));
  if (const auto n = text(member_of(value, "name"))) o.name = *n;
  if (const auto b = boolean(member_of(value, "hidden"))) o.visible = !*b;
  if (const auto b = boolean(member_of(value, "locked"))) o.locked = *b;
  if (const auto b = boolean(member_of(value, "collapsed"))) o.expanded = !*b;
  o.opacity = clamp01(number(member_of(value, "opacity")).value_or(1));
  if (const auto b = text(member_of(value, "blendMode")))
    o.blend_mode = blend_mode_from_name(*b).value_or(BlendMode::Normal);
  o.page = uuid_text(member_of(value, "page"));
  o.transform = read_transform(member_of(value, "transform"));
  o.clip = is_true(member_of(value, "clip"));
  if (const auto l = text(member_of(value, "liftedFrom"))) o.lifted_from = std::string(*l);

  o.extras = extras_outside(value, kCommonKeys, own_keys(o.kind));

  if (has_member(value, "parent")) {
    o.parent = uuid_text(member_of(value, "parent"));
    if (!o.parent) return std::unexpected(refuse(DecodeErrorKind::ParentNotId));
  }
  if (has_member(value, "layerColor")) {
    const auto t = text(member_of(value, "layerColor"));
    o.layer_color =
        (t ? util::parse_css_colour(*t) : std::nullopt).value_or(MqliColor::opaque_black());
  }
  if (has_member(value, "mask")) {
    const JsonValue& m = member_of(value, "mask");
    MqliMask mask;
    if (m.is_object()) {
      mask.clip = !(member_of(m, "clip").is_boolean() && !member_of(m, "clip").get<bool>());
      mask.inverted = is_true(member_of(m, "inverted"));
      mask.extras = extras_except(m, {"clip", "inverted"});
    }
    o.mask = std::move(mask);
  }
  if (has_member(value, "textWrap"))
    o.text_wrap = std::max(number(member_of(value, "textWrap")).value_or(0), 0.0);

  if (o.kind == MqliObjectKind::Frame) {
    o.shape = read_rect_shape(member_of(value, "shape"));
    if (!o.shape) return std::unexpected(refuse(DecodeErrorKind::FrameNoBox));
    o.clips_content = !(member_of(value, "clipsContent").is_boolean() &&
                        !member_of(value, "clipsContent").get<bool>());
    o.exported =
        !(member_of(value, "exported").is_boolean() && !member_of(value, "exported").get<bool>());
    if (has_member(value, "autoLayout"))
      o.auto_layout = read_auto_layout(member_of(value, "autoLayout"));
    if (has_member(value, "browserView"))
      o.browser_view = read_browser_view(member_of(value, "browserView"));
  } else if (o.kind == MqliObjectKind::Path) {
    o.path = read_path(member_of(value, "path"));
    auto shape = read_rect_shape(member_of(value, "shape"));
    if (shape && shape_matches_path(*shape, o.path.contours)) o.shape = std::move(shape);
  }

  // Most objects leave the layout at its default, which an unset part reads as.
  if (MqliLayout l = read_layout(member_of(value, "layout")); !l.is_default())
    o.layout = std::move(l);

  if (o.kind == MqliObjectKind::Image) {
    const auto img = text(member_of(value, "image"));
    if (!img || !util::png_size_from_base64(*img))
      return std::unexpected(refuse(DecodeErrorKind::ImageNotDecoded));
    o.image = std::string(*img);
  } else if (o.kind == MqliObjectKind::Text) {
    o.text = text_string != nullptr ? read_text(member_of(value, "text"), font,
                                                std::move(*text_string))
                                    : read_text(member_of(value, "text"), font);
  }

  if (has_member(value, "fill")) {
    auto p = read_paint(member_of(value, "fill"));
    if (!p) return std::unexpected(p.error());
    if (!(*p == *std::as_const(o.fill))) o.fill = std::move(*p);
  }
  if (has_member(value, "stroke")) {
    auto s = read_stroke(member_of(value, "stroke"));
    if (!s) return std::unexpected(s.error());
    // Most strokes are the default one, which an unset part reads as.
    if (!(*s == *std::as_const(o.stroke))) o.stroke = std::move(*s);
  }
  const JsonValue& more_fills = member_of(value, "moreFills");
  if (more_fills.is_array()) {
    for (const JsonValue& e : more_fills) {
      auto p = read_paint(e);
      if (!p) return std::unexpected(p.error());
      o.more_fills.push_back(std::move(*p));
    }
  }
  const JsonValue& more_strokes = member_of(value, "moreStrokes");
  if (more_strokes.is_array()) {
    for (const JsonValue& e : more_strokes) {
      auto s = read_stroke(e);
      if (!s) return std::unexpected(s.error());
      o.more_strokes.push_back(std::move(*s));
    }
  }
  const JsonValue& tokens = member_of(value, "tokens");
  if (tokens.is_object()) {
    for (const auto& [key, v] : tokens.get_ref<const JsonValue::object_t&>())
      o.tokens.emplace(key, v.is_string() ? v.get<std::string>() : std::string());
  }
  if (o.kind == MqliObjectKind::Group) {
    if (has_member(value, "component")) o.component = read_component(member_of(value, "component"));
    if (has_member(value, "instance")) {
      auto inst = read_instance(member_of(value, "instance"));
      if (!inst) return std::unexpected(inst.error());
      o.instance = std::move(*inst);
    }
  }
  return result;
}

void normalise_pages(MqliDocument& doc) {
  if (doc.pages.empty()) return;
  const Uuid first = doc.pages.front().id;
  std::unordered_set<Uuid, util::UuidHash> page_ids;
  for (const MqliPage& p : doc.pages) page_ids.insert(p.id);
  const auto on_a_page = [&](const std::optional<Uuid>& page) {
    return page && page_ids.contains(*page);
  };

  if (doc.artboards.empty() && !doc.artboards_listed)
    doc.artboards.push_back(new_artboard(doc, kDefaultArtboardId, doc.background, std::nullopt));
  for (MqliObject& o : doc.objects)
    if (!o.parent && !on_a_page(o.page)) o.page = first;
  for (MqliGuide& g : doc.guides)
    if (!on_a_page(g.page)) g.page = first;
  for (MqliArtboard& a : doc.artboards)
    if (!on_a_page(a.page)) a.page = first;
  if (!on_a_page(doc.current_page)) doc.current_page = first;

  std::unordered_set<Uuid, util::UuidHash> with_layer;
  std::unordered_set<Uuid, util::UuidHash> with_artboard;
  for (const MqliObject& o : doc.objects)
    if (!o.parent && o.page) with_layer.insert(*o.page);
  for (const MqliArtboard& a : doc.artboards)
    if (a.page) with_artboard.insert(*a.page);
  for (const MqliPage& p : doc.pages) {
    if (!with_layer.contains(p.id)) {
      MqliObject layer = default_layer();
      layer.page = p.id;
      doc.objects.push_back(std::move(layer));
    }
    if (!doc.artboards_listed && !with_artboard.contains(p.id)) {
      doc.artboards.push_back(new_artboard(doc, util::new_uuid(), MqliColor::opaque_white(), p.id));
    }
  }
}

Extras take_unknown_members(JsonValue& top) {
  Extras out;
  auto& members = top.get_ref<JsonValue::object_t&>();
  for (auto it = members.begin(); it != members.end();) {
    if (listed(it->first, kTopKeys)) {
      ++it;
    } else {
      out.insert(out.end(), members.extract(it++));
    }
  }
  return out;
}

std::size_t ObjectListReader::add_taking(JsonValue& e) {
  if (error_) return 0;
  std::size_t kept = 0;
  struct Meter {
    explicit Meter(std::size_t* count) { kept_extra_bytes = count; }
    ~Meter() { kept_extra_bytes = nullptr; }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
  } meter(&kept);
  if (e.is_object() && text(member_of(e, "kind")) == std::optional<std::string_view>("text")) {
    const auto text_member = e.find("text");
    if (text_member != e.end() && text_member->is_object()) {
      const auto string = text_member->find("string");
      if (string != text_member->end() && string->is_string()) {
        std::string taken = std::move(string->get_ref<std::string&>());
        kept += taken.size();
        add(e, &taken);
        return kept;
      }
    }
  }
  add(e, nullptr);
  return kept;
}

void ObjectListReader::add(const JsonValue& e) {
  add(e, nullptr);
}

void ObjectListReader::prepare(JsonValue& e, std::size_t slot) {
  // Sized by reserve before any worker starts; alone, only slot 0 is used.
  if (slot >= prepared_.size()) prepared_.resize(slot + 1);
  Prepared& p = prepared_[slot];
  p.object.reset();
  p.element = nullptr;
  p.kept = 0;
  // Whether it is a frame's picture depends on the frames before it.
  if (e.is_object() && has_member(e, "browserPicture")) {
    p.element = std::move(e);
    return;
  }
  struct Meter {
    explicit Meter(std::size_t* count) { kept_extra_bytes = count; }
    ~Meter() { kept_extra_bytes = nullptr; }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
  } meter(&p.kept);
  std::string taken;
  std::string* text_string = nullptr;
  if (e.is_object() && text(member_of(e, "kind")) == std::optional<std::string_view>("text")) {
    const auto text_member = e.find("text");
    if (text_member != e.end() && text_member->is_object()) {
      const auto string = text_member->find("string");
      if (string != text_member->end() && string->is_string()) {
        taken = std::move(string->get_ref<std::string&>());
        p.kept += taken.size();
        text_string = &taken;
      }
    }
  }
  p.object = read_object(e, font_, text_string);
}

std::size_t ObjectListReader::take(std::size_t slot) {
  if (error_) return 0;
  Prepared& p = prepared_[slot];
  if (!p.object) {
    const std::size_t kept = add_taking(p.element);
    p.element = nullptr;
    return kept;
  }
  add_read(std::move(*p.object));
  p.object.reset();
  return p.kept;
}

void ObjectListReader::add(const JsonValue& e, std::string* text_string) {
  if (error_) return;
  if (const auto frame = companion_frame(e, view_frames_)) {
    const auto picture = text(member_of(e, "image")).value_or("");
    if (!util::png_size_from_base64(picture)) return;
    MqliBrowserView& view = *at(*frame).browser_view;
    view.picture = std::string(picture);
    view.picture_extras = extras_except(e, {"id", "kind", "name", "parent", "locked", "image",
                                            "transform", "layout", "browserPicture"});
    return;
  }
  add_read(read_object(e, font_, text_string));
}

void ObjectListReader::add_read(std::expected<MqliObject, DecodeError> object) {
  if (!object) {
    error_ = std::move(object.error());
    clear_chunks();
    return;
  }
  if (object->kind == MqliObjectKind::Frame && object->browser_view)
    view_frames_.emplace(object->id, count_);
  if (use_sized_) {
    sized_.push_back(std::move(*object));
    ++count_;
    return;
  }
  if (count_ % kChunk == 0) {
    void* pages = ::mmap(nullptr, kChunk * sizeof(MqliObject), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    chunks_.emplace_back(static_cast<MqliObject*>(pages));
  }
  new (&at(count_)) MqliObject(std::move(*object));
  ++count_;
}

void ObjectListReader::reserve(std::size_t n, std::size_t limit) {
  if (prepared_.size() < kSlots) prepared_.resize(kSlots);
  if (count_ != 0 || error_) return;
  sized_.reserve(std::min(n, limit));
  use_sized_ = true;
}

void ObjectListReader::ChunkDeleter::operator()(MqliObject* chunk) const {
  ::munmap(chunk, kChunk * sizeof(MqliObject));
}

ObjectListReader::ObjectListReader(ObjectListReader&& other) noexcept
    : font_(other.font_),
      sized_(std::move(other.sized_)),
      use_sized_(other.use_sized_),
      chunks_(std::move(other.chunks_)),
      count_(std::exchange(other.count_, 0)),
      view_frames_(std::move(other.view_frames_)),
      error_(std::move(other.error_)),
      prepared_(std::move(other.prepared_)) {}

ObjectListReader::~ObjectListReader() {
  clear_chunks();
}

void ObjectListReader::clear_chunks() {
  if (use_sized_) {
    sized_ = {};
    count_ = 0;
    return;
  }
  for (std::size_t i = 0; i < count_; ++i) std::destroy_at(&at(i));
  chunks_.clear();
  count_ = 0;
}

std::expected<std::vector<MqliObject>, DecodeError> ObjectListReader::take() {
  if (error_) return std::unexpected(std::move(*error_));
  if (use_sized_) {
    count_ = 0;
    return std::move(sized_);
  }
  std::vector<MqliObject> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) {
    MqliObject& o = at(i);
    out.push_back(std::move(o));
    std::destroy_at(&o);
    if ((i + 1) % kChunk == 0) chunks_[i / kChunk].reset();
  }
  chunks_.clear();
  count_ = 0;
  return out;
}

std::expected<MqliDocument, DecodeError> read_top_level(const JsonValue& value,
                                                        const FontLookup& font) {
  ObjectListReader objects(font);
  if (const JsonValue& list = member_of(value, "objects"); list.is_array())
    for (const JsonValue& e : list) objects.add(e);
  return read_top_level(value, std::move(objects));
}

std::expected<MqliDocument, DecodeError> read_top_level(const JsonValue& value,
                                                        ObjectListReader objects) {
  if (text(member_of(value, "format")) != std::optional<std::string_view>("marqueline"))
    return std::unexpected(refuse(DecodeErrorKind::NotMarqueline));
  const auto version = number(member_of(value, "version"));
  if (!version || std::trunc(*version) != *version || *version < 1 || *version > 2147483647.0)
    return std::unexpected(refuse(DecodeErrorKind::NewerVersion));
  MqliDocument doc;
  doc.width = number(member_of(value, "width")).value_or(0);
  doc.height = number(member_of(value, "height")).value_or(0);
  if (!std::isfinite(doc.width) || !std::isfinite(doc.height) || !(doc.width > 0) ||
      !(doc.height > 0))
    return std::unexpected(refuse(DecodeErrorKind::ArtboardSize));
  if (const auto b = text(member_of(value, "background")))
    doc.background = util::parse_css_colour(*b).value_or(MqliColor::opaque_white());

  auto list = objects.take();
  if (!list) return std::unexpected(std::move(list.error()));
  doc.objects = std::move(*list);

  if (const auto g = text(member_of(value, "generator"))) doc.generator = std::string(*g);
  const JsonValue& requires_list = member_of(value, "requires");
  if (requires_list.is_array()) {
    for (const JsonValue& r : requires_list)
      if (const auto t = text(r)) doc.requires_.emplace_back(*t);
  }
  for (const auto& [key, v] : value.get_ref<const JsonValue::object_t&>()) {
    if (!listed(key, kTopKeys)) doc.extras.emplace_hint(doc.extras.end(), key, v);
  }

  read_guides(value, doc);
  const JsonValue& styles = member_of(value, "textStyles");
  if (styles.is_array()) {
    for (const JsonValue& e : styles) {
      auto style = read_text_style(e);
      if (!style) return std::unexpected(style.error());
      doc.text_styles.push_back(std::move(*style));
    }
  }
  read_tokens(value, doc);
  read_artboards(value, doc);
  doc.artboards_listed = is_true(member_of(value, "artboardsListed"));
  if (has_member(value, "pages")) {
    read_pages(value, doc);
    doc.current_page = uuid_text(member_of(value, "currentPage"));
  }
  doc.locked = is_true(member_of(value, "locked"));
  const JsonValue& assets = member_of(value, "exportAssets");
  if (assets.is_array()) {
    for (const JsonValue& a : assets)
      if (const auto id = uuid_text(a)) doc.export_assets.push_back(*id);
  }

  if (auto checked = check_objects(doc.objects); !checked) return std::unexpected(checked.error());

  if (doc.objects.empty()) {
    if (doc.pages.empty()) {
      MqliDocument bare;
      bare.width = doc.width;
      bare.height = doc.height;
      bare.generator = std::move(doc.generator);
      bare.requires_ = std::move(doc.requires_);
      bare.extras = std::move(doc.extras);
      doc = std::move(bare);
    }
    doc.objects.push_back(default_layer());
  }
  normalise_pages(doc);
  return doc;
}

}  // namespace io::mqli::decode
