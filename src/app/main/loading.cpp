#include "app/main/loading.hpp"

#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/log/log.hpp"
#include "base/thread_name.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "io/import/runtime.hpp"
#include "ui/gobject.hpp"
#include "base/utf8.hpp"

namespace app::main {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLoaderKey = "mql-launch-loader";
constexpr std::string_view kLoaderThreadName = "mql-open";

}  // namespace

class PendingOpen {
 public:
  explicit PendingOpen(std::filesystem::path path) : path_(std::move(path)) {}
  PendingOpen(const PendingOpen&) = delete;
  PendingOpen& operator=(const PendingOpen&) = delete;
  ~PendingOpen() {
    if (worker_.joinable()) worker_.join();
    if (notify_ && notify_->release) notify_->release(notify_->data);
  }

  void start() {
    try {
      worker_ = std::thread([this] {
        base::set_thread_name(kLoaderThreadName);
        work();
      });
    } catch (const std::system_error&) {
      work();  // no thread to be had: read it here
    }
  }

  // Runs `on_ready` on the GTK thread (its priority's turn) once the
  // result is there, at once when it already is.
  void when_ready(GSourceFunc on_ready, gpointer data, GDestroyNotify release) {
    std::lock_guard lock(mutex_);
    notify_ = Notify{on_ready, data, release};
    if (result_) post();
  }

  // The result, once; on the GTK thread after `when_ready` fired.
  [[nodiscard]] std::expected<session::PreparedOpen, std::string> take() {
    if (worker_.joinable()) worker_.join();  // it has ended: it posted the call
    std::lock_guard lock(mutex_);
    auto out = std::move(result_).value_or(std::unexpected(refused()));
    result_.reset();
    return out;
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] Clock::time_point started() const { return started_; }

 private:
  struct Notify {
    GSourceFunc call = nullptr;
    gpointer data = nullptr;
    GDestroyNotify release = nullptr;
  };

  std::string refused() const {
    return io::import::file_error(path_, std::string(io::import::kImportFailed));
  }

  void work() {
    std::expected<session::PreparedOpen, std::string> prepared = std::unexpected(refused());
    try {
      prepared = session::Session::prepare_open(path_);
    } catch (...) {
      // A failed allocation outside the import's own worker: the file is
      // refused like any other it cannot take.
    }
    std::lock_guard lock(mutex_);
    result_.emplace(std::move(prepared));
    if (notify_) post();
  }

  // With `mutex_` held.
  void post() {
    g_idle_add_full(G_PRIORITY_DEFAULT, notify_->call, notify_->data, notify_->release);
    notify_.reset();
  }

  const std::filesystem::path path_;
  const Clock::time_point started_ = Clock::now();
  std::mutex mutex_;
  std::optional<std::expected<session::PreparedOpen, std::string>> result_;
  std::optional<Notify> notify_;
  std::thread worker_;
};

namespace {

// Owned by the window.
struct Loader {
  GtkWindow* window = nullptr;
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<PendingOpen> pending;
  std::function<void()> ready;
  GtkWidget* card = nullptr;
  std::vector<ui::gobject::Ref<GtkWidget>> held_back;
};

struct FirstFrame {
  std::filesystem::path path;
  Clock::time_point started;
};

void on_after_paint(GdkFrameClock* clock, gpointer data) {
  const auto* frame = static_cast<const FirstFrame*>(data);
  const double seconds = std::chrono::duration<double>(Clock::now() - frame->started).count();
  log::append(log::kNote, opened_line(frame->path, seconds));
  // Frees `frame`: nothing may use it after this line.
  g_signal_handlers_disconnect_by_data(clock, data);
}

// Logs the first frame drawn with the opened document in it.
void watch_first_frame(GtkWindow* window, const Loader& loader) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  if (clock == nullptr) return;  // not shown (a daemon's window)
  g_signal_connect_data(clock, "after-paint", G_CALLBACK(on_after_paint),
                        new FirstFrame{loader.pending->path(), loader.pending->started()},
                        [](gpointer data, GClosure*) { delete static_cast<FirstFrame*>(data); },
                        GConnectFlags{});
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

// The card over the window's content, which takes no input meanwhile.
void show_card(Loader& loader) {
  GtkWidget* content = gtk_window_get_child(loader.window);
  if (content == nullptr || !GTK_IS_OVERLAY(content)) return;
  for (GtkWidget* child = gtk_widget_get_first_child(content); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_get_sensitive(child)) continue;
    gtk_widget_set_sensitive(child, FALSE);
    loader.held_back.push_back(ui::gobject::Ref<GtkWidget>::ref(child));
  }
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(card, "osd");
  gtk_widget_add_css_class(card, "loading-card");
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  for (auto* set : {gtk_widget_set_margin_start, gtk_widget_set_margin_end,
                    gtk_widget_set_margin_top, gtk_widget_set_margin_bottom}) {
    set(card, 12);
  }
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_box_append(GTK_BOX(card), spinner);
  GtkWidget* label = gtk_label_new(opening_text(loader.pending->path()).c_str());
  gtk_box_append(GTK_BOX(card), label);
  gtk_overlay_add_overlay(GTK_OVERLAY(content), card);
  loader.card = card;
}

