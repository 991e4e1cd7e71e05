#include "io/svg/export.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/utf8.hpp"
#include "io/import/geom.hpp"
#include "io/import/text.hpp"
#include "io/mqli/util.hpp"

namespace io::svg::exporting {

namespace {

using mqli::MqliColor;
using mqli::MqliContour;
using mqli::MqliObjectKind;
using mqli::MqliPaint;
using mqli::MqliPath;
using mqli::MqliStroke;
using mqli::PaintKind;

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr std::string_view kInkscapeNs = "http://www.inkscape.org/namespaces/inkscape";

std::string url_of(const std::string& id) { return "url(#" + id + ")"; }

bool paint_visible(const MqliPaint& p) {
  if (p.hidden || p.kind == PaintKind::None) return false;
  if (p.kind == PaintKind::Solid) return p.color.a > 0;
  return !p.stops.empty();
}

bool stroke_visible(const MqliStroke& s) { return paint_visible(s.paint) && s.width > 0; }

bool stroke_plain(const MqliStroke& s) {
  return s.width_points.empty() && s.align == mqli::StrokeAlign::Center &&
         s.start_arrow == mqli::ArrowKind::None && s.end_arrow == mqli::ArrowKind::None &&
         !(s.align_dashes && !s.dashes.empty());
}

bool paint_flat(const MqliPaint& p) {
  return !p.hidden && p.opacity >= 1 && p.blend_mode == mqli::BlendMode::Normal;
}

// SVG draws it with one fill and one stroke attribute.
bool is_plain(const MqliObject& o) {
  return o.more_fills.empty() && o.more_strokes.empty() && paint_flat(*o.fill) &&
         paint_flat(o.stroke->paint) && (!stroke_visible(*o.stroke) || stroke_plain(*o.stroke));
}

MqliObject single_paint_copy(const MqliObject& o, mqli::BlendMode blend, double opacity) {
  MqliObject copy = o;
  *copy.fill = MqliPaint{};
  MqliStroke none;
  none.paint = MqliPaint{};
  *copy.stroke = none;
  copy.more_fills.clear();
  copy.more_strokes.clear();
  copy.opacity = opacity;
  copy.blend_mode = blend;
  return copy;
}

std::string hex_colour(const MqliColor& c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(7, '#');
  std::size_t at = 1;
  for (const std::uint8_t v : {c.r, c.g, c.b}) {
    out[at++] = kDigits[v >> 4];
    out[at++] = kDigits[v & 15];
  }
  return out;
}

std::string_view blend_name(mqli::BlendMode mode) {
  static constexpr std::array<std::string_view, 14> kNames = {
      "",         "multiply",    "screen",     "overlay",   "soft-light",
      "darken",   "lighten",     "difference", "color-dodge", "color-burn",
      "hue",      "saturation",  "color",      "luminosity"};
  const auto i = static_cast<std::size_t>(mode);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

// Letters and numbers outside ASCII, told from the punctuation and symbol
// blocks (io has no Unicode tables; these blocks hold what names carry).
bool is_wide_letter_or_number(char32_t c) {
  if (c < 0xAA) return false;
  if (c <= 0xBF) {
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA ||
           (c >= 0xBC && c <= 0xBE);
  }
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) {
    return (c >= 0x2070 && c <= 0x209F) || (c >= 0x2150 && c <= 0x218F) ||
           (c >= 0x2460 && c <= 0x249B);
  }
  if (c >= 0x3000 && c <= 0x303F) return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029);
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates, private use
  if (c >= 0xFE00 && c <= 0xFE6F) return false;
  if (c >= 0xFF00 && c <= 0xFF65) {
    return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A);
  }
  if (c == 0xFFFD || (c >= 0x1F000 && c <= 0x1FAFF)) return false;
  return true;
}

bool is_name_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
  }
  return is_wide_letter_or_number(c);
}

bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_wide_letter_or_number(c);
}

std::string id_from_name(std::string_view name) {
  const std::string_view trimmed = mqli::util::trim_white_space(name);
  std::string id;
  bool first_letter = false;
  bool first = true;
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::size_t at = i;
    const char32_t c = base::decode_utf8(trimmed, i);
    if (first) first_letter = is_letter(c);
    first = false;
    if (is_name_char(c)) {
      id.append(trimmed.substr(at, i - at));
    } else {
      id.push_back('_');
    }
  }
  if (id.empty() || !first_letter) id.insert(id.begin(), '_');
  return id;
}

std::vector<MqliContour> rect_contours(double w, double h) {
  MqliContour c;
  c.closed = true;
  for (auto p : std::array<mqli::Point, 4>{{{0, 0}, {w, 0}, {w, h}, {0, h}}}) {
    mqli::MqliPathNode n;
    n.anchor = p;
    c.nodes.push_back(n);
  }
  return {c};
}


}  // namespace

// ---------------------------------------------------------------- text forms

std::vector<std::size_t> utf16_offsets(std::string_view s) {
  std::vector<std::size_t> offsets;
  offsets.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = base::decode_utf8(s, i);
    offsets.push_back(at);
    if (c >= 0x10000) offsets.push_back(at);
  }
  offsets.push_back(s.size());
  return offsets;
}


std::string format_number(double v) {
  if (!std::isfinite(v)) return "0";
  double r = std::round(v * 1000.0) / 1000.0;
  if (!std::isfinite(r)) r = v;  // beyond the range where thousandths exist
  if (r == 0) r = 0;             // no negative zero
  std::array<char, 400> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), r, std::chars_format::fixed, 3);
  if (ec != std::errc{}) return "0";
  std::string s(buf.data(), end);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string format_point(double x, double y) { return format_number(x) + " " + format_number(y); }

std::string format_matrix(const mqli::Matrix& m) {
  return "matrix(" + format_number(m.a) + " " + format_number(m.b) + " " + format_number(m.c) +
         " " + format_number(m.d) + " " + format_number(m.e) + " " + format_number(m.f) + ")";
}

