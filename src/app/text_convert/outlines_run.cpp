#include "app/text_convert/outlines_run.hpp"

#include <glib.h>

#include <atomic>
#include <thread>
#include <utility>

#include "app/session/text_ops.hpp"
#include "app/shared/shared.hpp"

namespace app::text_convert {

namespace {

struct Run {
  std::weak_ptr<shared::SharedHandle> handle;
  session::OutlinesPlan plan;
  session::OutlinePieces pieces;
  // Set after `pieces` is written. The idle source orders the hand-over
  // too, but inside GLib, where the race checker cannot see it.
  std::atomic<bool> pieces_ready{false};
  OutlinesDone done;
  std::function<void()> gate;
  // Joined when the main loop drops the finished run: by then the worker
  // only has its return left.
  std::jthread worker;
};

gboolean land(gpointer data) {
  Run& run = *static_cast<Run*>(data);
  const std::shared_ptr<shared::SharedHandle> handle = run.handle.lock();
  if (!handle || !run.pieces_ready.load(std::memory_order_acquire)) return G_SOURCE_REMOVE;
  session::TextAnswer answer = handle->edit([&](session::Session& s) {
    return session::apply_outlines(s, run.plan, run.pieces);
  });
  if (run.done) run.done(std::move(answer));
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<Run*>(data); }

}  // namespace

std::optional<session::TextAnswer> create_outlines_in_background(
    const std::shared_ptr<shared::SharedHandle>& handle, OutlinesDone done,
    std::function<void()> gate) {
  std::expected<session::OutlinesPlan, session::TextAnswer> plan =
      handle->read([](const session::Session& s) { return session::plan_outlines(s); });
  if (!plan) return std::move(plan.error());
  auto* run = new Run{handle, std::move(*plan), {}, false, std::move(done), std::move(gate), {}};
  // The run cannot land before this returns: landing needs the main loop,
  // which is running this.
  run->worker = std::jthread([run] {
    if (run->gate) run->gate();
    run->pieces = session::outline_texts(run->plan);
    run->pieces_ready.store(true, std::memory_order_release);
    g_idle_add_full(G_PRIORITY_DEFAULT, land, run, drop);
  });
  return std::nullopt;
}

}  // namespace app::text_convert
