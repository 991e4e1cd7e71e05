#include "app/canvas_host/canvas_host.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/mqli_map/save.hpp"
#include "app/shared/changes.hpp"
#include "base/utf8.hpp"
#include "commands/cmds/boards.hpp"
#include "commands/cmds/frames.hpp"
#include "commands/cmds/motion_commands.hpp"
#include "commands/transform_edit.hpp"
#include "model/node.hpp"
#include "model/pose.hpp"

namespace app::canvas_host {

using model::NodeId;
using session::Session;

namespace {

constexpr std::string_view kTransformOp = "canvas.transform";
constexpr std::string_view kCopyOp = "canvas.copy";
constexpr std::string_view kGuideOp = "guides.drag";

model::history::EditMeta meta_for(const Session& s, std::string_view op) {
  model::history::EditMeta meta =
      model::history::EditMeta::make(op).with_selection(s.selection(), s.selection());
  meta.page_before = s.current_page();
  return meta;
}

// One of the shared preview slot's canvas, tool or guide gestures.
bool gesture_op(std::string_view op) {
  return op == kTransformOp || op == kCopyOp || op == commands::tools::kGestureOp ||
         op == kGuideOp;
}

// "A or B when A is not a number."
double either(double a, double b) {
  return std::isnan(a) ? b : a;
}

// The person's drawing and dragging on a locked document is never refused
// in silence: one note says why, not one per refused frame of a drag.
bool refused(Session& s) {
  if (!s.committed().locked) return false;
  const std::string text = model::message(model::HistoryError::Locked{});
  if (s.notes().empty() || s.notes().front().text != text) s.add_plain_note("Locked", text);
  return false;
}

}  // namespace

bool preview_edit(Session& s, model::tx::Tx tx, std::string_view op) {
  return s.preview_edit(std::move(tx), op).has_value() || refused(s);
}

bool commit_preview_edit(Session& s, std::string_view label) {
  return s.commit_preview(label).has_value();
}

bool cancel_preview_edit(Session& s) {
  return s.cancel_preview();
}

std::expected<void, std::string> apply_or_note(Session& s, model::tx::Tx tx, std::string_view op,
                                               std::string_view failure) {
  if (auto done = s.commit(std::move(tx), op); !done) {
    std::string reason = model::message(done.error());
    s.add_note(failure, reason, {});
    return std::unexpected(std::move(reason));
  }
  return {};
}

// ---------------------------------------------------------------- canvas

model::Document CanvasHostImpl::document() const {
  return handle_->read([](const Session& s) {
    if (s.mode() != commands::AppMode::Motion) return s.shown();
    return model::pose_document(s.shown(), s.current_page(), s.player().playhead);
  });
}

bool CanvasHostImpl::typed_line_previewing() const {
  // The preview slot is shared; what the gestures did not open, the
  // command bar's typed line did.
  return handle_->read([](const Session& s) {
    const model::history::LivePreview* p = s.history().live_preview();
    return p != nullptr && !(p->meta.op && gesture_op(p->meta.op->view()));
  });
}

model::PageId CanvasHostImpl::current_page() const {
  return handle_->read([](const Session& s) { return s.current_page(); });
}

std::vector<NodeId> CanvasHostImpl::selection() const {
  return handle_->read([](const Session& s) {
    return s.mode() == commands::AppMode::Draw ? std::vector<NodeId>{} : s.selection();
  });
}

void CanvasHostImpl::select(std::vector<NodeId> ids) {
  handle_->edit([&](Session& s) { s.select_nodes(std::move(ids)); });
}

void CanvasHostImpl::preview_transform_keyed(std::span<const NodeId> ids, const geom::Affine& m) {
  handle_->edit([&](Session& s) {
    const commands::CommandContext ctx(s.command_env(), s.history().base());
    model::tx::Tx tx = commands::cmds::motion::key_edit_in_motion(
        ctx, edit::transform_transaction(ctx.document, ids, m));
    if (!tx.ops.empty()) (void)preview_edit(s, std::move(tx), kTransformOp);
  });
}

void CanvasHostImpl::preview_transform(std::span<const NodeId> ids, const geom::Affine& m) {
  handle_->edit([&](Session& s) {
    model::tx::Tx tx = edit::transform_transaction(s.history().base(), ids, m);
    if (!tx.ops.empty()) (void)preview_edit(s, std::move(tx), kTransformOp);
  });
}

void CanvasHostImpl::preview_move(std::span<const NodeId> ids, const geom::Affine& m, double x,
                                  double y) {
  handle_->edit([&](Session& s) {
    const commands::CommandContext ctx(s.command_env(), s.history().base());
    model::tx::Tx tx = ctx.mode == commands::AppMode::Motion && ctx.player.auto_key
                           ? commands::cmds::motion::key_edit_in_motion(
                                 ctx, edit::transform_transaction(ctx.document, ids, m))
                           : edit::move_transaction(ctx.document, s.current_page(), ids, m, x, y);
    if (!tx.ops.empty()) (void)preview_edit(s, std::move(tx), kTransformOp);
  });
}

std::vector<NodeId> CanvasHostImpl::preview_copy(std::span<const NodeId> ids,
                                                 const geom::Affine& m) {
  return handle_->edit([&](Session& s) {
    const commands::CommandContext ctx(s.command_env(), s.history().base());
    auto drag = copy_drag_.borrow_mut();
    const std::vector<NodeId> top = edit::outermost(ctx.document, ids);
    if (!*drag || (*drag)->top_level != top) {
      drag->reset();
      std::vector<edit::CopyEntry> copies = edit::prepare_copies(ctx, ids);
      if (!copies.empty()) *drag = CopyDrag{top, std::move(copies)};
    }
    if (!*drag) return std::vector<NodeId>{};
    model::tx::Tx tx = edit::copy_transaction(ctx.document, (*drag)->copies, m, "Copy");
    std::vector<NodeId> copies = edit::copy_ids((*drag)->copies);
    if (!preview_edit(s, std::move(tx), kCopyOp)) return std::vector<NodeId>{};
    return copies;
  });
}

bool CanvasHostImpl::draw_shape(std::string_view kind, double x0, double y0, double x1, double y1) {
  const geom::Rect rect{
      std::min(either(x0, x1), either(x1, x0)), std::min(either(y0, y1), either(y1, y0)),
      std::max(either(x0, x1), either(x1, x0)), std::max(either(y0, y1), either(y1, y0))};
  return handle_->edit([&](Session& s) {
    const model::Document& base = s.history().base();
    const model::PageId page = s.current_page();
    if (kind == "frame" || kind == "browser") {
      commands::cmds::frames::NewFrame made;
      if (kind == "frame") {
        made =
            commands::cmds::frames::new_plain_frame(base, page, rect, std::nullopt, std::nullopt);
      } else {
        const double x = std::round(rect.x0);
        const double y = std::round(rect.y0);
        const double w = std::max(std::round(rect.x1 - rect.x0), 1.0);
        const double h = std::max(std::round(rect.y1 - rect.y0), 1.0);
        auto view = std::make_shared<model::BrowserView>();
        view->on = true;
        made = commands::cmds::frames::new_frame(base, page, geom::Rect{x, y, x + w, y + h},
                                                 "Browser View", std::nullopt, std::move(view));
      }
      const NodeId id = made.frame;
      return s.commit(std::move(made.tx), kind == "frame" ? "draw.frame" : "draw.browser",
                      std::vector<NodeId>{id})
                 .has_value() ||
             refused(s);
    }
    std::string_view name = "Line";
    model::NodeKind node_kind = model::NodeKind::path(
        geom::BezPath{geom::PathEl::move_to({x0, y0}), geom::PathEl::line_to({x1, y1})});
    bool filled = false;
    if (kind == "rectangle") {
      name = "Rectangle";
      node_kind = model::NodeKind(model::NodeKind::Rect{rect, {}, {}});
      filled = true;
    } else if (kind == "ellipse") {
      name = "Ellipse";
      node_kind = model::NodeKind(model::NodeKind::Ellipse{rect});
      filled = true;
    }
    // Into the active layer when it can take drawing on this page, else the
    // page; then into the frame under the centre.
    const model::Document& shown = s.shown();
    model::Parent candidate = model::Parent::page(page);
    if (s.active_layer()) {
      const model::NodeEntry* e = shown.node(*s.active_layer());
      if (e != nullptr && e->node->is_layer() && e->node->visible && !e->node->locked &&
          shown.page_of(*s.active_layer()) == page) {
        candidate = model::Parent::node(*s.active_layer());
      }
    }
    const model::Parent parent = commands::cmds::boards::parent_at_point(
        base, page, candidate, (rect.x0 + rect.x1) * 0.5, (rect.y0 + rect.y1) * 0.5);
    model::Node node = model::Node::make(name, std::move(node_kind));
    node.transform = commands::node_world_inverse(base, parent);
    if (filled)
      node.paints = std::make_shared<const std::vector<model::paint::Paint>>(1, s.shape_fill());
    if (s.shape_stroke().width > 0) {
      node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(1, s.shape_stroke());
    }
    model::Subtree subtree =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(node)));
    const NodeId id = subtree.entries.front().id;
    const model::ChildList* children = base.children(parent);
    const std::uint64_t index = children ? children->size() : 0;
    model::tx::Tx tx =
        model::tx::Tx::make(fmt::format("Draw {}", name))
            .with(model::tx::TxOp::Insert{parent, std::move(subtree.entries), index});
    return s.commit(std::move(tx), "draw.shape", std::vector<NodeId>{id}).has_value() || refused(s);
  });
}

