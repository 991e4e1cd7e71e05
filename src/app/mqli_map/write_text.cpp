// A text node's content as the file's text part.

#include <limits>

#include "app/mqli_map/save.hpp"
#include "model/named_style.hpp"

namespace app::mqli_map::save {

using namespace io::mqli;
namespace rich = model::rich;

namespace {

template <class E, class F>
E same_numbering(F v) {
  return static_cast<E>(static_cast<std::uint8_t>(v));
}

void move_extras(Extras& into, Extras& from) {
  for (auto& [key, value] : from) into.insert_or_assign(key, std::move(value));
  from.clear();
}

MqliText build(const rich::TextRun& run, const MqliText* previous, const SaveContext& c) {
  const rich::RichText& r = *run.rich;
  const std::string_view content = run.text.view();
  MqliText t;
  t.string = std::string(content);
  t.character = convert::char_style_to_file(r.base, c.style_uuids);
  t.character.family = run.family.str();
  t.character.style = run.style.str();
  t.character.size = run.size;
  t.character.trackingEm = run.tracking;
  t.paragraph = convert::para_style_to_file(r.para, c.style_uuids);
  t.paragraph.alignment = same_numbering<TextAlign>(run.align);
  if (run.area) t.area = MqliArea{run.area->width, run.area->height};
  t.extras = convert::attrs_to_extras(r.keep);
  // The text's own character and paragraph fields sit flat in the text
  // object, so their unknown keys belong to the text.
  move_extras(t.extras, t.character.extras);
  move_extras(t.extras, t.paragraph.extras);

  t.kerningOff = r.kerning == rich::Kerning::None;
  const bool positions_needed = !r.kerns->empty() || !r.runs->empty();
  if (positions_needed) {
    const convert::TextPositions positions(content);
    for (const auto& [offset, amount] : *r.kerns)
      t.kerns.insert_or_assign(positions.utf16_of(offset), amount);
    for (const rich::Run& x : *r.runs) {
      if (x.start >= x.end || x.start >= content.size()) continue;
      const std::int32_t start = positions.utf16_of(x.start);
      const std::int32_t end = positions.utf16_of(x.end);
      if (end <= start) continue;
      t.runs.push_back(
          MqliRun{start, end - start, convert::char_style_to_file(x.format, c.style_uuids)});
    }
  }
  t.horizontalScale = r.horizontal_scale;
  t.verticalScale = r.vertical_scale;
  t.verticalAlign = same_numbering<VerticalAlign>(r.vertical_align);
  for (const auto& [index, settings] : *r.para_formats) {
    const auto key = static_cast<std::int32_t>(
        std::min<std::uint64_t>(index, std::numeric_limits<std::int32_t>::max()));
    t.paragraphs.insert_or_assign(key, convert::para_style_to_file(settings, c.style_uuids));
  }
  if (r.on_path) {
    const rich::TextPath& p = *r.on_path;
    MqliTextOnPath on;
    on.path.contours = convert::path_to_file(*p.path, *p.meta);
    // The document keeps no path-level extras or fill rule for text on a
    // path: those of the part it was read as stay.
    if (previous && previous->onPath) {
      on.path.extras = previous->onPath->path.extras;
      on.path.even_odd = previous->onPath->path.even_odd;
    }
    on.start = p.start;
    on.flipped = p.flipped;
    on.extras = convert::attrs_to_extras(p.keep);
    t.onPath = std::move(on);
  }
  t.threadNext = r.thread_next;
  return t;
}

}  // namespace

MqliText write_text(const rich::TextRun& run, std::optional<model::TextStyleId> applied,
                    const MqliText* previous, bool kept, const SaveContext& c) {
  MqliText t;
  if (kept && previous && convert::text_to_model(*previous, c.style_ids) == run) {
    t = *previous;
  } else {
    t = build(run, previous, c);
  }

  const std::optional<Uuid> reference =
      t.paragraph.paragraphStyle ? t.paragraph.paragraphStyle : t.character.characterStyle;
  bool re_resolve = false;
  if (reference) {
    const auto known = c.style_ids.find(*reference);
    if (known != c.style_ids.end()) {
      if (!applied) {
        t.paragraph.paragraphStyle.reset();
        t.character.characterStyle.reset();
      } else if (known->second != applied->value) {
        re_resolve = true;
      }
    } else {
      re_resolve = applied.has_value();
    }
  } else {
    re_resolve = applied.has_value();
  }
  if (re_resolve) {
    t.paragraph.paragraphStyle.reset();
    t.character.characterStyle.reset();
    if (const auto uuid = c.style_uuids.find(applied->value); uuid != c.style_uuids.end()) {
      const auto style = c.document.text_style(*applied);
      if (style && style->kind == model::StyleKind::Paragraph) {
        t.paragraph.paragraphStyle = uuid->second;
      } else {
        t.character.characterStyle = uuid->second;
      }
    }
  }
  return t;
}

}  // namespace app::mqli_map::save
