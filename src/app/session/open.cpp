// Bringing files into the session: opening a document or an importable file
// in place of the open one, restoring a recovery copy, placing a file's
// artwork on the current page, and the snapshot saving works from.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/mqli_map/load.hpp"
#include "app/session/open_shared.hpp"
#include "app/session/session.hpp"
#include "commands/geometry.hpp"
#include "io/import/table.hpp"

namespace app::session {

namespace fs = std::filesystem;
using model::NodeId;

namespace {

constexpr double kMinContentSize = 1e-9;

std::string load_error_text(const mqli_map::load::LoadError& error) {
  if (std::holds_alternative<model::TxError>(error.value)) {
    return fmt::format("the file does not make a document: {}", mqli_map::load::message(error));
  }
  return mqli_map::load::message(error);
}

bool is_container(const model::NodeEntry& entry) {
  using Tag = model::NodeKind::Tag;
  const Tag tag = entry.node->kind.tag();
  return tag == Tag::Group || tag == Tag::Frame || tag == Tag::PaintLayer;
}

// The objects that are not containers, in page order; each stands for its
// whole subtree.
std::vector<NodeId> leaf_node_ids(const model::Document& doc) {
  std::vector<NodeId> out;
  std::vector<NodeId> stack;
  for (const model::Page& page : doc.pages_iter()) {
    for (std::size_t i = page.children.size(); i > 0; --i) stack.push_back(page.children[i - 1]);
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      const model::NodeEntry* entry = doc.node(id);
      if (!entry) continue;
      if (!is_container(*entry)) {
        out.push_back(id);
        continue;
      }
      for (std::size_t i = entry->children.size(); i > 0; --i) {
        stack.push_back(entry->children[i - 1]);
      }
    }
  }
  return out;
}

std::optional<geom::Rect> first_board_box(const model::Document& doc) {
  for (const model::Page& page : doc.pages_iter()) {
    const std::vector<NodeId> boards = doc.boards(page.id);
    if (!boards.empty()) return commands::node_world_bounds(doc, boards.front());
  }
  return std::nullopt;
}

// The file read as a .mqli document, whatever its name.
std::expected<PreparedOpen, std::string> prepare_mqli(const fs::path& path,
                                                      mqli_map::load::KeepFile keep) {
  auto opened = mqli_map::load::open_document_file(path, title_from_path(path),
                                                   mqli_map::load::auto_layout(), keep);
  if (!opened) return std::unexpected(opened.error());
  PreparedOpen prepared;
  prepared.path = path;
  prepared.native = true;
  prepared.loaded = std::move(opened->loaded);
  prepared.stamp = autosave::read_file_stamp(path);
  prepared.newer = opened->newer;
  prepared.version = opened->version;
  prepared.unknown_features = std::move(opened->unknown_features);
  prepared.notes = std::move(opened->notes);
  return prepared;
}

}  // namespace

bool Session::is_open_path(const fs::path& path) const {
  if (!path_) return false;
  if (path.native() == path_->native() || path == *path_) return true;
  std::error_code ec1, ec2;
  const fs::path a = fs::canonical(path, ec1);
  const fs::path b = fs::canonical(*path_, ec2);
  return !ec1 && !ec2 && a == b;
}

std::expected<PreparedOpen, std::string> Session::prepare_open(const fs::path& path) {
  return prepare_open(path, mqli_map::load::KeepFile::Yes);
}

std::expected<PreparedOpen, std::string> Session::prepare_open(const fs::path& path,
                                                              mqli_map::load::KeepFile keep) {
  switch (io::import::classify_path(path)) {
    case io::import::FileKind::Native:
      return prepare_mqli(path, keep);
    case io::import::FileKind::Unsupported:
      return std::unexpected(io::import::unsupported_message(path));
    case io::import::FileKind::Design:
    case io::import::FileKind::Picture:
      break;
  }
  io::import::ImportResult imported = io::import::classify_path(path) == io::import::FileKind::Picture
                                          ? app::import::import_picture(path)
                                          : io::import::import_file(path);
  if (!imported) return std::unexpected(std::move(imported.error()));
  imported->document.generator = std::string(mqli_map::kGenerator);
  auto loaded = mqli_map::load::file_to_document(std::move(imported->document),
                                                 title_from_path(path), false,
                                                 mqli_map::load::auto_layout(), true, keep);
  if (!loaded) return std::unexpected(load_error_text(loaded.error()));
  PreparedOpen prepared;
  prepared.path = path;
  prepared.loaded = std::move(*loaded);
  prepared.notes = std::move(imported->notes);
  return prepared;
}

std::vector<std::string> Session::finish_open(PreparedOpen prepared) {
  replace_document(std::move(prepared.loaded), std::nullopt, std::nullopt, false, false);
  if (prepared.native) {
    attach_file(prepared.path, prepared.stamp, prepared.newer, prepared.version,
                prepared.unknown_features);
  }
  for (const std::string& note : prepared.notes) add_plain_note("Open", note);
  if (prepared.native) return {};
  return std::move(prepared.notes);
}

std::expected<void, std::string> Session::open_file(const fs::path& path) {
  auto prepared = prepare_mqli(path, mqli_map::load::KeepFile::Yes);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  (void)finish_open(std::move(*prepared));
  return {};
}

std::expected<std::vector<std::string>, std::string> Session::open_path(const fs::path& path) {
  if (is_open_path(path)) return std::vector<std::string>{};
  auto prepared = prepare_open(path);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return finish_open(std::move(*prepared));
}

