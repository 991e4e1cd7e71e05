#include "model/styles/text_look.hpp"

#include <memory>
#include <vector>

#include "base/utf8.hpp"
#include "model/text/format_edit.hpp"

namespace model::text_ops {

void match_style(rich::TextRun& target, const rich::TextRun& source) {
  const rich::RichText& from = *source.rich;
  const CharFormat chars = source.char_format_at(0);
  const auto entry = from.para_formats->find(0);
  const ParaFormat para =
      entry != from.para_formats->end() ? entry->second : source.base_para_format();

  const rich::RichText& now = *target.rich;
  const bool differs =
      now.kerning != from.kerning || now.horizontal_scale != from.horizontal_scale ||
      now.vertical_scale != from.vertical_scale || now.vertical_align != from.vertical_align ||
      now.keep != from.keep || !now.runs->empty() || !now.para_formats->empty();
  if (differs) {  // an unchanged record stays shared
    rich::RichText& to = target.rich_mut();
    to.kerning = from.kerning;
    to.horizontal_scale = from.horizontal_scale;
    to.vertical_scale = from.vertical_scale;
    to.vertical_align = from.vertical_align;
    to.keep = from.keep;
    to.runs = std::make_shared<const std::vector<rich::Run>>();
    to.para_formats = std::make_shared<const rich::ParaFormatMap>();
  }
  set_base_char_format(target, chars);
  set_base_para_format(target, para);
}

bool nudge_kern(rich::TextRun& run, std::uint64_t offset, double amount) {
  const std::string_view text = run.text.view();
  if (offset == 0 || offset > text.size()) return false;
  if (base::snap_to_char_boundary(text, offset) != offset) return false;
  auto kerns = std::make_shared<rich::KernMap>(*run.rich->kerns);
  (*kerns)[offset] += amount;
  run.rich_mut().kerns = std::move(kerns);
  clamp_limits(run);
  return true;
}

std::string auto_name(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  std::string joined;
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8(line, pos);
    if (base::is_white_space(c)) {
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      joined.push_back(' ');
      ++chars;
      pending_space = false;
    }
    joined.append(line.substr(at, pos - at));
    ++chars;
  }
  if (chars <= 30) return joined;

  std::string cut(base::truncate_chars(joined, 29));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  cut.append("\u2026");
  return cut;
}

std::optional<std::string> auto_name_update(std::string_view current, std::string_view before,
                                            std::string_view after) {
  if (!current.empty() && current != auto_name(before)) return std::nullopt;
  std::string name = auto_name(after);
  if (name == current) return std::nullopt;
  return name;
}

}  // namespace model::text_ops