std::string path_data(const std::vector<MqliContour>& contours) {
  std::string d;
  const auto command = [&d](char letter) {
    if (!d.empty()) d.push_back(' ');
    d.push_back(letter);
  };
  const auto point = [&d](const mqli::Point& p) {
    d += format_number(p.x);
    d.push_back(' ');
    d += format_number(p.y);
  };
  const auto segment = [&](const mqli::MqliPathNode& from, const mqli::MqliPathNode& to) {
    if (from.out_handle || to.in_handle) {
      command('C');
      point(from.out_handle.value_or(from.anchor));
      d.push_back(' ');
      point(to.in_handle.value_or(to.anchor));
      d.push_back(' ');
      point(to.anchor);
    } else {
      command('L');
      point(to.anchor);
    }
  };
  for (const auto& contour : contours) {
    const auto& nodes = contour.nodes;
    if (nodes.empty()) continue;
    command('M');
    point(nodes.front().anchor);
    for (std::size_t i = 1; i < nodes.size(); ++i) segment(nodes[i - 1], nodes[i]);
    if (contour.closed && nodes.size() > 1) {
      if (nodes.back().out_handle || nodes.front().in_handle) segment(nodes.back(), nodes.front());
      command('Z');
    }
  }
  return d;
}

namespace {

void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += attribute ? "&#13;" : "\r"; break;
      default:
        if (c >= 0x20) out.push_back(ch);
    }
  }
}

}  // namespace

std::string escape_text(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, attribute);
  return out;
}

// ---------------------------------------------------------------- markup

SvgWriter::SvgWriter(const MqliDocument& document, SvgExportOptions options,
                     SvgExportServices& services)
    : document_(document), services_(services), options_(options) {
  const std::size_t n = document.objects.size();
  by_id_.reserve(n);
  used_ids_.reserve(n);
  first_of_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    first_of_[i] = by_id_.try_emplace(document.objects[i].id, i).first->second;
  }
  // Children by their parent's first position, in list order, in one array.
  std::vector<std::size_t>& parent_at = parent_at_;
  parent_at.assign(n, n);
  child_start_.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& parent = document.objects[i].parent;
    if (!parent) continue;
    const auto it = by_id_.find(*parent);
    if (it == by_id_.end()) continue;
    parent_at[i] = it->second;
    ++child_start_[it->second + 1];
  }
  for (std::size_t i = 0; i < n; ++i) child_start_[i + 1] += child_start_[i];
  child_list_.resize(child_start_[n]);
  std::vector<std::size_t> fill(child_start_.begin(), child_start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (parent_at[i] < n) child_list_[fill[parent_at[i]]++] = i;
  }
  written_.assign(n, false);
  // About what one plain object takes; saves copying a long text while it grows.
  out_.reserve(256 + n * 128);
}

void SvgWriter::close_pending() {
  if (!start_tag_open_ && !empty_pending_) return;
  out_ += empty_pending_ ? "/>" : ">";
  start_tag_open_ = false;
  empty_pending_ = false;
}

void SvgWriter::begin_tag(std::string_view name) {
  close_pending();
  if (!open_.empty()) {
    if (indent_) {
      open_.back().has_element_child = true;
      out_.push_back('\n');
      out_.append(open_.size(), ' ');
    } else {
      open_.back().has_text = true;
    }
  } else if (indent_ && wrote_element_) {
    out_.push_back('\n');
  }
  out_.push_back('<');
  out_ += name;
  start_tag_open_ = true;
  wrote_element_ = true;
}

void SvgWriter::start_element(std::string_view name) {
  begin_tag(name);
  open_.push_back(Open{std::string(name)});
}

void SvgWriter::start_empty_element(std::string_view name) {
  begin_tag(name);
  empty_pending_ = true;
}

void SvgWriter::add_attribute(std::string_view name, std::string_view value) {
  out_.push_back(' ');
  out_ += name;
  out_ += "=\"";
  escape_into(out_, value, true);
  out_.push_back('"');
}

void SvgWriter::add_text(std::string_view content) {
  close_pending();
  if (!open_.empty()) open_.back().has_text = true;
  escape_into(out_, content, false);
}

void SvgWriter::end_element() {
  if (empty_pending_) {
    out_ += "/>";
    empty_pending_ = false;
    start_tag_open_ = false;
  }
  if (open_.empty()) return;
  const Open top = std::move(open_.back());
  open_.pop_back();
  if (start_tag_open_) {
    out_ += "/>";
    start_tag_open_ = false;
    return;
  }
  if (indent_ && top.has_element_child && !top.has_text) {
    out_.push_back('\n');
    out_.append(open_.size(), ' ');
  }
  out_ += "</";
  out_ += top.name;
  out_.push_back('>');
}

std::string SvgWriter::unique_id(std::string_view prefix) {
  for (;;) {
    std::string id = std::string(prefix) + std::to_string(id_counter_++);
    if (used_ids_.insert(id).second) return id;
  }
}

// ---------------------------------------------------------------- lookup

std::span<const std::size_t> SvgWriter::children_of(std::size_t position) const {
  const std::size_t first = first_of_[position];
  return std::span(child_list_).subspan(child_start_[first],
                                        child_start_[first + 1] - child_start_[first]);
}

// ---------------------------------------------------------------- objects

void SvgWriter::write_common_attributes(const MqliObject& object) {
  if (!object.name.empty()) {
    const std::string base = id_from_name(object.name);
    std::string id = base;
    // A name seen before is taken already: straight to its suffixes.
    auto seen = next_suffix_.find(base);
    if (seen != next_suffix_.end() || !used_ids_.insert(id).second) {
      // Ids are never given back, so every suffix below the last one taken
      // for this name is still taken: the search goes on from there.
      if (seen == next_suffix_.end()) seen = next_suffix_.emplace(base, 2).first;
      std::uint64_t& n = seen->second;
      do {
        id = base;
        id += '_';
        id += std::to_string(n++);
      } while (!used_ids_.insert(id).second);
    }
    add_attribute("id", id);
    add_attribute("data-name", object.name);
  }
  if (object.opacity < 1) add_attribute("opacity", format_number(object.opacity));
  if (object.blend_mode != mqli::BlendMode::Normal) {
    const std::string_view name = blend_name(object.blend_mode);
    if (!name.empty()) add_attribute("style", "mix-blend-mode:" + std::string(name));
  }
  if (pending_layout_ == &object && object.kind != MqliObjectKind::Frame) {
    write_layout_attributes(object);
    pending_layout_ = nullptr;
  }
}

void SvgWriter::write_object(const Uuid& id) {
  const auto it = by_id_.find(id);
  if (it != by_id_.end()) write_object_at(it->second);
}

