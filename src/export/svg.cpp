#include "export/svg.hpp"

#include <pango/pango.h>

#include <algorithm>

#include "geom/path.hpp"
#include "geom/stroke/outline.hpp"
#include "io/import/geom.hpp"
#include "io/import/text.hpp"
#include "text/format.hpp"
#include "text/layout.hpp"

namespace exporter {

namespace {

namespace mqli = io::mqli;
namespace svgx = io::svg::exporting;
namespace fmt = text::format;

// Fine enough that the outline's flattening stays under a screen pixel at
// any zoom a file is likely to be viewed at.
constexpr double kOutlineTolerance = 0.01;

model::Rgba rgba(const mqli::MqliColor& c) {
  return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
          static_cast<float>(c.b) / 255.0f, static_cast<float>(c.a) / 255.0f};
}

std::uint8_t byte_of(float v) {
  const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(scaled);
}

fmt::RunFormat run_format(const mqli::MqliCharStyle& s) {
  fmt::RunFormat f;
  f.family = s.family;
  f.style = s.style;
  f.size = s.size;
  f.tracking = s.trackingEm;
  f.baseline_shift = s.baselineShift;
  f.text_case = static_cast<fmt::TextCase>(s.case_);
  f.underline = s.underline;
  f.strikethrough = s.strikethrough;
  for (const auto& [tag, value] : s.features) f.features.emplace(tag, value != 0);
  if (s.fill) f.fill = rgba(*s.fill);
  return f;
}

fmt::ParagraphFormat paragraph_format(const mqli::MqliParaStyle& p) {
  fmt::ParagraphFormat f;
  f.align = static_cast<fmt::Align>(p.alignment);
  f.leading = p.leading;
  f.left_indent = p.leftIndent;
  f.right_indent = p.rightIndent;
  f.first_line_indent = p.firstLineIndent;
  f.space_before = p.spaceBefore;
  f.space_after = p.spaceAfter;
  f.hyphenate = p.hyphenate;
  f.hyphen_min_word = static_cast<std::uint64_t>(std::max(p.hyphenMinWord, 0));
  f.hyphen_min_before = static_cast<std::uint64_t>(std::max(p.hyphenMinBefore, 0));
  f.hyphen_min_after = static_cast<std::uint64_t>(std::max(p.hyphenMinAfter, 0));
  return f;
}

// The byte offset of a UTF-16 position, clamped to the text.
std::size_t byte_at(const std::vector<std::size_t>& offsets, std::int64_t unit) {
  const auto last = static_cast<std::int64_t>(offsets.size()) - 1;
  return offsets[static_cast<std::size_t>(std::clamp<std::int64_t>(unit, 0, last))];
}

// The text as the canvas lays it out; offsets from the file are sanitized.
fmt::TextContent content_of(const mqli::MqliText& t) {
  const std::vector<std::size_t> offsets = svgx::utf16_offsets(t.string);
  fmt::TextContent c;
  c.text = t.string;
  c.base = run_format(t.character);
  c.para = paragraph_format(t.paragraph);
  if (t.area) c.area = fmt::TextArea{t.area->width, t.area->height};
  for (const auto& run : t.runs) {
    const std::size_t start = byte_at(offsets, run.start);
    const std::size_t end = byte_at(offsets, std::int64_t{run.start} + run.length);
    if (start < end) c.runs.push_back({run_format(run.style), start, end});
  }
  for (const auto& [unit, value] : t.kerns) c.kerns[byte_at(offsets, unit)] = value;
  for (const auto& [index, para] : t.paragraphs) {
    if (index >= 0) c.para_formats[static_cast<std::size_t>(index)] = paragraph_format(para);
  }
  c.horizontal_scale = t.horizontalScale;
  c.vertical_scale = t.verticalScale;
  c.kerning = t.kerningOff ? 1 : 0;
  c.vertical_align = static_cast<std::uint8_t>(t.verticalAlign);
  if (t.onPath) {
    c.on_path = fmt::TextPath{io::import::geom::path_elements(t.onPath->path), t.onPath->start,
                              t.onPath->flipped};
  }
  return fmt::TextContent::sanitized(std::move(c));
}

geom::stroke::StrokeShape stroke_shape(const mqli::MqliStroke& s) {
  namespace gs = geom::stroke;
  gs::StrokeShape shape;
  shape.dashes = s.dashes;
  for (const auto& p : s.width_points) shape.width_points.push_back({p.t, p.left, p.right});
  shape.width = s.width;
  shape.miter_limit = s.miter_limit;
  shape.arrow_scale = s.arrow_scale;
  shape.align_dashes = s.align_dashes;
  // The two models number caps and joins differently: map by meaning.
  switch (s.cap) {
    case mqli::LineCap::Butt: shape.cap = gs::LineCap::Butt; break;
    case mqli::LineCap::Round: shape.cap = gs::LineCap::Round; break;
    case mqli::LineCap::Square: shape.cap = gs::LineCap::Square; break;
  }
  switch (s.join) {
    case mqli::LineJoin::Miter: shape.join = gs::LineJoin::Miter; break;
    case mqli::LineJoin::Round: shape.join = gs::LineJoin::Round; break;
    case mqli::LineJoin::Bevel: shape.join = gs::LineJoin::Bevel; break;
  }
  shape.align = static_cast<gs::StrokeAlign>(s.align);
  shape.width_profile = static_cast<gs::WidthProfile>(s.width_profile);
  shape.start_arrow = static_cast<gs::ArrowKind>(s.start_arrow);
  shape.end_arrow = static_cast<gs::ArrowKind>(s.end_arrow);
  return shape;
}

}  // namespace

