// Text of PDF content as editable text objects: what is shown between two
// positioning operators becomes one object, its style changes runs.

#include <cmath>

#include "io/pdf/content.hpp"

namespace io::pdf {

namespace {

bool same_style(const mqli::MqliCharStyle& a, const mqli::MqliCharStyle& b) {
  if (a.family != b.family || a.style != b.style) return false;
  const double s1 = a.size, s2 = b.size;
  double least = std::min(std::abs(s1), std::abs(s2));
  if (std::isnan(least)) least = std::abs(s1);
  const double diff = std::abs(s1 - s2);
  if (std::isnan(diff) || !(diff * 1e12 <= least)) return false;
  return a.fill == b.fill;
}

}  // namespace

void ContentInterpreter::text_op(std::string_view op, const PdfDictionary& resources) {
  const std::size_t n = operands_.size();
  const auto translate_line = [&](double tx, double ty) {
    flush_text();
    line_matrix_ = content::multiply(Matrix{1, 0, 0, 1, tx, ty}, line_matrix_);
    text_matrix_ = line_matrix_;
  };
  if (op == "BT") {
    text_matrix_ = line_matrix_ = Matrix{};
    pending_text_ = TextRun{};
  } else if (op == "ET") {
    flush_text();
  } else if (op == "Tf") {
    if (n >= 2) set_font(resources);
  } else if (op == "Td") {
    if (n >= 2) translate_line(number(1, 0), number(0, 0));
  } else if (op == "TD") {
    if (n < 2) return;
    state_.leading = -number(0, 0);
    translate_line(number(1, 0), number(0, 0));
  } else if (op == "Tm") {
    if (n < 6) return;
    flush_text();
    std::vector<PdfObject> ops(operands_.begin(), operands_.end());
    text_matrix_ = line_matrix_ = content::matrix_from_operands(ops);
  } else if (op == "T*") {
    next_line();
  } else if (op == "Tj") {
    if (n >= 1) show_text(operands_.back().kind() == PdfObject::Kind::String ? operands_.back().bytes() : "");
  } else if (op == "'") {
    if (n < 1) return;
    next_line();
    show_text(operands_.back().kind() == PdfObject::Kind::String ? operands_.back().bytes() : "");
  } else if (op == "\"") {
    if (n < 3) return;
    state_.word_spacing = number(2, 0);
    state_.char_spacing = number(1, 0);
    next_line();
    show_text(operands_.back().kind() == PdfObject::Kind::String ? operands_.back().bytes() : "");
  } else if (op == "TJ") {
    if (n >= 1) show_text_array(operands_.back().array());
  }
}

void ContentInterpreter::next_line() {
  flush_text();
  line_matrix_.e -= state_.leading * line_matrix_.c;
  line_matrix_.f -= state_.leading * line_matrix_.d;
  text_matrix_ = line_matrix_;
}

void ContentInterpreter::set_font(const PdfDictionary& resources) {
  const PdfObject& size = operands_.back();
  state_.font_size = size.is_number() ? size.as_number_or(12) : 12;
  const PdfObject& name_operand = operands_[operands_.size() - 2];
  const std::string name =
      name_operand.kind() == PdfObject::Kind::Name ? std::string(name_operand.bytes()) : "";
  const PdfObject fonts = doc_.resolve(resources.get("Font"));
  const PdfObject entry = fonts.dictionary().get(name);
  std::shared_ptr<const PdfFont> font;
  const auto load = [&] {
    return std::make_shared<const PdfFont>(
        encoding::load_font(doc_, entry, notes_, font_families_, cmap_budget_));
  };
  if (entry.kind() == PdfObject::Kind::Reference) {
    auto& slot = fonts_by_number_[entry.ref().number];
    if (!slot) slot = load();
    font = slot;
  } else {
    // An inline dictionary is its own key; a missing entry shares the
    // fallback font.
    const PdfDictionary* key = entry.has_dictionary() ? &entry.dictionary() : nullptr;
    auto found = inline_fonts_.find(key);
    if (found == inline_fonts_.end()) found = inline_fonts_.emplace(key, std::pair(entry, load())).first;
    font = found->second.second;
  }
  if (cmap_budget_.exceeded) note("cmap-size", encoding::kCmapTooLarge);
  state_.font_family = font->family;
  state_.font_style = font->style;
  if (font->not_installed && !font->base_font.empty()) {
    note("font:" + font->base_font, "The font \u201c" + font->base_font +
                                        "\u201d isn't installed; text using it was imported with a "
                                        "substitute.");
  }
  state_.font = std::move(font);
}

mqli::MqliCharStyle ContentInterpreter::current_char_style(mqli::MqliColor color) const {
  mqli::MqliCharStyle style;
  style.family = state_.font_family;
  style.style = state_.font_style;
  style.size = state_.font_size;
  style.baselineShift = state_.rise;
  style.fill = color;
  return style;
}

void ContentInterpreter::show_text(std::string_view bytes) {
  const std::int32_t mode = state_.render_mode;
  if (mode == 7) {
    note("clip-text", content::kClipText);
    return;
  }
  if (!state_.font) return;
  const PdfFont::Decoded decoded = state_.font->decode(bytes);
  if (decoded.missing) note("missing-unicode", content::kMissingUnicode);
  if (mode == 3) note("invisible-text", content::kInvisibleText);
  const bool stroke = mode == 1 || mode == 5;
  const mqli::MqliColor color = colorspace::to_rgba(stroke ? *state_.stroke_space : *state_.fill_space,
                                                    stroke ? state_.stroke_color : state_.fill_color);
  append_text(decoded.text, current_char_style(color));
}

void ContentInterpreter::show_text_array(const PdfArray& items) {
  for (const PdfObject& item : items) {
    if (item.kind() == PdfObject::Kind::String) {
      show_text(item.bytes());
    } else if (item.is_number() && item.as_number_or(0) <= -150) {
      append_text(u" ", current_char_style(colorspace::to_rgba(*state_.fill_space, state_.fill_color)));
    }
  }
}

void ContentInterpreter::append_text(const std::u16string& units, const mqli::MqliCharStyle& style) {
  if (units.empty()) return;
  TextRun& run = pending_text_;
  if (!run.started) {
    run.started = true;
    const Matrix& t = text_matrix_;
    const Matrix& m = state_.ctm;
    run.x_axis = {t.a * m.a + t.b * m.c, t.a * m.b + t.b * m.d};
    run.down_axis = {-t.c * m.a - t.d * m.c, -t.c * m.b - t.d * m.d};
    run.origin = {t.e * m.a + t.f * m.c + m.e, t.e * m.b + t.f * m.d + m.f};
  }
  const auto start = static_cast<std::int32_t>(run.text.size());
  run.text += units;
  if (!run.runs.empty() && same_style(run.runs.back().style, style)) {
    run.runs.back().length += static_cast<std::int32_t>(units.size());
  } else {
    run.runs.push_back({start, static_cast<std::int32_t>(units.size()), style});
  }
}

void ContentInterpreter::flush_text() {
  TextRun run = std::move(pending_text_);
  pending_text_ = TextRun{};
  if (!run.started || run.text.empty() || run.runs.empty()) return;
  const Matrix t{run.x_axis.x, run.x_axis.y, run.down_axis.x, run.down_axis.y, run.origin.x, run.origin.y};
  if (!std::isfinite(t.a) || !std::isfinite(t.b) || !std::isfinite(t.c) || !std::isfinite(t.d) ||
      !std::isfinite(t.e) || !std::isfinite(t.f)) {
    note("out-of-range", content::kOutOfRange);
    return;
  }
  mqli::MqliObject object = io::import::doc::new_object(mqli::MqliObjectKind::Text);
  object.name = utf16_to_utf8_lossy(
      std::u16string_view(run.text).substr(0, std::min(run.text.size(), content::kTextNameUnits)));
  object.text->string = utf16_to_utf8_lossy(run.text);
  const mqli::MqliCharStyle& first = run.runs.front().style;
  object.text->character.family = first.family;
  object.text->character.style = first.style;
  object.text->character.size = first.size;
  *object.fill = mqli::MqliPaint::solid(first.fill.value_or(mqli::MqliColor::opaque_black()));
  object.stroke->paint = mqli::MqliPaint{};
  object.text->runs = std::move(run.runs);
  object.transform = t;
  insert(std::move(object));
}

}  // namespace io::pdf
