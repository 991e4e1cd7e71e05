#pragma once

// The session's font check: a note "Missing fonts" for the families the
// document's texts name that the font lookup cannot find, each family once
// per session.

#include <functional>
#include <string_view>

#include "app/session/session.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app {

using FamilyLookup = std::function<bool(std::string_view family)>;

// A check for `Session::font_check`. It looks only at the texts that changed
// since its last call (every text on the first).
[[nodiscard]] session::Session::FontCheck warn_missing_fonts(FamilyLookup has_family);

// Puts the check into the session's slot and runs it on the document as it
// is. Without a lookup, families are looked up in the font catalogue of
// the thread's text engine.
void install_font_check(shared::SharedHandle& handle, FamilyLookup has_family = {});

}  // namespace app
