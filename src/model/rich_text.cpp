#include "model/rich_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "base/utf8.hpp"

namespace model {

namespace {

// Identity first, then content.
template <class T>
bool shared_equal(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

std::unexpected<ContentError> not_finite(std::string field) {
  return std::unexpected(ContentError{ContentErrorKind::NotFinite, std::move(field), 0});
}

std::unexpected<ContentError> not_utf8(std::string field) {
  return std::unexpected(ContentError{ContentErrorKind::NotUtf8, std::move(field), 0});
}

std::unexpected<ContentError> out_of_range(std::string field) {
  return std::unexpected(ContentError{ContentErrorKind::OutOfRange, std::move(field), 0});
}

std::expected<void, ContentError> check_char_format(const CharFormat& f, const std::string& at) {
  if (!std::isfinite(f.size)) return not_finite(at + "size");
  if (!std::isfinite(f.tracking)) return not_finite(at + "tracking");
  if (!std::isfinite(f.baseline_shift)) return not_finite(at + "baselineShift");
  if (f.fill) {
    const paint::Rgba& c = *f.fill;
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a)) {
      return not_finite(at + "fill");
    }
  }
  return {};
}

std::expected<void, ContentError> check_para_format(const ParaFormat& f, const std::string& at) {
  if (f.leading && !std::isfinite(*f.leading)) return not_finite(at + "leading");
  if (!std::isfinite(f.left_indent)) return not_finite(at + "leftIndent");
  if (!std::isfinite(f.right_indent)) return not_finite(at + "rightIndent");
  if (!std::isfinite(f.first_line_indent)) return not_finite(at + "firstLineIndent");
  if (!std::isfinite(f.space_before)) return not_finite(at + "spaceBefore");
  if (!std::isfinite(f.space_after)) return not_finite(at + "spaceAfter");
  return {};
}

}  // namespace

bool operator==(const CharFormat& a, const CharFormat& b) {
  return a.size == b.size && a.tracking == b.tracking && a.baseline_shift == b.baseline_shift &&
         a.text_case == b.text_case && a.underline == b.underline &&
         a.strikethrough == b.strikethrough && a.fill == b.fill &&
         a.character_style == b.character_style && a.family == b.family && a.style == b.style &&
         shared_equal(a.features, b.features) && a.keep == b.keep;
}

bool operator==(const ParaFormat& a, const ParaFormat& b) {
  return a.align == b.align && a.leading == b.leading && a.left_indent == b.left_indent &&
         a.right_indent == b.right_indent && a.first_line_indent == b.first_line_indent &&
         a.space_before == b.space_before && a.space_after == b.space_after &&
         a.paragraph_style == b.paragraph_style && a.hyphenate == b.hyphenate &&
         a.hyphen_min_word == b.hyphen_min_word && a.hyphen_min_before == b.hyphen_min_before &&
         a.hyphen_min_after == b.hyphen_min_after && a.keep == b.keep;
}