void SvgWriter::write_object_at(std::size_t position) {
  // Nesting deeper than this is a hostile file; the rest is left out so the
  // call stack stays bounded.
  constexpr std::size_t kMaxDepth = 256;
  if (open_.size() > kMaxDepth) return;
  // Objects sharing an id share children too: each is written once at most,
  // so no file can make the output grow past its object count.
  if (written_[position]) return;
  written_[position] = true;
  const MqliObject* object = &document_.objects[position];
  if (!object->visible) return;
  // A child of an auto layout says how it sits there.
  pending_layout_ = nullptr;
  if (parent_at_[position] < document_.objects.size()) {
    const MqliObject& p = document_.objects[parent_at_[position]];
    if (p.kind == MqliObjectKind::Frame && p.auto_layout) pending_layout_ = object;
  }
  switch (object->kind) {
    case MqliObjectKind::Layer:
    case MqliObjectKind::Group: write_group(*object, position); break;
    case MqliObjectKind::Path:
    case MqliObjectKind::Text: write_plain_or_layers(*object); break;
    case MqliObjectKind::Image: write_image(*object); break;
    case MqliObjectKind::Frame: write_frame(*object, position); break;
  }
}

void SvgWriter::write_plain_or_layers(const MqliObject& object) {
  if (is_plain(object)) {
    write_plain(object);
  } else {
    write_paint_layers(object);
  }
}

void SvgWriter::write_plain(const MqliObject& object) {
  if (object.kind == MqliObjectKind::Text) {
    write_text(object);
  } else {
    write_path_object(object);
  }
}

void SvgWriter::write_path_object(const MqliObject& object) {
  const auto& contours = object.path.contours;
  if (std::none_of(contours.begin(), contours.end(),
                   [](const MqliContour& c) { return !c.nodes.empty(); })) {
    return;
  }
  // Bounds are measured only when a gradient is placed against them.
  std::optional<Rect> box;
  const auto bounds = [&]() -> const Rect& {
    if (!box) box = import::doc::path_bounds(object.path);
    return *box;
  };
  std::string fill_ref;
  std::string stroke_ref;
  if (paint_visible(*object.fill) && object.fill->kind != PaintKind::Solid) {
    fill_ref = write_gradient(*object.fill, bounds());
  }
  if (stroke_visible(*object.stroke) && object.stroke->paint.kind != PaintKind::Solid) {
    stroke_ref = write_gradient(object.stroke->paint, bounds());
  }
  start_empty_element("path");
  write_common_attributes(object);
  add_attribute("d", path_data(contours));
  if (object.path.even_odd) add_attribute("fill-rule", "evenodd");
  write_fill_and_stroke(object, fill_ref, stroke_ref);
}

