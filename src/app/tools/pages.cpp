#include "app/tools/pages.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/encode/ids.hpp"
#include "agent/wire.hpp"
#include "app/page_ops/page_ops.hpp"
#include "app/session/session.hpp"

namespace app::tools::pages {

namespace {

using model::PageId;
using model::Parent;

enum Action : std::size_t { kAdd, kRename, kDuplicate, kReorder, kMoveObjects, kShow };

const std::vector<std::string_view>& action_words() {
  static const std::vector<std::string_view> words = {"add",     "rename",       "duplicate",
                                                      "reorder", "move_objects", "show"};
  return words;
}

// The first frame from the top of the page's stacking order, looking into
// layers; without one, the topmost usable layer, else the page.
Parent top_frame(const model::Document& doc, PageId page) {
  const model::Page* p = doc.page(page);
  if (p == nullptr) return Parent::page(page);
  const auto is_frame = [](const model::NodeEntry* e) {
    return e != nullptr && e->node->kind.tag() == model::NodeKind::Tag::Frame;
  };
  for (std::size_t i = p->children.size(); i-- > 0;) {
    const model::NodeEntry* e = doc.node(p->children[i]);
    if (is_frame(e)) return Parent::node(e->id);
    if (e == nullptr || !e->node->is_layer()) continue;
    const model::ChildList* inside = doc.children(Parent::node(e->id));
    for (std::size_t j = inside ? inside->size() : 0; j-- > 0;) {
      const model::NodeEntry* c = doc.node((*inside)[j]);
      if (is_frame(c)) return Parent::node(c->id);
    }
  }
  return page_frame(doc, page);
}

ToolResult answer(const session::Session& session, const EditOrigin& origin, PageId page,
                  Json extra = Json::object()) {
  const model::Document& doc = target_document(session, origin);
  Json list = Json::array();
  for (const model::Page& p : doc.pages_iter()) list.push_back(page_summary(doc, session, p.id));
  Json out = std::move(extra);
  out["page"] = page_summary(doc, session, page);
  out["pages"] = std::move(list);
  return out;
}

// A page operation's refusal: the lock as the lock, the rest as a failed edit.
ToolError refused(const session::Session& session, const EditOrigin& origin,
                  std::string_view text) {
  return edit_error(session, origin, text);
}

// The name an agent gave, whitespace collapsed; control characters refused.
Result<std::string> checked_name(std::string_view name) {
  std::string collapsed = collapse_whitespace(name);
  if (auto bad = page_ops::check_page_name(collapsed)) return std::unexpected(bad_params(*bad));
  return collapsed;
}

}  // namespace

Json page_summary(const model::Document& doc, const session::Session& session, PageId page) {
  const model::Page* p = doc.page(page);
  return Json{{"id", agent::encode::numeric_id_text(page.value)},
              {"name", p ? std::string(p->name.view()) : std::string()},
              {"current", page == session.current_page()}};
}

ToolResult page_action(session::Session& session, const EditOrigin& origin, const Json& params) {
  auto action = param_choice(params, "action", action_words(), true);
  if (!action) return std::unexpected(action.error());
  const model::Document doc = target_document(session, origin);
  auto page_text = optional_str(params, "page");
  if (!page_text) return std::unexpected(page_text.error());
  auto page = resolve_page(doc, session, *page_text);
  if (!page) return std::unexpected(page.error());

  switch (static_cast<Action>(**action)) {
    case kAdd: {
      auto name = optional_str(params, "name");
      if (!name) return std::unexpected(name.error());
      std::optional<std::string> given;
      if (*name) {
        auto checked = checked_name(**name);
        if (!checked) return std::unexpected(checked.error());
        given = std::move(*checked);
      }
      auto made = page_ops::new_page(session, given, origin.owner);
      if (!made) return std::unexpected(refused(session, origin, made.error()));
      return answer(session, origin, *made);
    }
    case kRename: {
      // A blank name has its own answer, not the reader's.
      auto name = optional_str(params, "name");
      if (!name) return std::unexpected(name.error());
      if (!*name) return std::unexpected(bad_params("“name” is required."));
      auto checked = checked_name(**name);
      if (!checked) return std::unexpected(checked.error());
      if (checked->empty()) {
        return std::unexpected(bad_params("“name” is empty: give the page a name."));
      }
      auto renamed = page_ops::rename_page(session, *page, *checked, origin.owner);
      if (!renamed) return std::unexpected(refused(session, origin, renamed.error()));
      return answer(session, origin, *page);
    }
    case kDuplicate: {
      auto made = page_ops::duplicate_page(session, *page, origin.owner);
      if (!made) return std::unexpected(refused(session, origin, made.error()));
      return answer(session, origin, *made);
    }
    case kReorder:
      // Agents reorder pages with page_move.
      return std::unexpected(agent::method_not_implemented("page"));
    case kMoveObjects: {
      if (!*page_text) {
        return std::unexpected(bad_params("“page” is required: the page the objects go to."));
      }
      auto ids = target_ids(doc, session, params, false);
      if (!ids) return std::unexpected(ids.error());
      for (model::NodeId id : *ids) {
        if (doc.page_of(id) != session.current_page()) {
          return std::unexpected(bad_params(
              fmt::format("{} is on another page. Call page with action “show” for its page first.",
                          id_text(doc, id))));
        }
      }
      if (*page == session.current_page()) {
        return std::unexpected(bad_params("Those objects are already on that page."));
      }
      auto unlocked = unlocked_ids(doc, outermost(doc, *ids));
      if (!unlocked) return std::unexpected(unlocked.error());
      if (doc.locked) return std::unexpected(refused(session, origin, page_ops::kLocked));
      const Parent into = top_frame(doc, *page);
      model::tx::Tx tx = model::tx::Tx::make("Move to page");
      page_ops::add_page_moves(tx, doc, *unlocked, *page, [&](model::NodeId) { return into; });
      if (auto done = page_ops::commit_page_edit(session, std::move(tx), "page.move_objects",
                                                 std::nullopt, origin.owner);
          !done) {
        return std::unexpected(refused(session, origin, done.error()));
      }
      const model::Document& after = target_document(session, origin);
      std::vector<model::NodeId> moved;
      for (model::NodeId id : *unlocked) {
        if (after.page_of(id) == *page) moved.push_back(id);
      }
      if (moved.empty()) return std::unexpected(bad_params("Nothing moved."));
      return answer(session, origin, *page, Json{{"moved", id_texts(after, moved)}});
    }
    case kShow:
      if (!*page_text) return std::unexpected(bad_params("“page” is required: the page to show."));
      session.go_to_page(*page);
      return answer(session, origin, *page);
  }
  return std::unexpected(bad_params("Unknown action."));
}

}  // namespace app::tools::pages
