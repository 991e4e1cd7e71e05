#include "agent/read/read.hpp"

#include <fmt/format.h>

#include "agent/encode/codec.hpp"
#include "agent/encode/ids.hpp"
#include "agent/encode/pages.hpp"
#include "model/board.hpp"
#include "model/document.hpp"
#include "text/unicode.hpp"

namespace agent::read {

using nlohmann::json;

namespace {

model::PageId current_page_of(const ReadContext& context, const model::Document& doc) {
  if (context.current_page && doc.page(*context.current_page)) return *context.current_page;
  return doc.pages[0].id;
}

// A page by its numeric id text, else by exact name, else by name ignoring
// case; the first in page order wins.
const model::Page* find_page(const model::Document& doc, std::string_view text) {
  if (const auto id = encode::parse_numeric_id(text)) {
    if (const model::Page* page = doc.page(model::PageId(*id))) return page;
  }
  for (const model::Page& page : doc.pages) {
    if (page.name == text) return &page;
  }
  const std::string lowered = text::unicode::to_lower(text);
  for (const model::Page& page : doc.pages) {
    if (text::unicode::to_lower(page.name.view()) == lowered) return &page;
  }
  return nullptr;
}

std::string page_names(const model::Document& doc) {
  std::string out;
  for (const model::Page& page : doc.pages) {
    if (!out.empty()) out += ", ";
    out += fmt::format("“{}”", page.name.view());
  }
  return out;
}

json selected_texts(const model::Document& doc, const std::vector<model::NodeId>& ids) {
  json out = json::array();
  for (const model::NodeId id : ids) out.push_back(encode::node_uuid_text(doc, id));
  return out;
}

std::vector<model::NodeId> present(const model::Document& doc,
                                   const std::vector<model::NodeId>& ids) {
  std::vector<model::NodeId> out;
  for (const model::NodeId id : ids) {
    if (doc.node(id)) out.push_back(id);
  }
  return out;
}

json proposal_json(const std::optional<std::string>& title) {
  return {{"open", title.has_value()}, {"title", title.value_or("")}};
}

}  // namespace

std::expected<json, ToolError> document_get(const ReadContext& context, const model::Document& doc,
                                            const json& params) {
  bool include_images = false;
  std::optional<std::string> asked;
  if (params.is_object()) {
    if (const auto it = params.find("includeImages"); it != params.end() && !it->is_null()) {
      if (!it->is_boolean()) {
        return std::unexpected(ToolError{"“includeImages” must be true or false.", kInvalidParams});
      }
      include_images = it->get<bool>();
    }
    if (const auto it = params.find("page"); it != params.end() && !it->is_null()) {
      if (!it->is_string()) return std::unexpected(ToolError{"“page” must be a string.", kInvalidParams});
      asked = it->get<std::string>();
    }
  }

  const model::PageId current = current_page_of(context, doc);
  std::vector<const model::Page*> listed;
  model::PageId current_text_page = current;
  if (doc.pages.size() == 1) {
    listed.push_back(&doc.pages[0]);
  } else if (!asked) {
    listed.push_back(doc.page(current));
  } else if (*asked == "all") {
    for (const model::Page& page : doc.pages) listed.push_back(&page);
  } else {
    const model::Page* page = find_page(doc, *asked);
    if (!page) {
      return std::unexpected(
          ToolError{fmt::format("There is no page “{}”. The pages are {}. document_get lists "
                                "them with their ids.",
                                *asked, page_names(doc)),
                    kInvalidParams});
    }
    listed.push_back(page);
    current_text_page = page->id;
  }

  json objects = json::array();
  json frames = json::array();
  json guides = json::array();
  for (const model::Page* page : listed) {
    const std::vector<model::NodeId> ids = encode::page_object_ids(doc, *page);
    objects.get_ref<json::array_t&>().reserve(objects.size() + ids.size());
    for (const model::NodeId id : ids) {
      objects.push_back(encode::encode_node(doc, *doc.node(id), include_images));
    }
    for (const model::BoardInfo& board : doc.board_infos(page->id)) {
      frames.push_back(encode::encode_frame_entry(doc, board));
    }
    for (json& guide : encode::encode_guides(*page->guides, *page))
      guides.push_back(std::move(guide));
  }
  json pages = json::array();
  for (const model::Page& page : doc.pages)
    pages.push_back(encode::encode_page_entry(page, current));

  json out = json::object();
  out["format"] = "marqueline";
  out["version"] = doc.pages.size() < 2 ? 5 : 6;
  if (frames.empty()) {
    out["width"] = 0;
    out["height"] = 0;
    out["background"] = "#00000000";
  } else {
    out["width"] = frames[0]["width"];
    out["height"] = frames[0]["height"];
    out["background"] = frames[0]["background"];
  }
  out["objects"] = std::move(objects);
  out["frames"] = std::move(frames);
  out["guides"] = std::move(guides);
  out["pages"] = std::move(pages);
  out["currentPage"] = encode::numeric_id_text(current_text_page.value);
  if (doc.locked) out["locked"] = true;
  out["selection"] = selected_texts(doc, present(doc, context.selection));
  if (context.active_layer) {
    out["activeLayer"] = encode::node_uuid_text(doc, *context.active_layer);
  }
  out["proposal"] = proposal_json(context.proposal_title);
  return out;
}

json selection_get(const ReadContext& context, const model::Document& doc) {
  const std::vector<model::NodeId> selected = present(doc, context.selection);
  json objects = json::array();
  std::optional<geom::Rect> bounds;
  for (const model::NodeId id : selected) {
    for (const model::NodeId member : doc.subtree_ids(id)) {
      objects.push_back(encode::encode_node(doc, *doc.node(member), false));
    }
    if (const auto box = encode::node_box(doc, id)) bounds = bounds ? bounds->united(*box) : *box;
  }
  json out = json::object();
  out["selection"] = selected_texts(doc, selected);
  out["objects"] = std::move(objects);
  out["bounds"] = bounds ? encode::rect_array(*bounds) : json(nullptr);
  return out;
}

json status_json(const std::optional<StatusSnapshot>& snapshot) {
  json out = {{"running", true},
              {"document", snapshot ? snapshot->document : false},
              {"tool", snapshot ? snapshot->tool : std::string("select")},
              {"proposal", snapshot ? snapshot->proposal_title.value_or("") : std::string()}};
  if (snapshot && snapshot->extra.is_object()) {
    for (const auto& [key, value] : snapshot->extra.items()) out[key] = value;
  }
  return out;
}

}  // namespace agent::read
