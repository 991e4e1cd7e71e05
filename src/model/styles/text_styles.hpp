#pragma once

// Texts and the named styles they follow: applying a style to a byte range
// or a whole text, detaching from it, clearing the overrides made on top of
// it, redefining a style from a sample, carrying a redefined style into the
// texts that use it, and telling whether a text deviates from its style.
//
// A style defines nine character fields (family, face, size, tracking,
// baseline shift, case, underline, strikethrough, font features) and, for a
// paragraph style, seven paragraph fields (alignment, leading, the three
// indents, space before and after). Fills, hyphenation, the `keep` maps and
// the links themselves always stay with the text.

#include <functional>
#include <memory>
#include <optional>

#include "model/document.hpp"
#include "model/named_style.hpp"
#include "model/rich_text.hpp"
#include "model/text/format_edit.hpp"

namespace model::text_ops {

// Finds a style by id, or null; the document's own map when empty.
using StyleLookup = std::function<std::shared_ptr<const NamedStyle>(const Document&, TextStyleId)>;

// Links the range (the whole text without one) to the style and gives it the
// style's defining fields. A paragraph style reaches every paragraph the
// range touches and the characters there that follow no character style.
void apply_named_style(rich::TextRun& run, std::optional<ByteRange> range, const NamedStyle& style);

// Removes the paragraph links (`paragraph`) or character links of the range
// or whole text; every value stays, so the text looks the same.
void detach_style(rich::TextRun& run, std::optional<ByteRange> range, bool paragraph);

// Gives the linked places of the range or whole text their style's defining
// fields again; places whose style is gone are left alone.
void clear_overrides(rich::TextRun& run, std::optional<ByteRange> range, bool paragraph,
                     const Document& doc, const StyleLookup& lookup = {});

// The style redefined from a sample's formats: the nine character fields,
// and for a paragraph style the seven paragraph fields. Id, name and kind
// stay; the stored formats are replaced only when they change.
[[nodiscard]] NamedStyle redefine_style(const CharFormat& chars, const ParaFormat& para,
                                        const NamedStyle& style);

// Moves a text from the old to the new definition of one style: every
// field still equal to the old definition takes the new value; fields the
// text overrode keep theirs.
void restyle_after_redefine(rich::TextRun& run, const NamedStyle& old_style,
                            const NamedStyle& new_style);

// True when the formats deviate from the style's defining fields.
[[nodiscard]] bool has_overrides(const CharFormat& chars, const ParaFormat& para,
                                 const NamedStyle& style);

// The target takes the source's nine character fields.
void copy_style_char_fields(CharFormat& target, const CharFormat& source);
// Copying the style's character fields into `chars` would change nothing.
[[nodiscard]] bool char_matches_style(const CharFormat& chars, const CharFormat& style_chars);
// The seven paragraph fields are equal.
[[nodiscard]] bool para_matches_style(const ParaFormat& para, const ParaFormat& style_para);
// Each character field of the target still equal to the old style's takes
// the new style's value.
void rebase_char_fields(CharFormat& target, const CharFormat& old_chars,
                        const CharFormat& new_chars);

}  // namespace model::text_ops
