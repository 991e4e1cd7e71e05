#pragma once

// The named character and paragraph styles as the text panels use them: the
// styles in force over the targets, new styles captured from a sample,
// applying, detaching, clearing overrides and redefining. Each edit is one
// transaction; none when nothing would change.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/cmds/text.hpp"
#include "model/named_style.hpp"
#include "model/text/style_range.hpp"

namespace commands::cmds::text {

// The style records in force over each text of the target (its range, else
// the whole text), locked ones included; each distinct record once, in order
// of first appearance.
[[nodiscard]] std::vector<model::text_ops::StylePair> styles_in_targets(const model::Document& doc,
                                                                        const TextTarget& target);

struct StyleInForce {
  model::TextStyleId id;
  bool overridden = false;  // some text deviates from the style's settings
  friend bool operator==(const StyleInForce&, const StyleInForce&) = default;
};
// The one existing style of `kind` that every record links to; none when a
// record links to another one or to none.
[[nodiscard]] std::optional<StyleInForce> style_in_force(const model::Document& doc,
                                                         const TextTarget& target,
                                                         model::StyleKind kind);

// The first free "Character Style n" or "Paragraph Style n" (counting from
// 1, among the names of both kinds).
[[nodiscard]] std::string free_style_name(const model::Document& doc, model::StyleKind kind);

// A style of `kind` named `name` (else the first free name) with the
// settings of the first record in force (else the defaults), added and
// applied to the unlocked texts of the target.
[[nodiscard]] std::pair<model::tx::Tx, model::TextStyleId> new_style(
    const model::Document& doc, const TextTarget& target, model::StyleKind kind,
    std::optional<std::string_view> name);

// Links the unlocked texts of the target to the style and gives them its
// settings; none for an unknown style.
[[nodiscard]] std::optional<model::tx::Tx> apply_style(const model::Document& doc,
                                                       const TextTarget& target,
                                                       model::TextStyleId id);
// Removes the links of `kind`, keeping the look.
[[nodiscard]] std::optional<model::tx::Tx> detach_style(const model::Document& doc,
                                                        const TextTarget& target,
                                                        model::StyleKind kind);
// Gives the places linked to a style of `kind` that style's settings again.
[[nodiscard]] std::optional<model::tx::Tx> clear_overrides(const model::Document& doc,
                                                           const TextTarget& target,
                                                           model::StyleKind kind);
// The style takes the settings of the first record in force, and every
// unlocked text of the document that follows it moves along (fields it
// overrode stay); none when the style is unknown, nothing is in force or
// the definition would not change.
[[nodiscard]] std::optional<model::tx::Tx> redefine_style(const model::Document& doc,
                                                          const TextTarget& target,
                                                          model::TextStyleId id);

}  // namespace commands::cmds::text