std::expected<std::vector<std::string>, std::string> Session::place_file(const fs::path& path) {
  const std::string title = title_from_path(path);
  io::import::ImportResult imported;
  switch (io::import::classify_path(path)) {
    case io::import::FileKind::Native:
      return std::unexpected(std::string("Open a .mqli file with Open."));
    case io::import::FileKind::Unsupported:
      return std::unexpected(io::import::unsupported_message(path));
    case io::import::FileKind::Design:
      imported = io::import::import_first_page(path);
      break;
    case io::import::FileKind::Picture:
      imported = app::import::import_picture(path);
      break;
  }
  if (!imported) return std::unexpected(std::move(imported.error()));
  auto loaded = mqli_map::load::file_to_document(std::move(imported->document), title, false,
                                                 mqli_map::load::auto_layout(), false);
  if (!loaded) return std::unexpected(load_error_text(loaded.error()));
  const model::Document& source = loaded->document;

  const std::vector<NodeId> leaves = leaf_node_ids(source);
  if (leaves.empty()) return std::unexpected(fmt::format("\u201c{}\u201d has nothing to place.", title));

  std::optional<geom::Rect> content;
  for (NodeId leaf : leaves) {
    const geom::Rect box = commands::node_world_bounds(source, leaf);
    const double w = box.width(), h = box.height();
    if (!std::isfinite(w) || !std::isfinite(h) || !(w * h > 0.0)) continue;
    content = content ? content->united(box) : box;
  }
  if (!content) content = first_board_box(source);
  if (!content) content = geom::Rect{0.0, 0.0, 100.0, 100.0};

  const model::Document& doc = shown();
  const std::vector<NodeId> boards = doc.boards(current_page_);
  const geom::Rect target =
      boards.empty() ? *content : commands::node_world_bounds(doc, boards.front());
  double scale = std::min(target.width() / std::max(content->width(), kMinContentSize),
                          target.height() / std::max(content->height(), kMinContentSize));
  // Shrunk to fit, never enlarged.
  if (!(scale < 1.0)) scale = 1.0;
  const geom::Point from = content->center();
  const geom::Point to = target.center();
  geom::Affine placed = geom::Affine::scale(scale);
  placed.e = to.x - scale * from.x;
  placed.f = to.y - scale * from.y;

  model::Parent parent = model::Parent::page(current_page_);
  if (const model::Page* page = doc.page(current_page_); page && page->children.size() > 0) {
    const NodeId top = page->children[page->children.size() - 1];
    if (const model::NodeEntry* entry = doc.node(top); entry && entry->node->is_layer()) {
      parent = model::Parent::node(top);
    }
  }
  model::Node group_node = model::Node::make(title, model::NodeKind::Tag::Group);
  group_node.transform = placed;
  model::Subtree group = model::Subtree::make(std::make_shared<const model::Node>(group_node));
  const NodeId group_id = group.entries.front().id;
  model::tx::Tx tx = model::tx::Tx::make("Place").append_child(doc, parent,
                                                              std::move(group.entries.front()));
  std::vector<model::Subtree> copies =
      app::import::rekey_node_ids(source, leaves, model::Parent::node(group_id));
  std::uint64_t index = 0;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    std::vector<model::NodeEntry>& copy = copies[i].entries;
    if (copy.empty()) continue;
    // Where the object stood on its page, whatever held it there.
    model::Node top = *copy.front().node;
    top.transform = commands::node_world_transform(source, leaves[i]);
    copy.front().node = std::make_shared<const model::Node>(std::move(top));
    tx.push(model::tx::TxOp::Insert{model::Parent::node(group_id), std::move(copy), index++});
  }
  for (const auto& [key, image] : source.images_iter()) {
    if (!doc.image(key)) tx.push(model::tx::TxOp::SetImage{key, image});
  }
  if (auto done = commit(std::move(tx), "file.place", std::vector<NodeId>{group_id}); !done) {
    return std::unexpected(model::message(done.error()));
  }

  std::vector<std::string> notes;
  for (std::string& note : imported->notes) {
    if (!notes.empty() && notes.back() == note) continue;
    notes.push_back(std::move(note));
  }
  for (const std::string& note : notes) add_plain_note("Place", note);
  return notes;
}

void Session::set_page_size(double width, double height) {
  auto record = std::make_shared<mqli_map::LoadedRecord>(*document_state_);
  record->file.width = width;
  record->file.height = height;
  document_state_ = std::move(record);
}

SaveSnapshot Session::save_snapshot() const {
  SaveSnapshot snapshot;
  // The committed document: a gesture still in progress is not saved.
  snapshot.document = committed();
  snapshot.title = title();
  snapshot.record = document_state_;
  snapshot.page = current_page_;
  snapshot.selection = selection_;
  return snapshot;
}

std::expected<void, std::string> Session::restore_recovery(const RecoveryEntry& entry) {
  const std::string title =
      entry.path ? title_from_path(fs::path(*entry.path)) : std::string("Untitled");
  auto opened = mqli_map::load::open_document_file(entry.copy_path, title,
                                                   mqli_map::load::auto_layout());
  if (!opened) return std::unexpected(opened.error());
  std::optional<fs::path> path;
  if (entry.path) path = fs::path(*entry.path);
  replace_document(std::move(opened->loaded), std::move(path), entry.stamp, false, true);
  autosave::remove_in_state_folder(autosave_config_.folder, entry.key);
  if (autosave_) autosave_->recount();
  return {};
}

}  // namespace app::session
