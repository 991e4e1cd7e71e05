#pragma once

// The command bar's host in a document window: its questions answered by
// the typed-line operations on the window's handle.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/window/command_ops.hpp"
#include "ui/shell/command_bar.hpp"

namespace app::window {

class WindowBarHost : public ui::shell::CommandBarHost {
 public:
  // `run_action` runs a window action by id and answers its message.
  WindowBarHost(std::shared_ptr<shared::SharedHandle> handle, ViewRunner run_view,
                std::function<std::string(std::string_view)> run_action);

  ui::shell::BarLine preview_line(std::string_view line) override;
  void end_preview() override;
  std::string run_line(std::string_view line) override;
  std::string ask_agent(std::string_view line) override;
  std::string run_action(std::string_view id) override;
  std::string agent_name() override;
  // Escape gives up a prompt an AI action opened.
  void bar_escape() override;
  std::vector<std::string> example_phrases() override;

 private:
  std::shared_ptr<shared::SharedHandle> handle_;
  ViewRunner run_view_;
  std::function<std::string(std::string_view)> run_action_;
};

}  // namespace app::window