void SvgWriter::collect_outlines(std::size_t position, std::vector<MqliContour>& out) {
  // Walks the subtree with an explicit stack, in list order.
  std::vector<std::size_t> stack{position};
  std::size_t budget = document_.objects.size() + 1;
  while (!stack.empty() && budget-- > 0) {
    const std::size_t at = stack.back();
    const MqliObject& o = document_.objects[at];
    stack.pop_back();
    switch (o.kind) {
      case MqliObjectKind::Path:
      case MqliObjectKind::Frame:
        out.insert(out.end(), o.path.contours.begin(), o.path.contours.end());
        break;
      case MqliObjectKind::Text:
        if (auto groups = services_.text_outlines(o)) {
          for (auto& g : *groups) {
            const MqliPath mapped = import::geom::transform_path(g.path, o.transform);
            out.insert(out.end(), mapped.contours.begin(), mapped.contours.end());
          }
        }
        break;
      case MqliObjectKind::Image: {
        const auto size = o.image ? mqli::util::png_size_from_base64(*o.image) : std::nullopt;
        MqliPath r;
        r.contours = rect_contours(size ? size->width : 0, size ? size->height : 0);
        r = import::geom::transform_path(r, o.transform);
        out.insert(out.end(), r.contours.begin(), r.contours.end());
        break;
      }
      case MqliObjectKind::Layer:
      case MqliObjectKind::Group: break;
    }
    const auto kids = children_of(at);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

void SvgWriter::write_group(const MqliObject& object, std::size_t position) {
  const auto kids = children_of(position);
  std::string clip_id;
  std::string mask_id;
  std::size_t skip_first = 0;
  if (object.clip && !kids.empty()) {
    const MqliObject& shape = document_.objects[kids.front()];
    start_element("defs");
    clip_id = unique_id("clip");
    start_element("clipPath");
    add_attribute("id", clip_id);
    start_empty_element("path");
    if (shape.kind == MqliObjectKind::Path) {
      add_attribute("d", path_data(shape.path.contours));
      if (shape.path.even_odd) add_attribute("clip-rule", "evenodd");
    } else {
      std::vector<MqliContour> outlines;
      collect_outlines(kids.front(), outlines);
      add_attribute("d", path_data(outlines));
      add_attribute("clip-rule", "evenodd");
    }
    end_element();
    end_element();
    skip_first = 1;
  } else if (!object.clip && object.mask && kids.size() >= 2) {
    // The canvas masks by the first child's luminance, inverted or not, and
    // shows nothing outside that child.
    const std::size_t mask_at = kids.front();
    if (!child_index_) child_index_ = import::doc::child_index(document_);
    const Rect b =
        import::doc::object_bounds_at(document_.objects, *child_index_, mask_at, 0, false);
    const std::string x = format_number(b.x - 20);
    const std::string y = format_number(b.y - 20);
    const std::string w = format_number(b.width + 40);
    const std::string h = format_number(b.height + 40);
    start_element("defs");
    std::string invert_id;
    if (object.mask->inverted) {
      invert_id = unique_id("invert");
      start_element("filter");
      add_attribute("id", invert_id);
      start_empty_element("feColorMatrix");
      add_attribute("type", "matrix");
      add_attribute("values", "-1 0 0 0 1  0 -1 0 0 1  0 0 -1 0 1  0 0 0 1 0");
      end_element();
    }
    mask_id = unique_id("mask");
    start_element("mask");
    add_attribute("id", mask_id);
    add_attribute("maskUnits", "userSpaceOnUse");
    add_attribute("x", x);
    add_attribute("y", y);
    add_attribute("width", w);
    add_attribute("height", h);
    start_element("g");
    if (!invert_id.empty()) add_attribute("filter", url_of(invert_id));
    const MqliObject* group_layout = pending_layout_;
    write_object_at(mask_at);
    pending_layout_ = group_layout;
    end_element();
    end_element();
    end_element();
    skip_first = 1;
  }
  start_element("g");
  write_common_attributes(object);
  if (object.kind == MqliObjectKind::Layer) {
    add_attribute("inkscape:groupmode", "layer");
    add_attribute("inkscape:label", object.name);
  }
  if (!clip_id.empty()) add_attribute("clip-path", url_of(clip_id));
  if (!mask_id.empty()) add_attribute("mask", url_of(mask_id));
  for (std::size_t i = skip_first; i < kids.size(); ++i) write_object_at(kids[i]);
  end_element();
}

void SvgWriter::write_layout_attributes(const MqliObject& object) {
  const mqli::MqliLayout& l = object.layout;
  const auto sizing = [](mqli::Sizing s) {
    return s == mqli::Sizing::Hug ? "hug" : s == mqli::Sizing::Fill ? "fill" : "fixed";
  };
  const auto pin = [](mqli::Constraint c, bool vertical) {
    switch (c) {
      case mqli::Constraint::Start: return vertical ? "top" : "left";
      case mqli::Constraint::End: return vertical ? "bottom" : "right";
      case mqli::Constraint::Both: return vertical ? "top-bottom" : "left-right";
      case mqli::Constraint::Center: return "center";
      case mqli::Constraint::Scale: return "scale";
    }
    return "left";
  };
  add_attribute("data-mql-width", sizing(l.width));
  add_attribute("data-mql-height", sizing(l.height));
  add_attribute("data-mql-pin",
                std::string(pin(l.constraint_h, false)) + " " + pin(l.constraint_v, true));
  if (l.absolute) add_attribute("data-mql-absolute", "true");
  if (l.min_width && *l.min_width > 0) add_attribute("data-mql-min-width", format_number(*l.min_width));
  if (l.max_width && *l.max_width > 0) add_attribute("data-mql-max-width", format_number(*l.max_width));
}

void SvgWriter::write_frame(const MqliObject& object, std::size_t position) {
  start_element("g");
  write_common_attributes(object);
  // The layout model, for our own reader to bring the frame back.
  const auto& al = object.auto_layout;
  if (!al) {
    add_attribute("data-mql-layout", "frame");
  } else {
    const auto align = [](mqli::LayoutAlign a) {
      return a == mqli::LayoutAlign::Center ? "center" : a == mqli::LayoutAlign::End ? "end" : "start";
    };
    const bool row = al->direction == mqli::LayoutDirection::Horizontal;
    add_attribute("data-mql-layout", row ? "row" : "column");
    add_attribute("data-mql-gap", format_number(al->gap));
    // Left, top, right, bottom held; top, right, bottom, left written.
    add_attribute("data-mql-padding", format_number(al->padding[1]) + " " +
                                          format_number(al->padding[2]) + " " +
                                          format_number(al->padding[3]) + " " +
                                          format_number(al->padding[0]));
    add_attribute("data-mql-justify", al->space_between ? "space-between" : align(al->primary));
    add_attribute("data-mql-align", align(al->counter));
    if (row) {
      add_attribute("data-mql-wrap", al->wrap ? "true" : "false");
      if (al->stack_below && *al->stack_below > 0) {
        add_attribute("data-mql-stack-below", format_number(*al->stack_below));
      }
    }
  }
  add_attribute("data-mql-clip", object.clips_content ? "true" : "false");
  if (pending_layout_ == &object) {
    write_layout_attributes(object);
    pending_layout_ = nullptr;
  }
  write_frame_box(object);
  const auto kids = children_of(position);
  const auto& view = object.browser_view;
  const bool picture = view && !view->url.empty() && view->picture && object.shape &&
                       object.shape->placement.is_identity();
  if (!kids.empty() || picture) {
    std::string clip_id;
    if (object.clips_content) {
      start_element("defs");
      clip_id = unique_id("clip");
      start_element("clipPath");
      add_attribute("id", clip_id);
      start_empty_element("path");
      add_attribute("d", path_data(object.path.contours));
      end_element();
      end_element();
    }
    start_element("g");
    add_attribute("data-mql-content", "");
    if (!clip_id.empty()) add_attribute("clip-path", url_of(clip_id));
    if (picture) {
      const auto& box = *object.shape;
      double x = box.x;
      double y = box.y;
      if (box.width < 0) x += box.width;
      if (box.height < 0) y += box.height;
      double pw = 1;
      double ph = 1;
      if (const auto size = mqli::util::png_size_from_base64(*view->picture)) {
        pw = size->width == 0 ? 1 : size->width;
        ph = size->height == 0 ? 1 : size->height;
      }
      MqliObject image;
      image.kind = MqliObjectKind::Image;
      image.image = *view->picture;
      image.transform = {std::abs(box.width) / pw, 0, 0, std::abs(box.height) / ph, x, y};
      write_image(image);
    }
    for (const std::size_t k : kids) write_object_at(k);
    end_element();
  }
  write_frame_paint(object, false);
  end_element();
}

void SvgWriter::write_frame_box(const MqliObject& frame) {
  // The box as a marked rect: filled with the background when one plain
  // paint with one radius draws it, else an unpainted marker before the
  // background's own elements.
  const auto& shape = frame.shape;
  const bool boxed = shape && shape->placement.is_identity() &&
                     std::isfinite(shape->width) && std::isfinite(shape->height);
  MqliObject background = frame;
  background.name.clear();
  background.opacity = 1;
  background.blend_mode = mqli::BlendMode::Normal;
  MqliStroke none;
  none.paint = MqliPaint{};
  *background.stroke = none;
  background.more_strokes.clear();
  const bool one_radius =
      boxed && std::all_of(shape->radii.begin(), shape->radii.end(),
                           [&](double r) { return r == shape->radii[0]; }) &&
      (shape->radii[0] <= 0 || std::all_of(shape->corners.begin(), shape->corners.end(),
                                           [](mqli::CornerKind k) { return k == mqli::CornerKind::Round; }));
  const bool plain = boxed && one_radius && is_plain(background);
  if (!boxed) {
    write_frame_paint(frame, true);
    return;
  }
  const double x = shape->width < 0 ? shape->x + shape->width : shape->x;
  const double y = shape->height < 0 ? shape->y + shape->height : shape->y;
  const Rect box{x, y, std::abs(shape->width), std::abs(shape->height)};
  std::string fill_ref;
  if (plain && paint_visible(*background.fill) && background.fill->kind != PaintKind::Solid) {
    fill_ref = write_gradient(*background.fill, box);
  }
  start_empty_element("rect");
  add_attribute("data-mql-box", "");
  add_attribute("x", format_number(box.x));
  add_attribute("y", format_number(box.y));
  add_attribute("width", format_number(box.width));
  add_attribute("height", format_number(box.height));
  if (one_radius && shape->radii[0] > 0) add_attribute("rx", format_number(shape->radii[0]));
  if (plain) {
    write_fill_and_stroke(background, fill_ref, "");
  } else {
    add_attribute("fill", "none");
    write_frame_paint(frame, true);
  }
}

void SvgWriter::write_frame_paint(const MqliObject& frame, bool before_children) {
  MqliObject copy = frame;
  copy.kind = MqliObjectKind::Path;
  copy.name.clear();
  copy.opacity = 1;
  copy.blend_mode = mqli::BlendMode::Normal;
  copy.component = std::nullopt;
  copy.instance = std::nullopt;
  if (before_children) {
    MqliStroke none;
    none.paint = MqliPaint{};
    *copy.stroke = none;
    copy.more_strokes.clear();
  } else {
    *copy.fill = MqliPaint{};
    copy.more_fills.clear();
  }
  const bool paints = paint_visible(*copy.fill) ||
                      std::any_of(copy.more_fills.begin(), copy.more_fills.end(), paint_visible) ||
                      stroke_visible(*copy.stroke) ||
                      std::any_of(copy.more_strokes.begin(), copy.more_strokes.end(),
                                  stroke_visible);
  if (!paints) return;
  if (is_plain(copy)) {
    write_path_object(copy);
  } else {
    write_paint_layers(copy);
  }
}

void SvgWriter::write_image(const MqliObject& object) {
  if (!object.image) return;
  const auto size = mqli::util::png_size_from_base64(*object.image);
  start_empty_element("image");
  write_common_attributes(object);
  add_attribute("width", std::to_string(size ? size->width : 0));
  add_attribute("height", std::to_string(size ? size->height : 0));
  add_attribute("preserveAspectRatio", "none");
  add_attribute("transform", format_matrix(object.transform));
  // The stored text is copied, but through the escaping like every value.
  add_attribute("xlink:href", "data:image/png;base64," + *object.image);
}

// ---------------------------------------------------------------- paint

void SvgWriter::write_colour(std::string_view name, const MqliColor& colour) {
  add_attribute(name, hex_colour(colour));
  if (colour.a != 255) {
    const std::string opacity =
        name == "stop-color" ? std::string("stop-opacity") : std::string(name) + "-opacity";
    add_attribute(opacity, format_number(colour.a / 255.0));
  }
}

void SvgWriter::write_fill_and_stroke(const MqliObject& object, const std::string& fill_ref,
                                      const std::string& stroke_ref) {
  const MqliPaint& fill = *object.fill;
  if (fill.hidden || fill.kind == PaintKind::None) {
    add_attribute("fill", "none");
  } else if (fill.kind == PaintKind::Solid) {
    if (fill.color.a > 0) {
      write_colour("fill", fill.color);
    } else {
      add_attribute("fill", "none");
    }
  } else if (!fill.stops.empty() && !fill_ref.empty()) {
    add_attribute("fill", fill_ref);
  } else {
    add_attribute("fill", "none");
  }
  const MqliStroke& stroke = *object.stroke;
  if (!stroke_visible(stroke)) return;
  if (stroke.paint.kind == PaintKind::Solid) {
    write_colour("stroke", stroke.paint.color);
  } else {
    add_attribute("stroke", stroke_ref);
  }
  add_attribute("stroke-width", format_number(stroke.width));
  if (stroke.cap == mqli::LineCap::Round) add_attribute("stroke-linecap", "round");
  if (stroke.cap == mqli::LineCap::Square) add_attribute("stroke-linecap", "square");
  if (stroke.join == mqli::LineJoin::Round) {
    add_attribute("stroke-linejoin", "round");
  } else if (stroke.join == mqli::LineJoin::Bevel) {
    add_attribute("stroke-linejoin", "bevel");
  } else if (stroke.miter_limit != 4) {
    add_attribute("stroke-miterlimit", format_number(stroke.miter_limit));
  }
  if (!stroke.dashes.empty()) {
    std::string dashes;
    for (const double d : stroke.dashes) {
      if (!dashes.empty()) dashes.push_back(' ');
      dashes += format_number(d);
    }
    add_attribute("stroke-dasharray", dashes);
  }
}

std::string SvgWriter::write_gradient(const MqliPaint& paint, const Rect& box) {
  const std::string id = unique_id("gradient");
  start_element("defs");
  if (paint.kind == PaintKind::Radial) {
    start_element("radialGradient");
    add_attribute("id", id);
    add_attribute("gradientUnits", "userSpaceOnUse");
    const double cx = box.x + paint.start.x * box.width;
    const double cy = box.y + paint.start.y * box.height;
    const double ex = box.x + paint.end.x * box.width;
    const double ey = box.y + paint.end.y * box.height;
    add_attribute("cx", format_number(cx));
    add_attribute("cy", format_number(cy));
    add_attribute("r", format_number(std::hypot(ex - cx, ey - cy)));
  } else {
    start_element("linearGradient");
    add_attribute("id", id);
    add_attribute("gradientUnits", "objectBoundingBox");
    add_attribute("x1", format_number(paint.start.x));
    add_attribute("y1", format_number(paint.start.y));
    add_attribute("x2", format_number(paint.end.x));
    add_attribute("y2", format_number(paint.end.y));
  }
  for (const auto& stop : paint.stops) {
    start_empty_element("stop");
    add_attribute("offset", format_number(std::clamp(stop.offset, 0.0, 1.0)));
    write_colour("stop-color", stop.color);
  }
  end_element();
  end_element();
  return url_of(id);
}

void SvgWriter::write_paint_layers(const MqliObject& object) {
  start_element("g");
  write_common_attributes(object);
  const bool is_text = object.kind == MqliObjectKind::Text;
  const bool fillable =
      is_text || std::any_of(object.path.contours.begin(), object.path.contours.end(),
                             [](const MqliContour& c) { return c.closed || c.nodes.size() >= 3; });
  if (fillable) {
    std::vector<const MqliPaint*> fills{&*object.fill};
    for (const auto& f : object.more_fills) fills.push_back(&f);
    for (const MqliPaint* f : fills) {
      if (!paint_visible(*f)) continue;
      MqliObject copy = single_paint_copy(object, f->blend_mode, f->opacity);
      *copy.fill = *f;
      copy.fill->opacity = 1;
      copy.fill->blend_mode = mqli::BlendMode::Normal;
      write_plain(copy);
    }
  }
  std::vector<const MqliStroke*> strokes{&*object.stroke};
  for (const auto& s : object.more_strokes) strokes.push_back(&s);
  for (const MqliStroke* s : strokes) {
    if (!stroke_visible(*s)) continue;
    MqliObject copy = single_paint_copy(object, s->paint.blend_mode, s->paint.opacity);
    MqliStroke flat = *s;
    flat.paint.opacity = 1;
    flat.paint.blend_mode = mqli::BlendMode::Normal;
    std::optional<MqliPath> outline;
    if (!stroke_plain(*s)) {
      if (is_text) {
        if (auto groups = services_.text_outlines(object)) {
          MqliPath glyphs;
          for (const auto& g : *groups) {
            const MqliPath mapped = import::geom::transform_path(g.path, object.transform);
            glyphs.contours.insert(glyphs.contours.end(), mapped.contours.begin(),
                                   mapped.contours.end());
          }
          outline = services_.outline_stroke(glyphs, flat);
        }
      } else {
        outline = services_.outline_stroke(object.path, flat);
      }
    }
    if (outline) {
      copy.kind = MqliObjectKind::Path;
      copy.transform = {};
      copy.path = std::move(*outline);
      *copy.fill = flat.paint;
      write_path_object(copy);
    } else {
      flat.width_points.clear();
      flat.align = mqli::StrokeAlign::Center;
      flat.start_arrow = mqli::ArrowKind::None;
      flat.end_arrow = mqli::ArrowKind::None;
      flat.align_dashes = false;
      *copy.stroke = flat;
      write_plain(copy);
    }
  }
  end_element();
}

// ---------------------------------------------------------------- text

void SvgWriter::write_text(const MqliObject& object) {
  if (object.text->string.empty()) return;
  std::optional<std::vector<SvgGlyphGroup>> groups;
  if (options_.outline_text) groups = services_.text_outlines(object);
  Rect box;
  if (groups) {
    MqliPath all;
    for (const auto& g : *groups) {
      all.contours.insert(all.contours.end(), g.path.contours.begin(), g.path.contours.end());
    }
    box = import::doc::path_bounds(all);
  } else {
    const auto b = import::text::estimate_box(*object.text);
    box = {b.x, b.y, b.width, b.height};
  }
  std::string fill_ref;
  std::string stroke_ref;
  if (paint_visible(*object.fill) && object.fill->kind != PaintKind::Solid) {
    fill_ref = write_gradient(*object.fill, box);
  }
  if (stroke_visible(*object.stroke) && object.stroke->paint.kind != PaintKind::Solid) {
    stroke_ref = write_gradient(object.stroke->paint, box);
  }
  if (groups) {
    write_text_outlines(object, *groups, fill_ref, stroke_ref);
  } else if (object.text->onPath) {
    write_text_on_path(object, fill_ref, stroke_ref);
  } else {
    write_text_element(object, fill_ref, stroke_ref);
  }
}

void SvgWriter::write_text_outlines(const MqliObject& object,
                                    const std::vector<SvgGlyphGroup>& groups,
                                    const std::string& fill_ref, const std::string& stroke_ref) {
  if (groups.empty()) return;
  if (groups.size() == 1) {
    start_empty_element("path");
    write_common_attributes(object);
    add_attribute("transform", format_matrix(object.transform));
    add_attribute("d", path_data(groups.front().path.contours));
    if (groups.front().path.even_odd) add_attribute("fill-rule", "evenodd");
    write_fill_and_stroke(object, fill_ref, stroke_ref);
    return;
  }
  start_element("g");
  write_common_attributes(object);
  add_attribute("transform", format_matrix(object.transform));
  write_fill_and_stroke(object, fill_ref, stroke_ref);
  for (const auto& g : groups) {
    start_empty_element("path");
    add_attribute("d", path_data(g.path.contours));
    if (g.path.even_odd) add_attribute("fill-rule", "evenodd");
    if (g.fill) write_colour("fill", *g.fill);
  }
  end_element();
}

void SvgWriter::write_font_attributes(const mqli::MqliCharStyle& style,
                                      const mqli::MqliCharStyle* parent) {
  using mqli::LetterCase;
  const auto italic_of = [](const mqli::MqliCharStyle& s) {
    std::string lower = s.style;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  };
  const auto transformed = [](LetterCase c) {
    return c == LetterCase::AllCaps || c == LetterCase::Lower || c == LetterCase::Title;
  };
  std::string declarations;
  const auto declare = [&](std::string_view text) {
    if (!declarations.empty()) declarations.push_back(';');
    declarations += text;
  };
  const auto features_text = [](const mqli::MqliCharStyle& s) {
    std::string out;
    for (const auto& [tag, value] : s.features) {
      if (!out.empty()) out += ", ";
      out += "'" + tag + "' " + std::to_string(value);
    }
    return out;
  };
  const bool italic = italic_of(style);
  const int weight = services_.font_weight(style);
  if (!parent || parent->family != style.family) add_attribute("font-family", style.family);
  if (!parent || parent->size != style.size) add_attribute("font-size", format_number(style.size));
  if (parent ? services_.font_weight(*parent) != weight : weight != 400) {
    add_attribute("font-weight", std::to_string(weight));
  }
  if (parent ? italic_of(*parent) != italic : italic) {
    add_attribute("font-style", italic ? "italic" : "normal");
  }
  if (parent ? parent->trackingEm != style.trackingEm : style.trackingEm != 0) {
    add_attribute("letter-spacing", format_number(style.trackingEm / 1000) + "em");
  }
  if (!parent) {
    if (style.case_ == LetterCase::SmallCaps) add_attribute("font-variant", "small-caps");
  } else if (style.case_ == LetterCase::SmallCaps && parent->case_ != LetterCase::SmallCaps) {
    add_attribute("font-variant", "small-caps");
  } else if (style.case_ != LetterCase::SmallCaps && parent->case_ == LetterCase::SmallCaps) {
    add_attribute("font-variant", "normal");
  }
  const bool decorated = style.underline || style.strikethrough;
  if (parent ? (parent->underline != style.underline || parent->strikethrough != style.strikethrough)
             : decorated) {
    std::string deco = style.underline ? "underline" : "";
    if (style.strikethrough) deco += deco.empty() ? "line-through" : " line-through";
    add_attribute("text-decoration", deco.empty() ? "none" : deco);
  }
  if (parent && style.fill && parent->fill != style.fill) write_colour("fill", *style.fill);
  if (transformed(style.case_) && (!parent || parent->case_ != style.case_)) {
    declare(style.case_ == LetterCase::AllCaps ? "text-transform:uppercase"
            : style.case_ == LetterCase::Lower ? "text-transform:lowercase"
                                               : "text-transform:capitalize");
  } else if (parent && !transformed(style.case_) && transformed(parent->case_)) {
    declare("text-transform:none");
  }
  if (parent ? parent->features != style.features : !style.features.empty()) {
    const std::string f = features_text(style);
    declare("font-feature-settings:" + (f.empty() ? std::string("normal") : f));
  }
  if (!declarations.empty()) add_attribute("style", declarations);
}

std::vector<std::int32_t> SvgWriter::run_table(const mqli::MqliText& text, std::int32_t units) {
  // The run styling each unit; earlier runs win where runs overlap.
  std::vector<std::int32_t> run_at(static_cast<std::size_t>(units) + 1, -1);
  std::vector<std::int32_t> order(text.runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return text.runs[a].start < text.runs[b].start;
  });
  std::int32_t filled = 0;
  for (const std::int32_t i : order) {
    const auto& r = text.runs[i];
    const std::int32_t lo = std::clamp(std::max(r.start, filled), 0, units);
    const auto hi = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{r.start} + std::max(r.length, 0), lo, units));
    for (std::int32_t u = lo; u < hi; ++u) run_at[static_cast<std::size_t>(u)] = i;
    filled = std::max(filled, hi);
  }
  return run_at;
}

