#include "export/subject.hpp"

#include <fmt/format.h>

#include "model/node.hpp"

namespace exporter {

namespace subject {

namespace {

std::string page_name(const model::Document& document, model::PageId page) {
  const model::Page* p = document.page(page);
  return p ? std::string(p->name.view()) : std::string();
}

}  // namespace

bool is_shown(const model::Document& document, model::NodeId id) {
  // Bounded by the tree's depth: every step climbs one parent link.
  const model::NodeEntry* entry = document.node(id);
  while (entry != nullptr) {
    if (!entry->node->visible) return false;
    if (entry->parent.is_page()) return true;
    entry = document.node(*entry->parent.node_id());
  }
  return false;
}

std::vector<model::BoardInfo> frames_of_page(const model::Document& document, model::PageId page) {
  if (document.page(page) == nullptr) return {};
  std::vector<model::BoardInfo> frames = document.board_infos(page);
  std::erase_if(frames, [&](const model::BoardInfo& b) { return !is_shown(document, b.id); });
  return frames;
}

std::vector<model::NodeId> page_objects(const model::Document& document, model::PageId page) {
  const model::Page* p = document.page(page);
  if (p == nullptr) return {};
  std::vector<model::NodeId> out;
  for (const model::NodeId child : p->children) {
    const model::NodeEntry* entry = document.node(child);
    if (entry == nullptr) continue;
    if (!entry->node->is_layer()) {
      if (entry->node->visible) out.push_back(child);
      continue;
    }
    if (!entry->node->visible) continue;
    for (const model::NodeId inner : entry->children) {
      const model::NodeEntry* kid = document.node(inner);
      if (kid != nullptr && kid->node->visible) out.push_back(inner);
    }
  }
  return out;
}

std::optional<ExportSubject> frame_subject(const model::Document& document, model::NodeId frame) {
  const std::optional<model::BoardInfo> board = document.board_info(frame);
  if (!board) return std::nullopt;
  return ExportSubject{std::string(board->name.view()), FrameTarget{frame}, board->page};
}

ExportResult<ExportSubject> objects_subject(const model::Document& document, model::PageId page) {
  std::vector<model::NodeId> objects = page_objects(document, page);
  if (objects.empty()) return export_error(std::string(kNothingOnPage));
  return ExportSubject{page_name(document, page), ObjectsTarget{std::move(objects)}, page};
}

ExportResult<ExportSubject> page_subject(const model::Document& document, model::PageId page) {
  const std::vector<model::BoardInfo> frames = frames_of_page(document, page);
  if (frames.empty()) return objects_subject(document, page);
  for (const model::BoardInfo& frame : frames) {
    if (!frame.exported) continue;
    return ExportSubject{std::string(frame.name.view()), FrameTarget{frame.id}, frame.page};
  }
  if (frames.size() == 1) {
    return export_error(fmt::format(
        "{} is set not to export. Turn it on in Properties \u25b8 Object, or pick another frame.",
        exporter::quoted(frames.front().name.view())));
  }
  return export_error(std::string(kEveryFrameOff));
}

ExportResult<std::vector<ExportSubject>> document_subjects(const model::Document& document) {
  std::vector<ExportSubject> out;
  bool had_frames = false;
  for (const model::Page& page : document.pages_iter()) {
    const std::vector<model::BoardInfo> frames = frames_of_page(document, page.id);
    if (frames.empty()) {
      std::vector<model::NodeId> objects = page_objects(document, page.id);
      if (!objects.empty()) {
        out.push_back({std::string(page.name.view()), ObjectsTarget{std::move(objects)}, page.id});
      }
      continue;
    }
    had_frames = true;
    for (const model::BoardInfo& frame : frames) {
      if (frame.exported) {
        out.push_back({std::string(frame.name.view()), FrameTarget{frame.id}, frame.page});
      }
    }
  }
  if (!out.empty()) return out;
  return export_error(std::string(had_frames ? kEveryFrameOff : kNothingInDocument));
}

}  // namespace subject

bool frame_has_paper(const ExportSubject& subject, const model::Document& document) {
  const auto* frame = std::get_if<FrameTarget>(&subject.target);
  if (frame == nullptr) return false;
  const model::NodeEntry* entry = document.node(frame->frame);
  if (entry == nullptr) return false;
  for (const model::paint::Paint& paint : *entry->node->paints) {
    if (paint.visible) return true;
  }
  return false;
}

}  // namespace exporter