void hide_card(Loader& loader) {
  if (loader.card != nullptr) {
    if (GtkWidget* content = gtk_widget_get_parent(loader.card); GTK_IS_OVERLAY(content)) {
      gtk_overlay_remove_overlay(GTK_OVERLAY(content), loader.card);
    }
    loader.card = nullptr;
  }
  for (const auto& child : loader.held_back) gtk_widget_set_sensitive(child.get(), TRUE);
  loader.held_back.clear();
}

// On the GTK thread, once the worker has its result.
void finish(Loader& loader) {
  auto taken = loader.pending->take();
  // What reading and decoding freed sits in the workers' malloc arenas, which
  // the window's allocations never reuse: hand it back before the scene is
  // built.
  ::malloc_trim(0);
  if (taken) {
    loader.shared->edit([&](session::Session& s) { (void)s.finish_open(std::move(*taken)); });
    watch_first_frame(loader.window, loader);
  } else {
    // The person reads it in the window as well as in the log.
    const std::string message = fmt::format(
        "\u201c{}\u201d could not be opened. {}",
        base::to_valid_utf8(loader.pending->path().filename().string()), taken.error());
    log::report_error(message);
    loader.shared->edit([&](session::Session& s) { s.add_plain_note("Open", message); });
  }
  hide_card(loader);
  if (auto ready = std::move(loader.ready)) ready();
}

gboolean on_result(gpointer data) {
  auto loader = static_cast<std::weak_ptr<Loader>*>(data)->lock();
  if (!loader) return G_SOURCE_REMOVE;  // the window went first
  GtkWindow* window = loader->window;
  finish(*loader);
  g_object_set_data(G_OBJECT(window), kLoaderKey, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string opening_text(const std::filesystem::path& path) {
  return fmt::format("Opening \u201c{}\u201d\u2026", io::import::file_name_of(path));
}

std::string opened_line(const std::filesystem::path& path, double seconds) {
  return fmt::format("{}\u201c{}\u201d: first frame after {:.2f} s", kOpenedPrefix,
                     io::import::file_name_of(path), seconds);
}

std::shared_ptr<PendingOpen> begin_open(std::filesystem::path path) {
  auto pending = std::make_shared<PendingOpen>(std::move(path));
  pending->start();
  return pending;
}

void open_in_background(GtkWindow* window, std::shared_ptr<shared::SharedHandle> shared,
                        std::shared_ptr<PendingOpen> pending, std::function<void()> ready) {
  auto loader = std::make_shared<Loader>();
  loader->window = window;
  loader->shared = std::move(shared);
  loader->pending = std::move(pending);
  loader->ready = std::move(ready);
  show_card(*loader);
  g_object_set_data_full(G_OBJECT(window), kLoaderKey, new std::shared_ptr<Loader>(loader),
                         [](gpointer data) { delete static_cast<std::shared_ptr<Loader>*>(data); });
  loader->pending->when_ready(
      on_result, new std::weak_ptr<Loader>(loader),
      [](gpointer data) { delete static_cast<std::weak_ptr<Loader>*>(data); });
}

bool is_loading(GtkWindow* window) {
  return g_object_get_data(G_OBJECT(window), kLoaderKey) != nullptr;
}

}  // namespace app::main