void SvgWriter::write_line_runs(const mqli::MqliText& text, const std::vector<std::size_t>& offsets,
                                const std::vector<std::int32_t>& run_at,
                                std::span<const std::int32_t> units, double sx, double sy) {
  // A unit's character, or nothing for the first half of a surrogate pair,
  // a line feed and a soft hyphen.
  auto character = [&](std::int32_t u) -> std::string_view {
    if (u == kInsertedHyphen) return "-";
    const std::size_t b = offsets[u];
    if (offsets[u + 1] == b) return {};
    const std::string_view ch(text.string.data() + b, offsets[u + 1] - b);
    return ch == "\n" || ch == "\u00AD" ? std::string_view() : ch;
  };
  // The pair's position is that of its first unit.
  auto source = [&](std::int32_t u) { return (u > 0 && offsets[u - 1] == offsets[u]) ? u - 1 : u; };
  // Manual kerning as one dx per written character; the first and the
  // inserted hyphen get none.
  if (!text.kerns.empty()) {
    std::string dx;
    bool any = false;
    bool first = true;
    for (const std::int32_t u : units) {
      if (character(u).empty()) continue;
      double value = 0;
      if (!first && u != kInsertedHyphen) {
        const std::int32_t at = source(u);
        const auto k = text.kerns.find(at);
        if (k != text.kerns.end()) {
          const std::int32_t r = run_at[static_cast<std::size_t>(at)];
          const double size = r < 0 ? text.character.size : text.runs[r].style.size;
          value = k->second / 1000 * size / sx;
        }
      }
      first = false;
      any = any || value != 0;
      if (!dx.empty()) dx.push_back(' ');
      dx += format_number(value);
    }
    if (any) add_attribute("dx", dx);
  }
  // Text content stays on the line: no indentation inside it, up to the
  // caller's end of the element.
  set_indent(false);
  // The inserted hyphen takes the style of the segment it ends.
  auto run_of = [&](std::size_t i) {
    const std::int32_t u = units[i];
    if (u != kInsertedHyphen) return run_at[static_cast<std::size_t>(u)];
    return i == 0 || units[i - 1] == kInsertedHyphen ? -1 : run_at[static_cast<std::size_t>(units[i - 1])];
  };
  const double base_shift = text.character.baselineShift;
  std::size_t at = 0;
  while (at < units.size()) {
    const std::int32_t run = run_of(at);
    std::size_t next = at + 1;
    while (next < units.size() && run_of(next) == run) ++next;
    std::string piece;
    for (std::size_t i = at; i < next; ++i) piece += character(units[i]);
    const mqli::MqliCharStyle* style = run < 0 ? nullptr : &text.runs[run].style;
    if (style != nullptr && !(*style == text.character)) {
      start_element("tspan");
      write_font_attributes(*style, &text.character);
      if (style->baselineShift != base_shift) {
        add_attribute("baseline-shift", format_number((style->baselineShift - base_shift) / sy));
      }
      add_text(piece);
      end_element();
    } else {
      add_text(piece);
    }
    at = next;
  }
}