std::optional<mqli::MqliPath> SvgServices::outline_stroke(const mqli::MqliPath& path,
                                                          const mqli::MqliStroke& stroke) {
  const geom::path::FilledPath filled{io::import::geom::path_elements(path),
                                      path.even_odd ? geom::FillRule::EvenOdd
                                                    : geom::FillRule::NonZero};
  if (filled.elements.empty()) return std::nullopt;
  const geom::path::FilledPath area =
      geom::stroke::outline(filled, stroke_shape(stroke), kOutlineTolerance);
  if (area.elements.empty()) return std::nullopt;
  mqli::MqliPath out;
  out.contours = io::import::geom::path_contours(area.elements);
  out.even_odd = area.fill_rule == geom::FillRule::EvenOdd;
  return out;
}

std::optional<std::vector<svgx::SvgTextLine>> SvgServices::layout_text(
    const mqli::MqliObject& object, const svgx::Rect&) {
  const mqli::MqliText& t = *object.text;
  // Lines along a path have no baseline of their own to write.
  if (t.onPath) return std::nullopt;
  const fmt::TextContent content = content_of(t);
  const text::layout::SharedLayout layout = engine_.layout(content);
  // UTF-16 position of every byte of the text, and of its end.
  const std::string& s = layout->content.text;
  const std::vector<std::size_t> offsets = svgx::utf16_offsets(s);
  std::vector<std::int32_t> unit_of(s.size() + 1, 0);
  for (std::size_t u = offsets.size(); u-- > 0;) unit_of[offsets[u]] = static_cast<std::int32_t>(u);
  std::vector<svgx::SvgTextLine> lines;
  lines.reserve(layout->lines.size());
  for (const text::layout::LineRecord& line : layout->lines) {
    std::size_t ink_end = line.end;
    while (ink_end > line.start && (s[ink_end - 1] == ' ' || s[ink_end - 1] == '\n')) --ink_end;
    svgx::SvgTextLine out;
    out.baseline = line.baseline;
    out.left = layout->x_on_line(line, line.start);
    out.right = ink_end > line.start ? layout->x_on_line(line, ink_end) : out.left;
    out.start = unit_of[line.start];
    out.count = unit_of[line.end] - unit_of[line.start];
    out.paragraph = static_cast<std::int32_t>(line.paragraph);
    out.last_in_paragraph = line.last_in_paragraph;
    out.hidden = line.overflow;
    out.hyphen = line.hyphenated;
    lines.push_back(out);
  }
  return lines;
}

std::optional<std::vector<svgx::SvgGlyphGroup>> SvgServices::text_outlines(
    const mqli::MqliObject& object) {
  const text::layout::SharedLayout layout = engine_.layout(content_of(*object.text));
  std::vector<svgx::SvgGlyphGroup> groups;
  for (const auto& [colour, path] : layout->outlines_by_color()) {
    if (path.empty()) continue;
    svgx::SvgGlyphGroup g;
    if (colour) g.fill = mqli::MqliColor{byte_of(colour->r), byte_of(colour->g),
                                         byte_of(colour->b), byte_of(colour->a)};
    g.path.contours = io::import::geom::path_contours(path);
    groups.push_back(std::move(g));
  }
  return groups;
}

int SvgServices::font_weight(const mqli::MqliCharStyle& style) {
  // The weight of the face the engine would load; the style name's own
  // reading when none loads.
  const std::string text = style.family + " " + style.style + " 12";
  PangoFontDescription* wanted = pango_font_description_from_string(text.c_str());
  PangoFont* font = pango_context_load_font(engine_.context(), wanted);
  pango_font_description_free(wanted);
  if (font == nullptr) return io::import::text::weight_from_style(style.style) >= 600 ? 700 : 400;
  PangoFontDescription* got = pango_font_describe(font);
  const int weight = static_cast<int>(pango_font_description_get_weight(got));
  pango_font_description_free(got);
  g_object_unref(font);
  return std::max(weight, 1);
}

std::expected<std::string, std::string> svg_document(const mqli::MqliDocument& document,
                                                     SvgExportOptions options,
                                                     text::layout::TextEngine& engine) {
  SvgServices services(engine);
  return io::svg::exporting::write_document(document, options, services);
}

}  // namespace exporter
