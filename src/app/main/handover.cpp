#include "app/main/handover.hpp"

#include <glib.h>
#include <unistd.h>

#include <thread>
#include <unordered_set>

#include "app/log/log.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "base/channel.hpp"
#include "base/thread_name.hpp"

namespace app::main {
namespace {

constexpr guint kStartDelayMs = 700;
constexpr guint kPollMs = 60;
constexpr int kMaxPolls = 400;

struct Waiting {
  std::shared_ptr<shared::SharedHandle> shared;
  project::ProjectPaths paths;
  base::Receiver<project::migrate::MigrationReport> receiver;
  int polls = 0;
};

gboolean poll_report(gpointer data) {
  auto* w = static_cast<Waiting*>(data);
  if (auto report = w->receiver.try_receive()) {
    land_handover(*report, w->paths, *w->shared);
    return G_SOURCE_REMOVE;
  }
  return ++w->polls < kMaxPolls ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void start_worker(std::shared_ptr<shared::SharedHandle> shared, project::ProjectPaths paths) {
  auto [sender, receiver] = base::channel<project::migrate::MigrationReport>();
  std::thread([paths, sender = std::move(sender)]() mutable {
    base::set_thread_name("mql-handover");
    project::index::ProjectIndex index =
        project::index::ProjectIndex::load(project::paths::index_file(paths));
    auto desktop = std::make_shared<const project::desktop::HyprlandDesktop>(
        project::desktop::HyprlandDesktop::from_env());
    sender.send(project::migrate::run(paths, index, desktop, ::getpid(),
                                      project::migrate::is_own_process_alive));
  }).detach();
  auto* waiting = new Waiting{std::move(shared), std::move(paths), std::move(receiver)};
  g_timeout_add_full(G_PRIORITY_DEFAULT, kPollMs, poll_report, waiting,
                     [](gpointer p) { delete static_cast<Waiting*>(p); });
}

}  // namespace

void move_older_folders(const project::ProjectPaths& paths) {
  for (const std::string& line : project::index::load_or_migrate(paths))
    log::append(log::kError, line);
}

void schedule_handover(std::shared_ptr<shared::SharedHandle> shared, project::ProjectPaths paths) {
  struct Start {
    std::shared_ptr<shared::SharedHandle> shared;
    project::ProjectPaths paths;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kStartDelayMs,
      [](gpointer p) {
        auto* s = static_cast<Start*>(p);
        start_worker(std::move(s->shared), std::move(s->paths));
        return G_SOURCE_REMOVE;
      },
      new Start{std::move(shared), std::move(paths)},
      [](gpointer p) { delete static_cast<Start*>(p); });
}

void land_handover(const project::migrate::MigrationReport& report,
                   const project::ProjectPaths& paths, shared::SharedHandle& shared) {
  if (report.imported > 0) {
    const auto file = project::paths::index_file(paths);
    project::index::ProjectIndex own = project::index::ProjectIndex::load(file);
    std::unordered_set<std::string> have;
    have.reserve(own.projects.size());
    for (const auto& p : own.projects) have.insert(p.path);
    for (const auto& p : report.index.projects)
      if (have.insert(p.path).second) own.projects.push_back(p);
    if (auto saved = own.save(file); !saved)
      log::append(log::kError, "Could not save the project index: " + saved.error().message());
  }
  if (auto line = project::migrate::return_line(report.returned)) log::append(log::kError, *line);
  if (report.notice)
    shared.edit([&](session::Session& s) { s.add_plain_note("Pages", *report.notice); });
}

}  // namespace app::main