namespace rich {

bool operator==(const TextPath& a, const TextPath& b) {
  return a.start == b.start && a.flipped == b.flipped && shared_equal(a.path, b.path) &&
         shared_equal(a.meta, b.meta) && a.keep == b.keep;
}

std::shared_ptr<const RichText> RichText::shared_default() {
  static const std::shared_ptr<const RichText> record = share(RichText{});
  return record;
}

bool RichText::is_default() const {
  const auto def = shared_default();
  return this == def.get() || *this == *def;
}

bool operator==(const RichText& a, const RichText& b) {
  if (&a == &b) return true;
  return a.horizontal_scale == b.horizontal_scale && a.vertical_scale == b.vertical_scale &&
         a.base == b.base && a.para == b.para && a.kerning == b.kerning &&
         shared_equal(a.kerns, b.kerns) && a.vertical_align == b.vertical_align &&
         shared_equal(a.runs, b.runs) && shared_equal(a.para_formats, b.para_formats) &&
         shared_equal(a.on_path, b.on_path) && a.thread_next == b.thread_next && a.keep == b.keep;
}

std::shared_ptr<const RichText> share(RichText rich) {
  // A mutable object, marked so, so that rich_mut may change it when it
  // alone holds it.
  auto record = std::make_shared<RichText>(std::move(rich));
  record->origin.mutable_ = true;
  return record;
}

TextRun TextRun::make(std::string_view text) {
  TextRun run;
  run.text = SharedText(text);
  return run;
}

RichText& TextRun::rich_mut() {
  if (!rich || rich.use_count() != 1 || !rich->origin.is_mutable()) {
    rich = share(rich ? rich->clone() : RichText{});
  }
  // Sound: the record is a non-const object made by share, held only here.
  return const_cast<RichText&>(*rich);
}

CharFormat TextRun::base_char_format() const {
  CharFormat f = rich->base;
  f.family = family;
  f.style = style;
  f.size = size;
  f.tracking = tracking;
  return f;
}

ParaFormat TextRun::base_para_format() const {
  ParaFormat f = rich->para;
  f.align = align;
  return f;
}

std::expected<TextRun, ContentError> TextRun::checked(TextRun run) {
  if (!run.rich) run.rich = RichText::shared_default();
  for (const auto& [text, field] : {std::pair{&run.text, "text"}, std::pair{&run.family, "family"},
                                    std::pair{&run.style, "style"}}) {
    if (!base::is_valid_utf8(text->view())) return not_utf8(field);
  }
  if (run.area && (!std::isfinite(run.area->width) || !std::isfinite(run.area->height))) {
    return not_finite("area");
  }
  if (!std::isfinite(run.size)) return not_finite("size");
  if (!std::isfinite(run.tracking)) return not_finite("tracking");
  const RichText& r = *run.rich;
  if (auto ok = check_char_format(r.base, ""); !ok) return std::unexpected(ok.error());
  if (auto ok = check_para_format(r.para, ""); !ok) return std::unexpected(ok.error());
  if (!std::isfinite(r.horizontal_scale)) return not_finite("horizontalScale");
  if (!std::isfinite(r.vertical_scale)) return not_finite("verticalScale");

  const std::string_view text = run.text.view();
  const std::uint64_t length = text.size();
  const auto snap = [text](std::uint64_t offset) -> std::uint64_t {
    return offset >= text.size() ? text.size() : base::snap_to_char_boundary(text, offset);
  };

  // Offsets from outside land on character boundaries.
  std::optional<KernMap> kerns;
  if (r.kerns) {
    for (const auto& [offset, amount] : *r.kerns) {
      const std::string at = "kerns[" + std::to_string(offset) + "]";
      if (!std::isfinite(amount)) return not_finite(at);
      const std::uint64_t snapped = offset > length ? offset : snap(offset);
      if (snapped < 1 || snapped > length) return out_of_range(at);
      if (snapped != offset && !kerns) kerns.emplace(r.kerns->begin(), r.kerns->find(offset));
      if (kerns) (*kerns)[snapped] = amount;
    }
  }

  std::optional<std::vector<Run>> runs;
  if (r.runs) {
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < r.runs->size(); ++i) {
      const Run& x = (*r.runs)[i];
      const std::string at = "runs[" + std::to_string(i) + "]";
      if (auto ok = check_char_format(x.format, at + "."); !ok) return std::unexpected(ok.error());
      const std::uint64_t start = snap(x.start);
      const std::uint64_t end = snap(x.end);
      // Non-empty, in order and apart from the run before.
      if (!(start < end) || start < previous_end) return out_of_range(at);
      previous_end = end;
      if ((start != x.start || end != x.end) && !runs) {
        runs.emplace(r.runs->begin(), r.runs->begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (runs) runs->push_back(Run{start, end, x.format});
    }
  }

  if (r.para_formats) {
    const std::uint64_t paragraphs =
        1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    for (const auto& [index, format] : *r.para_formats) {
      const std::string at = "paragraphs[" + std::to_string(index) + "]";
      if (index >= paragraphs) return out_of_range(at);
      if (auto ok = check_para_format(format, at + "."); !ok) return std::unexpected(ok.error());
    }
  }
  if (r.on_path) {
    if (!std::isfinite(r.on_path->start)) return not_finite("path.start");
    if (r.on_path->path && !geom::all_finite(*r.on_path->path)) return not_finite("path");
  }

  // The live base values are the run's own: the copies inside the record
  // stay at their defaults.
  static const CharFormat kDefaultChars;
  const bool base_drifted =
      !(r.base.family == kDefaultChars.family) || !(r.base.style == kDefaultChars.style) ||
      r.base.size != kDefaultChars.size || r.base.tracking != kDefaultChars.tracking ||
      r.para.align != TextAlign::Left;
  if (kerns || runs || base_drifted) {
    RichText& m = run.rich_mut();
    if (kerns) m.kerns = std::make_shared<const KernMap>(std::move(*kerns));
    if (runs) m.runs = std::make_shared<const std::vector<Run>>(std::move(*runs));
    m.base.family = kDefaultChars.family;
    m.base.style = kDefaultChars.style;
    m.base.size = kDefaultChars.size;
    m.base.tracking = kDefaultChars.tracking;
    m.para.align = TextAlign::Left;
  }
  return run;
}

bool operator==(const TextRun& a, const TextRun& b) {
  return a.size == b.size && a.tracking == b.tracking && a.align == b.align && a.area == b.area &&
         a.text == b.text && a.family == b.family && a.style == b.style &&
         shared_equal(a.rich, b.rich);
}

}  // namespace rich
}  // namespace model
