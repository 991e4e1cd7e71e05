#pragma once

// Draws what an export asks for. An ExportContext is a private copy of the
// document with its own painter and scenes, so an export never disturbs the
// canvas's render engine. It decides which scene items belong to a subject
// and what rectangle the export covers, and draws the subject's items
// through the painter into straight-alpha RGBA pixels or onto any cairo
// surface. A context serves one thread at a time: its text engine is that
// thread's.

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "export/format.hpp"
#include "export/subject.hpp"
#include "geom/curve.hpp"
#include "io/picture.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"

namespace exporter::render {

inline constexpr double kMaxSide = 30000;
inline constexpr double kMaxPixels = 200'000'000;

inline constexpr std::string_view kFrameGone = "That frame is no longer in the document.";
inline constexpr std::string_view kSelectionDrawsNothing =
    "Nothing to export. The selection draws nothing.";
inline constexpr std::string_view kBadScale = "The export scale must be above zero.";
inline constexpr std::string_view kNoMemory = "There was not enough memory to render the frame.";

// Straight-alpha RGBA, rows packed (stride width × 4).
struct RasterImage {
  io::import::PixelBuffer pixels;
  double scale = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SubjectItems {
  std::vector<std::size_t> items;  // scene positions, back to front
  geom::Rect bounds;               // page units
};

class ExportContext {
 public:
  explicit ExportContext(const model::Document& document);

  [[nodiscard]] const model::Document& document() const { return document_; }
  [[nodiscard]] ::render::paint::PaintContext& paint() { return paint_; }
  // Built on first request and kept.
  [[nodiscard]] const ::render::scene::Scene& page_scene(model::PageId page);
  [[nodiscard]] ExportResult<SubjectItems> subject_items(const ExportSubject& subject);
  [[nodiscard]] ExportResult<geom::Rect> subject_bounds(const ExportSubject& subject);
  // Before each render: drops nodes no longer used.
  void prune();

 private:
  model::Document document_;
  ::render::paint::PaintContext paint_;
  std::map<model::PageId, ::render::scene::Scene> scenes_;
};

// The listed items of the subject's page drawn onto `cr` (whose transform
// stands for the page's) in order, each blended with what was drawn before
// it, prepared at `detail` pixels per unit; items outside `visible` (page
// units) are skipped. With `edge`, a vector surface that ends there: an
// outermost clip of exactly that rectangle is left out.
void draw_items(ExportContext& context, const ExportSubject& subject,
                std::span<const std::size_t> items, cairo_t* cr, double detail,
                const geom::Rect* visible, const geom::Rect* edge = nullptr);

// Whether the item belongs to the frame's export: it lies in that board, or
// it is in no board and its top-level object's drawn bounds overlap the
// frame with positive area.
[[nodiscard]] bool belongs_to_frame(const model::Document& document, model::NodeId item_node,
                                    model::NodeId frame, const geom::Rect& frame_bounds,
                                    const geom::Rect* object_bounds);
// The item's drawn extent on the page: geometry grown by its strokes,
// through its transform, cut by its clips.
[[nodiscard]] geom::Rect item_visual_bounds(const ::render::scene::SceneItem& item,
                                            text::layout::TextEngine& text);

// W × H pixels for the bounds at the scale, refused past 30000 a side or
// 200 million in all; the scale is checked first.
[[nodiscard]] ExportResult<std::pair<std::uint32_t, std::uint32_t>> pixel_size(
    const geom::Rect& bounds, double scale);

// Renders the subject at `scale` pixels per unit. With `drop_paper`, a
// frame subject is drawn without its own fills.
[[nodiscard]] ExportResult<RasterImage> render_subject(ExportContext& context,
                                                       const ExportSubject& subject,
                                                       bool drop_paper, double scale);

// Appends the edit that empties the frame's fill list; nothing when the
// frame is gone.
[[nodiscard]] model::tx::Tx remove_paper_op(model::tx::Tx tx, const model::Document& document,
                                            model::NodeId frame);
// A copy of the document whose frame has no fills (an unchanged copy when
// that edit fails).
[[nodiscard]] model::Document document_without_paper(const model::Document& document,
                                                     model::NodeId frame);

// Premultiplied B, G, R, A bytes (cairo's order on little-endian machines)
// to straight R, G, B, A, in place.
void unpremultiply_bgra(std::span<std::uint8_t> pixels);

}  // namespace exporter::render
