#pragma once

// Design libraries: a small JSON file in the user's data folder that carries
// design tokens, token modes and components from one document to others on
// the machine. Tokens and components are the .mqli file model's records,
// read and written through its codec with all of its rules.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/design_sync/plan.hpp"
#include "io/mqli/model.hpp"
#include "model/document.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app::design_sync::library {

struct DesignLibrary {
  std::string name;  // as the caller gave it
  std::filesystem::path path;
  std::vector<io::mqli::MqliToken> tokens;
  std::vector<std::string> modes;
  // Parents before their children; top-level components have no parent.
  std::vector<io::mqli::MqliObject> components;
};

// The data folder's "marqueline/libraries", the product's own folder.
[[nodiscard]] std::filesystem::path library_folder();
// The name's file: lower-cased letters, numbers, "_" and "-", one "-" for
// a run of anything else; "library" for an empty name.
[[nodiscard]] std::string library_slug(std::string_view name);
[[nodiscard]] std::filesystem::path library_path(std::string_view name);
// The file's JSON when it reads and carries the library format id.
[[nodiscard]] std::optional<nlohmann::json> read_library_file(const std::filesystem::path& path);
// An empty library of that name when there is none; a file that breaks a
// .mqli rule loads without tokens and components (its modes still load).
[[nodiscard]] DesignLibrary load_library(std::string_view name);
[[nodiscard]] std::string library_json(const DesignLibrary& library);

// The library's components without those whose set text is one of the
// document's component keys (and everything under them), then the
// document's. When the document's components could not be copied (none),
// the library's stay as they are: nothing would take their place.
[[nodiscard]] std::vector<io::mqli::MqliObject> merge_components(
    std::vector<io::mqli::MqliObject> library, const std::vector<std::string>& document_keys,
    std::optional<std::vector<io::mqli::MqliObject>> document);

// The "Save to Library" plan: the document's tokens, modes and components
// merged into the library file, written only when confirmed.
[[nodiscard]] SyncPlan save_to_library(std::string_view name, const model::Document& doc);

// The "Use Library Tokens" plan: merges the library's tokens into the open
// document as one undo step when confirmed, if that document is still open.
[[nodiscard]] SyncPlan use_library_tokens_plan(std::string_view name,
                                               std::shared_ptr<shared::SharedHandle> handle);

}  // namespace app::design_sync::library
