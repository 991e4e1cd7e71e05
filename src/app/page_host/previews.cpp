#include "app/page_host/previews.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "app/pages/agent_pages.hpp"
#include "app/session/session.hpp"
#include "base/app_dirs.hpp"

namespace app::page_host {

namespace {

// Below redrawing (GTK draws at 120): checks never hold up input or drawing.
constexpr int kPreviewPriority = 300;

}  // namespace

PreviewPass::PreviewPass(std::shared_ptr<shared::SharedHandle> handle,
                         std::shared_ptr<PageHost> host, std::filesystem::path thumbs_folder)
    : handle_(std::move(handle)), host_(std::move(host)), folder_(std::move(thumbs_folder)) {}

PreviewPass::~PreviewPass() {
  finish_writes();
}

bool PreviewPass::queue_all() {
  auto [key, keys] = handle_->read([](const session::Session& s) {
    std::vector<std::string> out;
    const model::PageId current = s.current_page();
    for (const model::Page& p : s.shown().pages_iter()) {
      std::string text = std::to_string(p.id.value);
      if (p.id == current) {
        out.insert(out.begin(), std::move(text));
      } else {
        out.push_back(std::move(text));
      }
    }
    return std::pair(s.key(), std::move(out));
  });
  if (key != document_key_) {
    document_key_ = std::move(key);
    fingerprints_.clear();
  }
  const bool was_empty = queue_.empty();
  queue_.assign(std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
  return was_empty;
}

bool PreviewPass::step() {
  // Writers that finished are let go.
  std::erase_if(writes_, [](const std::unique_ptr<ThumbnailWrite>& w) { return w->done(); });
  if (queue_.empty()) return false;
  const std::string key = std::move(queue_.front());
  queue_.pop_front();
  const std::uint64_t print = host_->page_fingerprint(key);
  auto [slot, fresh] = fingerprints_.try_emplace(key, print);
  if (fresh || slot->second != print) {
    slot->second = print;
    const std::filesystem::path path = pages::AgentPagesHost::thumbnail_path(
        folder_, document_key_, model::PageId(std::stoull(key)));
    if (auto write = host_->write_thumbnail(key, path, kThumbnailWidth)) {
      ++pages_rendered_;
      writes_.push_back(std::move(write));
    }
  }
  return !queue_.empty();
}

void PreviewPass::finish_writes() {
  for (const std::unique_ptr<ThumbnailWrite>& w : writes_) (void)w->wait();
  writes_.clear();
}

namespace {

struct WindowPreviews {
  std::shared_ptr<PreviewPass> pass;
  bool scheduled = false;
};

void schedule(const std::shared_ptr<WindowPreviews>& previews) {
  if (previews->scheduled) return;
  previews->scheduled = true;
  auto* weak = new std::weak_ptr<WindowPreviews>(previews);
  g_idle_add_full(
      kPreviewPriority,
      [](gpointer data) -> gboolean {
        auto held = static_cast<std::weak_ptr<WindowPreviews>*>(data)->lock();
        if (!held) return G_SOURCE_REMOVE;
        if (held->pass->step()) return G_SOURCE_CONTINUE;
        held->scheduled = false;
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<WindowPreviews>*>(data); });
}

}  // namespace

void start_previews_for_window(GtkWindow* window, std::shared_ptr<shared::SharedHandle> handle) {
  auto previews = std::make_shared<WindowPreviews>();
  previews->pass = std::make_shared<PreviewPass>(handle, std::make_shared<PageHost>(handle),
                                                 base::runtime_dir() / "thumbs");
  const std::weak_ptr<WindowPreviews> weak = previews;
  handle->subscribe([weak](shared::ChangeKind kind) {
    // 7: the document or the page on show changed.
    if (kind != 7) return;
    if (auto held = weak.lock()) {
      held->pass->queue_all();
      schedule(held);
    }
  });
  previews->pass->queue_all();
  schedule(previews);
  g_object_set_data_full(
      G_OBJECT(window), "mql-page-previews",
      new std::shared_ptr<WindowPreviews>(std::move(previews)),
      [](gpointer data) { delete static_cast<std::shared_ptr<WindowPreviews>*>(data); });
}

}  // namespace app::page_host
