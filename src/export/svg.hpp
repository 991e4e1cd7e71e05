#pragma once

// The SVG export entry: the writer of io/svg with the text engine and the
// stroke outliner lent to it, so the file shows the lines and strokes the
// canvas shows.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "io/mqli/model.hpp"
#include "io/svg/export.hpp"

namespace text::layout {
class TextEngine;
}

namespace exporter {

using io::svg::exporting::SvgExportOptions;

// Text lines and glyph outlines from the text engine, stroke outlines from
// geom/stroke. Borrows the engine; one thread.
class SvgServices final : public io::svg::exporting::SvgExportServices {
 public:
  explicit SvgServices(text::layout::TextEngine& engine) : engine_(engine) {}

  std::optional<io::mqli::MqliPath> outline_stroke(const io::mqli::MqliPath& path,
                                                   const io::mqli::MqliStroke& stroke) override;
  std::optional<std::vector<io::svg::exporting::SvgTextLine>> layout_text(
      const io::mqli::MqliObject& text, const io::svg::exporting::Rect& box) override;
  std::optional<std::vector<io::svg::exporting::SvgGlyphGroup>> text_outlines(
      const io::mqli::MqliObject& text) override;
  int font_weight(const io::mqli::MqliCharStyle& style) override;

 private:
  text::layout::TextEngine& engine_;
};

// The document as SVG text, or the sentence saying why nothing was exported.
[[nodiscard]] std::expected<std::string, std::string> svg_document(
    const io::mqli::MqliDocument& document, SvgExportOptions options,
    text::layout::TextEngine& engine);

}  // namespace exporter
