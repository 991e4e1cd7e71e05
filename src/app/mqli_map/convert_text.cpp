// Text content and named text styles between file and document.

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/mqli_map/convert.hpp"
#include "base/utf8.hpp"

namespace app::mqli_map::convert {

using namespace io::mqli;
namespace rich = model::rich;

namespace {

template <class E, class F>
E same_numbering(F v) {
  return static_cast<E>(static_cast<std::uint8_t>(v));
}

std::uint32_t to_unsigned(std::int32_t v) {
  return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

std::int32_t to_signed(std::uint32_t v) {
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

std::string uuid_text(const Uuid& id) {
  std::string out;
  io::fmt_uuid(id, out);
  return out;
}

std::optional<Uuid> uuid_of(const std::optional<model::TextStyleId>& id, const StyleUuids& uuids) {
  if (!id) return std::nullopt;
  const auto it = uuids.find(id->value);
  if (it == uuids.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// ---------------------------------------------------------------- positions

TextPositions::TextPositions(std::string_view text) : text_(text) {
  units_.assign(text.size() + 1, 0);
  std::int32_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8(text, pos);
    const int units = c > 0xFFFF ? 2 : 1;
    for (int u = 0; u < units; ++u) bytes_.push_back(static_cast<std::uint32_t>(start));
    for (std::size_t b = start; b < pos; ++b) units_[b] = count;
    count += units;
  }
  units_[text.size()] = count;
  bytes_.push_back(static_cast<std::uint32_t>(text.size()));
}

std::uint64_t TextPositions::byte_of(std::int64_t utf16) const {
  if (utf16 < 1) return 0;
  if (static_cast<std::uint64_t>(utf16) >= bytes_.size() - 1) return text_.size();
  return bytes_[static_cast<std::size_t>(utf16)];
}

std::int32_t TextPositions::utf16_of(std::uint64_t byte) const {
  return units_[static_cast<std::size_t>(std::min<std::uint64_t>(byte, text_.size()))];
}

// ---------------------------------------------------------------- styles

std::optional<model::TextStyleId> resolve_style_ref(const std::optional<Uuid>& ref,
                                                    std::string_view key, const StyleIndex& styles,
                                                    model::AttrMap& attrs) {
  if (!ref) return std::nullopt;
  if (const auto it = styles.find(*ref); it != styles.end()) return model::TextStyleId{it->second};
  model::AttrMap::insert(attrs, key, uuid_text(*ref));
  return std::nullopt;
}

model::CharFormat char_style_to_model(const MqliCharStyle& style, const StyleIndex& styles) {
  model::CharFormat out;
  out.keep = extras_to_attrs(style.extras);
  out.character_style = resolve_style_ref(style.characterStyle, "characterStyle", styles, out.keep);
  out.family = model::SharedText(style.family);
  out.style = model::SharedText(style.style);
  out.size = style.size;
  out.tracking = style.trackingEm;
  out.baseline_shift = style.baselineShift;
  if (!style.features.empty()) {
    model::FeatureMap features;
    for (const auto& [tag, value] : style.features)
      features.emplace(tag, static_cast<std::uint32_t>(value));
    out.features = std::make_shared<const model::FeatureMap>(std::move(features));
  }
  out.underline = style.underline;
  out.strikethrough = style.strikethrough;
  out.text_case = same_numbering<rich::TextCase>(style.case_);
  if (style.fill) out.fill = colour_to_model(*style.fill);
  return out;
}

model::ParaFormat para_style_to_model(const MqliParaStyle& style, const StyleIndex& styles) {
  model::ParaFormat out;
  out.keep = extras_to_attrs(style.extras);
  out.paragraph_style = resolve_style_ref(style.paragraphStyle, "paragraphStyle", styles, out.keep);
  out.leading = style.leading;
  out.left_indent = style.leftIndent;
  out.right_indent = style.rightIndent;
  out.first_line_indent = style.firstLineIndent;
  out.space_before = style.spaceBefore;
  out.space_after = style.spaceAfter;
  out.hyphen_min_word = to_unsigned(style.hyphenMinWord);
  out.hyphen_min_before = to_unsigned(style.hyphenMinBefore);
  out.hyphen_min_after = to_unsigned(style.hyphenMinAfter);
  out.hyphenate = style.hyphenate;
  out.align = same_numbering<rich::TextAlign>(style.alignment);
  return out;
}

MqliCharStyle char_style_to_file(const model::CharFormat& style, const StyleUuids& uuids) {
  MqliCharStyle out;
  out.family = style.family.str();
  out.style = style.style.str();
  out.size = style.size;
  out.trackingEm = style.tracking;
  out.baselineShift = style.baseline_shift;
  out.underline = style.underline;
  out.strikethrough = style.strikethrough;
  out.case_ = same_numbering<LetterCase>(style.text_case);
  for (const auto& [tag, value] : *style.features)
    out.features.emplace(tag, static_cast<std::int32_t>(value));
  if (style.fill) out.fill = colour_to_file(*style.fill);
  out.characterStyle = uuid_of(style.character_style, uuids);
  out.extras = attrs_to_extras(style.keep);
  return out;
}

MqliParaStyle para_style_to_file(const model::ParaFormat& style, const StyleUuids& uuids) {
  MqliParaStyle out;
  out.leading = style.leading;
  out.leftIndent = style.left_indent;
  out.rightIndent = style.right_indent;
  out.firstLineIndent = style.first_line_indent;
  out.spaceBefore = style.space_before;
  out.spaceAfter = style.space_after;
  out.hyphenMinWord = to_signed(style.hyphen_min_word);
  out.hyphenMinBefore = to_signed(style.hyphen_min_before);
  out.hyphenMinAfter = to_signed(style.hyphen_min_after);
  out.hyphenate = style.hyphenate;
  out.alignment = same_numbering<TextAlign>(style.align);
  out.paragraphStyle = uuid_of(style.paragraph_style, uuids);
  out.extras = attrs_to_extras(style.keep);
  return out;
}

model::NamedStyle text_style_to_model(const MqliTextStyle& style, std::uint64_t id,
                                      const TokenIndex& tokens) {
  model::NamedStyle out;
  out.id = model::TextStyleId{id};
  out.kind = style.kind == TextStyleKind::Paragraph ? model::StyleKind::Paragraph
                                                    : model::StyleKind::Character;
  out.name = model::SharedText(style.name);
  // A text that names no token stays in the file only (see text_style_to_file).
  if (!style.typeToken.empty()) {
    if (const auto it = tokens.find(style.typeToken); it != tokens.end())
      out.type_token = it->second;
  }
  // References inside a named style are never resolved: they stay text.
  static const StyleIndex kNoStyles;
  model::NamedStyle::set_formats(out, char_style_to_model(style.character, kNoStyles),
                                 para_style_to_model(style.paragraph, kNoStyles));
  return out;
}

MqliTextStyle text_style_to_file(const MqliTextStyle* previous, const Uuid& uuid,
                                 const model::NamedStyle& style, const TokenTable& tokens) {
  if (previous && text_style_to_model(*previous, style.id.value, tokens.id_of) == style)
    return *previous;
  MqliTextStyle out = previous ? *previous : MqliTextStyle{};
  out.id = uuid;
  out.name = style.name.str();
  out.kind = style.kind == model::StyleKind::Paragraph ? TextStyleKind::Paragraph
                                                       : TextStyleKind::Character;
  static const StyleUuids kNoUuids;
  out.character = char_style_to_file(model::TextStyleRef::resolve(style), kNoUuids);
  out.paragraph = para_style_to_file(style.para_format(), kNoUuids);
  // The type token, against the text the record held: a text that names no
  // token of the document survives while the style is unbound.
  const std::string& before = out.typeToken;
  const auto named = before.empty() ? tokens.id_of.end() : tokens.id_of.find(before);
  if (named != tokens.id_of.end()) {
    if (style.type_token != named->second)
      out.typeToken = style.type_token ? tokens.text(*style.type_token) : std::string();
  } else if (style.type_token) {
    out.typeToken = tokens.text(*style.type_token);
  }
  return out;
}

// ---------------------------------------------------------------- text content

rich::TextRun text_to_model(const MqliText& text, const StyleIndex& styles) {
  rich::TextRun run;
  run.text = model::SharedText(text.string);
  run.family = model::SharedText(text.character.family);
  run.style = model::SharedText(text.character.style);
  run.size = text.character.size;
  run.tracking = text.character.trackingEm;
  run.align = same_numbering<rich::TextAlign>(text.paragraph.alignment);
  if (text.area) run.area = rich::TextArea{text.area->width, text.area->height};

  static const model::CharFormat kDefaultChars;
  rich::RichText r;
  r.base = char_style_to_model(text.character, styles);
  r.base.family = kDefaultChars.family;
  r.base.style = kDefaultChars.style;
  r.base.size = kDefaultChars.size;
  r.base.tracking = kDefaultChars.tracking;
  r.para = para_style_to_model(text.paragraph, styles);
  r.para.align = rich::TextAlign::Left;

  const std::string_view content = text.string;
  if (!text.runs.empty() || !text.kerns.empty()) {
    const TextPositions positions(content);
    std::vector<rich::Run> runs;
    for (const MqliRun& x : text.runs) {
      const std::uint64_t start = positions.byte_of(x.start);
      const std::uint64_t end = positions.byte_of(static_cast<std::int64_t>(x.start) +
                                                  static_cast<std::int64_t>(x.length));
      // A run that covers no whole character holds nothing the document can
      // keep (half a surrogate pair).
      if (start >= end) continue;
      runs.push_back(rich::Run{start, end, char_style_to_model(x.style, styles)});
    }
    if (!runs.empty()) r.runs = std::make_shared<const std::vector<rich::Run>>(std::move(runs));
    rich::KernMap kerns;
    for (const auto& [index, amount] : text.kerns) {
      const std::uint64_t at = positions.byte_of(index);
      // A kern sits between a character and the one before it.
      if (at < 1) continue;
      kerns.insert_or_assign(at, amount);
    }
    if (!kerns.empty()) r.kerns = std::make_shared<const rich::KernMap>(std::move(kerns));
  }
  if (!text.paragraphs.empty()) {
    const auto paragraphs =
        1 + static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
    rich::ParaFormatMap formats;
    for (const auto& [index, settings] : text.paragraphs) {
      if (index < 0 || static_cast<std::uint64_t>(index) >= paragraphs) continue;
      formats.emplace(static_cast<std::uint64_t>(index), para_style_to_model(settings, styles));
    }
    if (!formats.empty())
      r.para_formats = std::make_shared<const rich::ParaFormatMap>(std::move(formats));
  }
  r.horizontal_scale = text.horizontalScale;
  r.vertical_scale = text.verticalScale;
  r.kerning = text.kerningOff ? rich::Kerning::None : rich::Kerning::Metrics;
  r.vertical_align = same_numbering<rich::VerticalAlign>(text.verticalAlign);
  r.thread_next = text.threadNext;
  if (text.onPath) {
    rich::TextPath path;
    path.path = std::make_shared<const geom::BezPath>(contours_to_path(text.onPath->path.contours));
    std::vector<rich::ContourMeta> meta;
    meta.reserve(text.onPath->path.contours.size());
    for (const MqliContour& c : text.onPath->path.contours) {
      rich::ContourMeta m;
      m.keep = extras_to_attrs(c.extras);
      for (const MqliPathNode& n : c.nodes)
        m.nodes.push_back({n.smooth, extras_to_attrs(n.extras)});
      meta.push_back(std::move(m));
    }
    path.meta = std::make_shared<const std::vector<rich::ContourMeta>>(std::move(meta));
    path.start = text.onPath->start;
    path.flipped = text.onPath->flipped;
    path.keep = extras_to_attrs(text.onPath->extras);
    r.on_path = std::make_shared<const rich::TextPath>(std::move(path));
  }
  r.keep = extras_to_attrs(text.extras);
  run.rich = r.is_default() ? rich::RichText::shared_default() : rich::share(std::move(r));
  return run;
}

}  // namespace app::mqli_map::convert
