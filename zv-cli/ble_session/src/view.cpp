#include <zv/cli/ble_session/executor.hpp>

#include <fmt/format.h>

#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session {

namespace {

bool is_monitor_line(std::string_view line) {
  const std::string l = core::to_ascii_lowercase(core::trim_start(line));
  for (std::string_view form : {"jc2 monitor", "jc2 show"})
    if (l == form || (l.starts_with(form) && l.size() > form.size() && l[form.size()] == ' ')) return true;
  return false;
}

}  // namespace

asio::awaitable<std::string> execute_view_line(std::string line, LocalSession& session, ViewLog& view) {
  {
    std::lock_guard lk(view.m);
    view.append_locked("> " + line);
  }
  if (line == "quit" || line == "exit") co_return line;
  std::string text;
  if (is_monitor_line(line)) {
    text = "jc2 monitor runs from the BLE REPL; exit this session TUI first.";
  } else {
    auto r = co_await execute_local_line(line, session);
    if (!r) {
      text = "error: " + r.error().message;
    } else if (std::holds_alternative<Continue>(*r)) {
      text = "ok: " + line;
    } else if (std::holds_alternative<Quit>(*r)) {
      text = "quit";
    } else {
      const auto& a = std::get<Flash>(*r).args;
      const std::string target = a.target.value_or("<default>");
      text = fmt::format("DFU flash prepared for {}; exit TUI/session and run `zentravoke ble dfu flash {} {}`", target,
                         a.file, target);
    }
  }
  std::lock_guard lk(view.m);
  view.mode = session.mode;
  view.append_locked(text);
  co_return text;
}

}  // namespace zv::cli::commands::ble::session
