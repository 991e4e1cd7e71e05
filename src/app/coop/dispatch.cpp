#include "app/coop/dispatch.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "app/coop/activity.hpp"
#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "base/utf8.hpp"

namespace app::dispatch {

using tools::bad_params;
using tools::ToolError;

namespace {

namespace changes = shared::changes;

constexpr std::uint64_t kMostSteps = 9999;
constexpr std::size_t kLabelChars = 40;

constexpr std::string_view kNoProposalNote =
    "There was no proposal open, so the user has nothing to accept.";
constexpr std::string_view kFinishedNote =
    "The user now presses Accept to keep it or Deny to discard it.";

// The member and whether the params hold it at all (null included).
const Json* given(const Json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  const auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

tools::Result<coop::ProgressUpdate> read_progress(const Json& params) {
  const Json* v = given(params, "progress");
  if (!v) return coop::KeepProgress{};
  if (v->is_null()) return std::optional<session::AgentProgress>();
  if (!v->is_object()) {
    return std::unexpected(bad_params("“progress” must be {step, of, label?} or null."));
  }
  const Json* step = given(*v, "step");
  const Json* of = given(*v, "of");
  const auto whole = [](const Json* n) {
    return n && n->is_number_integer() && (n->is_number_unsigned() || n->get<std::int64_t>() >= 0);
  };
  if (!whole(step) || !whole(of)) {
    return std::unexpected(bad_params("“progress” needs whole numbers “step” and “of”."));
  }
  session::AgentProgress p;
  p.step = static_cast<std::uint32_t>(std::min(step->get<std::uint64_t>(), kMostSteps));
  p.of = static_cast<std::uint32_t>(std::min(of->get<std::uint64_t>(), kMostSteps));
  if (p.of == 0 || p.step > p.of) {
    return std::unexpected(
        bad_params("“progress”: “of” must be at least 1 and “step” at most “of”."));
  }
  if (const Json* label = given(*v, "label"); label && label->is_string()) {
    p.label = std::string(base::truncate_chars(label->get_ref<const std::string&>(), kLabelChars));
  }
  return std::optional<session::AgentProgress>(std::move(p));
}

ToolResult presence_set(session::Session& session, const EditOrigin& origin, const Json& params) {
  std::optional<base::Uuid> node;
  if (const Json& v = tools::member(params, "node"); v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    const model::Document& doc = tools::target_document(session, origin);
    const auto id = tools::resolve_id(doc, text);
    const auto uuid = id ? doc.uuid_of(*id) : std::nullopt;
    if (!uuid) {
      return std::unexpected(bad_params(fmt::format("There is no object with the id “{}”.", text)));
    }
    node = *uuid;
  }
  std::optional<geom::Point> point;
  if (const Json& v = tools::member(params, "point"); !v.is_null()) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
      return std::unexpected(bad_params("“point” must be [x, y]."));
    }
    point = geom::Point{v[0].get<double>(), v[1].get<double>()};
  }
  auto progress = read_progress(params);
  if (!progress) return std::unexpected(progress.error());
  const bool progress_only = !std::holds_alternative<coop::KeepProgress>(*progress);
  // A call that only sets or clears the progress leaves the cursor where it is.
  if (!(progress_only && !node && !point)) {
    session.point_agent_at(node, point);
  }
  coop::set_agent_cursor(session, std::move(*progress));
  return Json{{"ok", true}, {"at", node ? "node" : point ? "point" : "tray"}};
}

ToolResult proposal_open(session::Session& session, const EditOrigin& origin, const Json& params) {
  if (!session.coop_proposals()) return std::unexpected(agent::method_not_implemented("proposal_open"));
  const Json& title = tools::member(params, "title");
  auto opened =
      session.begin_proposal(title.is_string() ? title.get_ref<const std::string&>() : "");
  if (!opened) {
    return std::unexpected(tools::edit_error(session, origin, model::message(opened.error())));
  }
  return Json{{"ok", true}, {"state", "open"}};
}

ToolResult proposal_finish(session::Session& session, const Json& params) {
  const bool was_open = session.proposal() != nullptr;
  std::optional<std::string_view> title;
  if (const Json& v = tools::member(params, "title"); v.is_string()) {
    title = base::trim_white_space(v.get_ref<const std::string&>());
  }
  if (!was_open) return Json{{"proposal", false}, {"title", ""}, {"note", kNoProposalNote}};
  std::optional<std::string_view> summary;
  if (const Json& v = tools::member(params, "summary"); v.is_string()) {
    summary = v.get_ref<const std::string&>();
  }
  if (auto finished = session.finish_proposal(title, summary); !finished) {
    return std::unexpected(ToolError{std::move(finished.error()), agent::kMissing});
  }
  const session::Proposal* proposal = session.proposal();
  return Json{{"proposal", true},
              {"title", proposal ? fmt::format("AI: {}", proposal->title) : std::string()},
              {"note", kFinishedNote}};
}

}  // namespace

Json proposal_change_json(const summary::ValueChange& change) {
  using Kind = summary::ValueChange::Kind;
  const std::string_view kind = change.kind == Kind::Added     ? "NEW"
                                : change.kind == Kind::Removed ? "REMOVED"
                                                               : "UPDATED";
  return Json{{"kind", kind}, {"name", change.name}, {"from", change.before}, {"to", change.after}};
}

Json proposal_status(const session::Session& session) {
  const session::Proposal* proposal = session.proposal();
  if (!proposal) return Json{{"state", "none"}};
  const model::Document& before = proposal->fork.base();
  const model::Document& after = proposal->fork.working();
  const summary::ChangeSummary made =
      summary::proposal_summary(before, after, proposal->title, proposal->summary, proposal->ready);
  Json tokens = Json::array();
  for (const summary::ValueChange& change : made.values) {
    tokens.push_back(proposal_change_json(change));
  }
  auto counts = Json::parse(session::change_counts(before, after), nullptr, false);
  return Json{{"state", made.finished ? "finished" : "open"},
              {"title", made.title},
              {"summary", made.summary},
              {"name", std::string(proposal->fork.label().view())},
              {"changes", made.lines},
              {"tokens", std::move(tokens)},
              {"counts", std::move(counts)}};
}

ToolResult run_command_text(session::Session& session, const EditOrigin& origin,
                            const Json& params) {
  auto text = tools::required_str(params, "text");
  if (!text) return std::unexpected(text.error());
  const std::string_view line = base::trim_white_space(*text);
  if (line.empty()) return std::unexpected(bad_params("“text” must not be empty."));
  const Json& source = tools::member(params, "source");
  if (!origin.agent && source.is_string() && source.get_ref<const std::string&>() == "voice") {
    return Json{{"heard", "failed"}, {"message", "Spoken commands are not in this build yet."}};
  }
  auto ran = session.run_command_line(line, origin.owner_name());
  if (!ran) return std::unexpected(bad_params(std::move(ran.error())));
  return Json{{"ok", true}, {"step", *ran}};
}

ToolResult dispatch_agent_message(session::Session& session, const EditOrigin& origin,
                                  std::string_view method, const Json& params) {
  if (method == "presence_set") return presence_set(session, origin, params);
  if (method == "proposal_open") return proposal_open(session, origin, params);
  if (method == "proposal_get") return proposal_status(session);
  if (method == "proposal_finish") return proposal_finish(session, params);
  if (method == "command_run") return run_command_text(session, origin, params);
  // tray_add and any other name.
  return std::unexpected(agent::method_not_implemented(method));
}

}  // namespace app::dispatch
