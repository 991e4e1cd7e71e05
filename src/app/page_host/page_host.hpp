#pragma once

// The pages as the pages bar and stage read them: each page is one board
// keyed by the decimal text of its id, measured by its first board (else its
// drawn objects with a margin, else 720 × 430), fingerprinted by what it
// draws so a preview is drawn again only when that changed, and drawn into
// a small PNG picture that a thread of its own writes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/shared/shared.hpp"
#include "base/checked_cell.hpp"
#include "geom/curve.hpp"
#include "model/ids.hpp"

namespace app::page_host {

inline constexpr double kMargin = 20.0;
inline constexpr geom::Rect kDefaultPage{0.0, 0.0, 720.0, 430.0};
inline constexpr std::uint32_t kThumbnailWidth = 352;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// `width` wide, as tall as the rectangle's aspect asks (rounded, at least 1);
// sides under 1 unit count as 1.
[[nodiscard]] PixelSize thumbnail_size(const geom::Rect& page, std::uint32_t width);

// A thumbnail being written; done once the writer thread has finished.
class ThumbnailWrite {
 public:
  ~ThumbnailWrite();
  [[nodiscard]] bool done() const { return done_->load(); }
  // Waits for the writer; the error text when the file was not written.
  std::optional<std::string> wait();

 private:
  friend class PageHost;
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::optional<std::string>> error_ =
      std::make_shared<std::optional<std::string>>();
  std::thread thread_;
};

class PageHost {
 public:
  explicit PageHost(std::shared_ptr<shared::SharedHandle> handle);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  [[nodiscard]] geom::Rect page_bounds(std::string_view key);
  // At least 1 × 1.
  [[nodiscard]] geom::Point board_size(std::string_view key);
  [[nodiscard]] geom::Point board_origin(std::string_view key);
  // Of the page's drawn items and their placements; 0 for no page.
  [[nodiscard]] std::uint64_t page_fingerprint(std::string_view key);
  // Draws the page `width` pixels wide and starts the "mql-thumb" thread
  // that encodes and writes it to `path` (its folder made private); none
  // when the key names no page or the picture cannot be made.
  [[nodiscard]] std::unique_ptr<ThumbnailWrite> write_thumbnail(std::string_view key,
                                                                const std::filesystem::path& path,
                                                                std::uint32_t width);

 private:
  struct RenderState;
  std::shared_ptr<shared::SharedHandle> handle_;
  std::unique_ptr<base::CheckedCell<RenderState>> render_;
};

}  // namespace app::page_host
