#pragma once

// The pages' pictures kept current: after each change every page is queued
// (the current page first) and checked one page per idle call; only a page
// whose fingerprint is new or changed is drawn again, into
// "{document key}-{page id}.png" in the thumbnails folder.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/page_host/page_host.hpp"

typedef struct _GtkWindow GtkWindow;

namespace app::page_host {

class PreviewPass {
 public:
  PreviewPass(std::shared_ptr<shared::SharedHandle> handle, std::shared_ptr<PageHost> host,
              std::filesystem::path thumbs_folder);
  ~PreviewPass();

  // Every page of the document, the current one first, replaces the queue;
  // whether the queue was empty (so a pass must be scheduled). Another
  // document forgets the fingerprints seen.
  bool queue_all();
  // Checks the front page; whether pages still wait.
  bool step();
  // Waits for the thumbnails being written.
  void finish_writes();

  [[nodiscard]] std::uint64_t pages_rendered() const { return pages_rendered_; }
  [[nodiscard]] std::size_t queued() const { return queue_.size(); }

 private:
  std::shared_ptr<shared::SharedHandle> handle_;
  std::shared_ptr<PageHost> host_;
  std::filesystem::path folder_;
  std::string document_key_;
  std::deque<std::string> queue_;
  std::unordered_map<std::string, std::uint64_t> fingerprints_;
  std::vector<std::unique_ptr<ThumbnailWrite>> writes_;
  std::uint64_t pages_rendered_ = 0;
};

// The main window's previews: a pass after every document change, as an
// idle source of low priority; released with the window.
void start_previews_for_window(GtkWindow* window, std::shared_ptr<shared::SharedHandle> handle);

}  // namespace app::page_host
