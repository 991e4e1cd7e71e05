#include "app/window/command_bar_host.hpp"

#include "app/shared/shared.hpp"

namespace app::window {

WindowBarHost::WindowBarHost(std::shared_ptr<shared::SharedHandle> handle, ViewRunner run_view,
                             std::function<std::string(std::string_view)> run_action)
    : handle_(std::move(handle)), run_view_(std::move(run_view)), run_action_(std::move(run_action)) {}

ui::shell::BarLine WindowBarHost::preview_line(std::string_view line) {
  LineHint hint = command_hint(*handle_, line);
  // A line that is no command: the badge's tooltip says what the agent
  // would be asked, in the person's own words.
  if (hint.kind == 2) hint.text = command_preview(*handle_, line).text;
  return {hint.kind, std::move(hint.text), hint.needs_selection};
}

void WindowBarHost::end_preview() { clear_line(*handle_); }

std::string WindowBarHost::run_line(std::string_view line) {
  return submit_line(*handle_, line, run_view_, run_action_).text;
}

std::string WindowBarHost::ask_agent(std::string_view line) {
  return send_message(*handle_, line).text;
}

std::string WindowBarHost::run_action(std::string_view id) {
  return run_action_ ? run_action_(id) : std::string();
}

std::string WindowBarHost::agent_name() {
  return handle_->read([](const shared::Session& s) { return s.coop().agent_name; });
}

void WindowBarHost::bar_escape() { clear_prompt_request(*handle_); }

std::vector<std::string> WindowBarHost::example_phrases() {
  const std::array<std::string_view, 3> phrases = window::example_phrases(*handle_);
  return {phrases.begin(), phrases.end()};
}

}  // namespace app::window
