#include "app/shared/fonts.hpp"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/shared/shared.hpp"
#include "model/diff.hpp"
#include "model/node.hpp"
#include "text/fonts.hpp"
#include "text/layout.hpp"
#include "ui/canvas/measure_text.hpp"
#include "ui/generic/generic.hpp"

namespace app {

namespace {

struct FontState {
  FamilyLookup has_family;
  std::optional<model::Document> checked;
  std::unordered_set<std::string> reported;
};

void collect(const model::Document& doc, model::NodeId id, FontState& st,
             std::vector<std::string>& out) {
  const model::NodeEntry* e = doc.node(id);
  const auto* text = e ? e->node->kind.get<model::NodeKind::Text>() : nullptr;
  if (text == nullptr) return;
  for (const model::SharedText& family : text->run.families()) {
    std::string name(family.view());
    if (name.empty() || st.reported.contains(name) || st.has_family(name)) continue;
    st.reported.insert(name);
    out.push_back(std::move(name));
  }
}

}  // namespace

session::Session::FontCheck warn_missing_fonts(FamilyLookup has_family) {
  auto st = std::make_shared<FontState>();
  st->has_family = std::move(has_family);
  return [st](session::Session& s) {
    const model::Document& doc = s.shown();
    std::vector<std::string> missing;
    if (!st->checked) {
      for (const auto& [id, entry] : doc.nodes_iter()) collect(doc, id, *st, missing);
    } else if (!model::Document::same_content(*st->checked, doc)) {
      // The diff skips shared subtrees: an edit costs what it changed.
      for (const model::NodeChange& c : model::Document::diff(*st->checked, doc).nodes) {
        if (c.content_changed) collect(doc, c.id, *st, missing);
      }
    }
    st->checked = doc;
    if (const auto text = ui::generic::missing_fonts_text(missing)) {
      s.add_note("Missing fonts", *text, {});
    }
  };
}

void install_font_check(shared::SharedHandle& handle, FamilyLookup has_family) {
  if (!has_family) {
    has_family = [](std::string_view family) {
      return ui::canvas::thread_text_engine().fonts().has_family(family);
    };
  }
  handle.edit([&](session::Session& s) {
    s.install_font_check(warn_missing_fonts(std::move(has_family)));
  });
}

}  // namespace app