void SvgWriter::write_text_on_path(const MqliObject& object, const std::string& fill_ref,
                                   const std::string& stroke_ref) {
  const mqli::MqliText& text = *object.text;
  const mqli::MqliPath path = text.onPath->flipped ? import::geom::reverse_path(text.onPath->path)
                                                   : text.onPath->path;
  const std::string id = unique_id("textPath");
  start_element("defs");
  start_empty_element("path");
  add_attribute("id", id);
  add_attribute("d", path_data(path.contours));
  end_element();
  start_element("text");
  write_common_attributes(object);
  add_attribute("transform", format_matrix(object.transform));
  write_font_attributes(text.character, nullptr);
  write_fill_and_stroke(object, fill_ref, stroke_ref);
  start_element("textPath");
  add_attribute("href", "#" + id);
  const double start = text.onPath->flipped ? 1 - text.onPath->start : text.onPath->start;
  add_attribute("startOffset",
                format_number((std::isfinite(start) ? std::clamp(start, 0.0, 1.0) : 0) * 100) + "%");
  // The lines' units one after another, untrimmed, with their runs and
  // kerning.
  const auto offsets = utf16_offsets(text.string);
  const auto count = static_cast<std::int32_t>(offsets.size() - 1);
  const std::vector<std::int32_t> run_at = run_table(text, count);
  const auto b = import::text::estimate_box(text);
  std::vector<std::int32_t> units;
  if (auto lines = services_.layout_text(object, Rect{b.x, b.y, b.width, b.height})) {
    for (const SvgTextLine& line : *lines) {
      if (line.hidden) continue;
      const std::int32_t from = std::clamp(line.start, 0, count);
      const auto to = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(std::int64_t{line.start} + std::max(line.count, 0), from, count));
      for (std::int32_t u = from; u < to; ++u) units.push_back(u);
      if (line.hyphen) units.push_back(kInsertedHyphen);
    }
  } else {
    for (std::int32_t u = 0; u < count; ++u) units.push_back(u);
  }
  write_line_runs(text, offsets, run_at, units, 1, 1);
  end_element();
  set_indent(true);
  end_element();
}