std::pair<double, double> CanvasHostImpl::default_frame_size() const {
  return handle_->read([](const Session& s) {
    const mqli_map::LoadedRecord& rec = s.loaded_record();
    const auto [w, h] =
        mqli_map::save::default_frame_size(rec.file.extras, rec.file.width, rec.file.height);
    const auto fits = [](double v) { return std::isfinite(v) && v >= 1.0 && v <= 1'000'000.0; };
    return fits(w) && fits(h) ? std::pair{w, h} : std::pair{1280.0, 800.0};
  });
}

std::optional<NodeId> CanvasHostImpl::new_text(std::string text, double x, double y) {
  return handle_->edit([&](Session& s) -> std::optional<NodeId> {
    auto made = s.new_text(text, x, y);
    if (!made) return std::nullopt;
    return *made;
  });
}

void CanvasHostImpl::end_text_edit(NodeId node) {
  handle_->edit([&](Session& s) { s.end_text_edit(node); });
}

void CanvasHostImpl::commit_preview(std::string_view label) {
  std::vector<NodeId> copies;
  {
    auto drag = copy_drag_.borrow_mut();
    if (*drag) copies = edit::copy_ids((*drag)->copies);
    drag->reset();
  }
  handle_->edit([&](Session& s) {
    std::optional<std::vector<NodeId>> select;
    if (!copies.empty()) select = std::move(copies);
    (void)s.commit_preview(label, std::move(select));
  });
}

