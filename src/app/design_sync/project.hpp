#pragma once

// The token files of a web project: finding them, reading them for a pull
// and planning a push that writes the document's tokens into them in place.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/design_sync/plan.hpp"
#include "io/mqli/model.hpp"
#include "io/tokens/mod.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app::design_sync {

using io::tokens::TokenFileKind;

struct TokenFile {
  std::filesystem::path path;
  TokenFileKind kind = TokenFileKind::W3c;
};

[[nodiscard]] std::string_view kind_label(TokenFileKind kind);

// The fixed candidates, then the CSS files with "@theme" or ":root" custom
// properties at most four levels down, build and package folders skipped,
// none over 2 MiB.
[[nodiscard]] std::vector<TokenFile> find_token_files(const std::filesystem::path& folder);
void collect_css_files(const std::filesystem::path& folder, int depth,
                       std::vector<std::filesystem::path>& out);

struct ReadTokens {
  std::vector<io::mqli::MqliToken> tokens;
  std::vector<std::string> modes;
  std::vector<std::filesystem::path> files;
  std::vector<std::string> notes;  // "{file}: {note}"
};
// Configs first, then :root sheets, theme blocks and token JSON, so that the
// later kinds win by name.
[[nodiscard]] ReadTokens read_token_files(const std::vector<TokenFile>& files);

[[nodiscard]] SyncPlan push_tokens_plan(const std::filesystem::path& folder,
                                        const std::vector<io::mqli::MqliToken>& tokens,
                                        const std::vector<std::string>& modes);

// Reads the project's tokens now; merging them into the open document is the
// plan's step, one undo step, refused when another document was opened.
[[nodiscard]] SyncPlan pull_tokens_plan(const std::filesystem::path& folder,
                                        std::shared_ptr<shared::SharedHandle> handle);

// The done message of a push plan.
[[nodiscard]] std::string push_done_message(const SyncPlan& plan);

}  // namespace app::design_sync