void SvgWriter::write_text_element(const MqliObject& object, const std::string& fill_ref,
                                   const std::string& stroke_ref) {
  const mqli::MqliText& text = *object.text;
  const double sx = text.horizontalScale / 100.0 == 0 ? 1 : text.horizontalScale / 100.0;
  const double sy = text.verticalScale / 100.0 == 0 ? 1 : text.verticalScale / 100.0;
  const auto offsets = utf16_offsets(text.string);
  const auto units = static_cast<std::int32_t>(offsets.size() - 1);
  const auto b = import::text::estimate_box(text);
  std::optional<std::vector<SvgTextLine>> lines =
      services_.layout_text(object, Rect{b.x, b.y, b.width, b.height});
  if (!lines) {
    lines.emplace();
    const double height = text.paragraph.leading.value_or(1.2 * text.character.size);
    std::int32_t start = 0;
    std::int32_t paragraph = 0;
    for (std::int32_t i = 0; i <= units; ++i) {
      if (i == units || text.string[offsets[i]] == '\n') {
        SvgTextLine line;
        line.baseline = paragraph * height;
        line.right = text.area ? text.area->width : 0;
        line.start = start;
        line.count = i - start;
        line.paragraph = paragraph++;
        lines->push_back(line);
        start = i + 1;
      }
    }
  }
  const std::vector<std::int32_t> run_at = run_table(text, units);
  const bool area = text.area.has_value();
  start_element("text");
  write_common_attributes(object);
  add_attribute("xml:space", "preserve");
  mqli::Matrix m = object.transform;
  m.a *= sx;
  m.b *= sx;
  m.c *= sy;
  m.d *= sy;
  add_attribute("transform", format_matrix(m));
  write_font_attributes(text.character, nullptr);
  if (text.kerningOff) add_attribute("font-kerning", "none");
  using mqli::TextAlign;
  if (!area && text.paragraph.alignment == TextAlign::Center) add_attribute("text-anchor", "middle");
  if (!area && text.paragraph.alignment == TextAlign::Right) add_attribute("text-anchor", "end");
  write_fill_and_stroke(object, fill_ref, stroke_ref);
  set_indent(true);
  for (const SvgTextLine& line : *lines) {
    if (line.hidden) continue;
    const auto para = text.paragraphs.find(line.paragraph);
    const TextAlign align =
        para != text.paragraphs.end() ? para->second.alignment : text.paragraph.alignment;
    // The line's units without line feeds and soft hyphens.
    const std::int32_t from = std::clamp(line.start, 0, units);
    const auto to = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{line.start} + std::max(line.count, 0), from, units));
    std::int32_t end = to;
    if (area && !line.last_in_paragraph) {
      while (end > from && text.string[offsets[end - 1]] == ' ') --end;
    }
    double x = 0;
    bool justified = false;
    start_element("tspan");
    if (area) {
      switch (align) {
        case TextAlign::Center:
          add_attribute("text-anchor", "middle");
          x = (line.left + line.right) / 2;
          break;
        case TextAlign::Right:
          add_attribute("text-anchor", "end");
          x = line.right;
          break;
        case TextAlign::Justify:
        case TextAlign::JustifyCenter:
        case TextAlign::JustifyRight:
          x = line.left;
          justified = !line.last_in_paragraph;
          break;
        case TextAlign::JustifyAll:
          x = line.left;
          justified = true;
          break;
        case TextAlign::Left: x = line.left; break;
      }
    } else if (align != text.paragraph.alignment) {
      add_attribute("text-anchor", align == TextAlign::Right    ? "end"
                                   : align == TextAlign::Center ? "middle"
                                                                : "start");
    }
    add_attribute("x", format_number(x / sx));
    add_attribute("y", format_number(line.baseline / sy));
    if (justified && line.left < line.right) {
      add_attribute("textLength", format_number((line.right - line.left) / sx));
      add_attribute("lengthAdjust", "spacing");
    }
    const double base_shift = text.character.baselineShift;
    if (base_shift != 0) add_attribute("baseline-shift", format_number(base_shift / sy));
    std::vector<std::int32_t> line_units;
    for (std::int32_t u = from; u < end; ++u) line_units.push_back(u);
    if (line.hyphen) line_units.push_back(kInsertedHyphen);
    write_line_runs(text, offsets, run_at, line_units, sx, sy);
    end_element();
    set_indent(true);
  }
  end_element();
}