void CanvasHostImpl::cancel_preview() {
  copy_drag_.borrow_mut()->reset();
  handle_->edit([](Session& s) { (void)cancel_preview_edit(s); });
}

void CanvasHostImpl::edit_text(NodeId node, std::span<const ui::text_edit::TextEdit> edits,
                               std::string text) {
  handle_->edit([&](Session& s) {
    model::tx::Tx tx = edit::text_transaction(s.history().base(), node, edits, text);
    if (tx.ops.empty()) return;
    // Never folded: one undo takes back one keystroke.
    (void)s.apply_edit(std::move(tx), meta_for(s, "text.edit"), false);
  });
}

void CanvasHostImpl::apply_text_format(model::tx::Tx tx, std::optional<std::string> label) {
  if (tx.ops.empty()) return;
  handle_->edit([&](Session& s) {
    const std::string step = label ? *label : std::string("text.format");
    model::history::EditMeta meta = meta_for(s, step);
    const std::optional<NodeId> editing = s.editing_text();
    bool into_last = false;
    if (label && editing) {
      for (const model::tx::TxOp& op : tx.ops) {
        const auto* set = op.get<model::tx::TxOp::SetNode>();
        into_last = into_last || (set != nullptr && set->id == *editing);
      }
    }
    // A run of formatting while typing stays one step with the typing.
    if (into_last) {
      if (s.amend_last_edit(tx)) return;
    }
    if (!s.apply_edit(std::move(tx), std::move(meta), label.has_value())) (void)refused(s);
  });
}

bool CanvasHostImpl::adjust_text(NodeId node, std::string_view command, std::size_t start,
                                 std::size_t end) {
  return handle_->edit([&](Session& s) { return s.adjust_text(node, command, start, end); });
}

void CanvasHostImpl::set_text_range(NodeId node, std::size_t a, std::size_t b) {
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  const TextRange range = handle_->read([&](const Session& s) {
    const model::NodeEntry* e = s.shown().node(node);
    const auto* t = e ? e->node->kind.get<model::NodeKind::Text>() : nullptr;
    if (t == nullptr) return TextRange{node, lo, hi};
    const std::string_view text = t->run.text.view();
    return TextRange{node, base::snap_to_char_boundary(text, lo),
                     base::snap_to_char_boundary(text, hi)};
  });
  if (text_range_ == range) return;
  text_range_ = range;
  handle_->edit([](Session& s) { shared::changes::queue(s, shared::changes::kProperties); });
}

std::optional<std::pair<NodeId, std::pair<std::size_t, std::size_t>>> CanvasHostImpl::text_range()
    const {
  if (!text_range_) return std::nullopt;
  return std::pair{text_range_->node, std::pair{text_range_->start, text_range_->end}};
}

void CanvasHostImpl::on_change(std::function<void(bool)> callback) {
  callbacks_.borrow_mut()->push_back(std::move(callback));
}

std::shared_ptr<CanvasHostImpl> CanvasHostImpl::make(std::shared_ptr<SharedHandle> handle) {
  auto host = std::make_shared<CanvasHostImpl>(handle);
  std::weak_ptr<CanvasHostImpl> weak = host;
  handle->subscribe([weak](session::ChangeKind kind) {
    const auto host = weak.lock();
    if (!host || !(kind == 0 || kind == 1 || kind == 2 || kind == 7 || kind == 11)) return;
    // Copied out, so a callback may register another.
    const std::vector<std::function<void(bool)>> callbacks = *host->callbacks_.borrow();
    for (const auto& cb : callbacks) cb(kind <= 1);
  });
  return host;
}

// ---------------------------------------------------------------- tools

namespace {

// The session's side of the window's tool host: its selection and page,
// every step through its one edit road, redraws queued.
class SessionRoad final : public commands::tools::EditRoad {
 public:
  explicit SessionRoad(std::shared_ptr<SharedHandle> handle) : handle_(std::move(handle)) {}

  model::Document shown() const override {
    return handle_->read([](const Session& s) { return s.shown(); });
  }
  model::Document base() const override {
    return handle_->read([](const Session& s) { return s.history().base(); });
  }
  bool preview_open() const override {
    return handle_->read([](const Session& s) { return s.history().preview_open(); });
  }
  model::PageId page() const override {
    return handle_->read([](const Session& s) { return s.current_page(); });
  }
  std::vector<NodeId> selection() const override {
    return handle_->read([](const Session& s) { return s.selection(); });
  }
  void select(std::vector<NodeId> ids) override {
    handle_->edit([&](Session& s) { s.select_nodes(std::move(ids)); });
  }
  void preview(model::tx::Tx tx, std::string_view op) override {
    handle_->edit([&](Session& s) { (void)preview_edit(s, std::move(tx), op); });
  }
  std::expected<void, model::HistoryError> commit_preview(std::string_view label) override {
    return handle_->edit([&](Session& s) { return s.commit_preview(label); });
  }
  void cancel_preview() override {
    handle_->edit([](Session& s) { (void)cancel_preview_edit(s); });
  }
  std::expected<void, model::HistoryError> record(model::tx::Tx tx, std::string_view op) override {
    return handle_->edit([&](Session& s) { return s.commit(std::move(tx), op); });
  }
  void note(std::string_view label, std::string_view text) override {
    handle_->edit([&](Session& s) { s.add_note(label, text, {}); });
  }

 private:
  std::shared_ptr<SharedHandle> handle_;
};

}  // namespace

std::shared_ptr<commands::tools::HistoryToolHost> make_tool_host(
    std::shared_ptr<SharedHandle> handle) {
  return std::make_shared<commands::tools::HistoryToolHost>(
      std::make_unique<SessionRoad>(std::move(handle)));
}

// ---------------------------------------------------------------- guides

model::Document GuidesHostImpl::document() const {
  return handle_->read([](const Session& s) { return s.shown(); });
}

model::PageId GuidesHostImpl::current_page() const {
  return handle_->read([](const Session& s) { return s.current_page(); });
}

std::expected<void, std::string> GuidesHostImpl::apply(model::tx::Tx tx, std::string_view op) {
  std::expected<void, std::string> done;
  handle_->edit(
      [&](Session& s) { done = apply_or_note(s, std::move(tx), op, "Could not change the guide"); });
  return done;
}

void GuidesHostImpl::preview(model::tx::Tx tx) {
  handle_->edit([&](Session& s) { (void)preview_edit(s, std::move(tx), kGuideOp); });
}

void GuidesHostImpl::cancel_preview() {
  handle_->edit([](Session& s) { (void)cancel_preview_edit(s); });
}

std::vector<NodeId> GuidesHostImpl::selection() const {
  return handle_->read([](const Session& s) { return s.selection(); });
}

void GuidesHostImpl::select(std::vector<NodeId> ids) {
  handle_->edit([&](Session& s) { s.select_nodes(std::move(ids)); });
}

std::string GuidesHostImpl::page_name() const {
  const model::Document doc = document();
  const model::Page* page = doc.page(current_page());
  return page ? std::string(page->name.view()) : std::string();
}

void GuidesHostImpl::note(std::string_view message) {
  handle_->edit([&](Session& s) { s.add_note(message, {}, {}); });
}

}  // namespace app::canvas_host