// ---------------------------------------------------------------- documents

std::string write_whole(const MqliDocument& document, SvgExportOptions options,
                        SvgExportServices& services) {
  SvgWriter writer(document, options, services);
  writer.write_raw(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  const std::string w = format_number(document.width);
  const std::string h = format_number(document.height);
  writer.start_element("svg");
  writer.add_attribute("xmlns", kSvgNs);
  writer.add_attribute("xmlns:xlink", kXlinkNs);
  writer.add_attribute("xmlns:inkscape", kInkscapeNs);
  writer.add_attribute("version", "1.1");
  writer.add_attribute("width", w);
  writer.add_attribute("height", h);
  writer.add_attribute("viewBox", "0 0 " + w + " " + h);
  if (options.background && document.background.a != 0) {
    writer.start_empty_element("rect");
    writer.add_attribute("width", w);
    writer.add_attribute("height", h);
    writer.write_colour("fill", document.background);
  }
  for (const Uuid& id : import::doc::page_root_ids(document)) writer.write_object(id);
  writer.end_element();
  writer.write_raw("\n");
  return writer.take();
}

std::expected<std::string, std::string> write_document(const MqliDocument& document,
                                                       SvgExportOptions options,
                                                       SvgExportServices& services) {
  namespace doc = import::doc;
  if (document.artboards.empty() && document.artboards_listed) {
    const std::vector<Uuid> top = doc::exportable_top_ids(document);
    std::unordered_map<Uuid, std::size_t, mqli::util::UuidHash> index;
    index.reserve(document.objects.size());
    for (std::size_t i = 0; i < document.objects.size(); ++i) {
      index.try_emplace(document.objects[i].id, i);
    }
    bool any_frame = false;
    for (const Uuid& id : top) {
      const auto it = index.find(id);
      if (it == index.end() || document.objects[it->second].kind != MqliObjectKind::Frame) continue;
      any_frame = true;
      if (document.objects[it->second].exported) {
        return write_whole(doc::cut_to_frame(document, id), options, services);
      }
    }
    if (any_frame) return std::unexpected(std::string(kNoFrameExported));
    if (top.empty()) return std::unexpected(std::string(kNothingToExport));
    return write_whole(doc::cut_to_objects(document, top), options, services);
  }
  if (!document.artboards.empty()) {
    const auto boards = doc::artboards_of_page(document, doc::current_page_id(document));
    for (std::size_t i = 0; i < boards.size(); ++i) {
      if (boards[i].exported) return write_whole(doc::cut_to_artboard(document, i), options, services);
    }
    return std::unexpected(std::string(kNoArtboardExported));
  }
  return write_whole(document, options, services);
}

}  // namespace io::svg::exporting
