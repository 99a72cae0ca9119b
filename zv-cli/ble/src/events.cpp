#include <zv/cli/ble/events.hpp>

#include <cstdio>

#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/log.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::daemon {
namespace out = zv::cli::app::output;
using link::CmdResult;
using link::plain;
using nlohmann::json;

bool event_passes(const json& event, const OptText& filter) {
  if (!filter || filter->empty()) return true;
  if (!event.is_object()) return false;
  auto it = event.find("event");
  return it != event.end() && it->is_string() && it->get_ref<const std::string&>().starts_with(*filter);
}

asio::awaitable<CmdResult<void>> events(app::Context& ctx, EventsArgs args) {
  const bool as_json = ctx.json();
  auto subscription = co_await zv::ble_daemon::client::subscribe("daemon closed before ack");
  if (!subscription) co_return std::unexpected(plain(subscription.error()));
  if (!as_json) out::info("Subscribed to daemon events (Ctrl+C to stop)");
  // Every line shows as it arrives, also when stdout is a pipe.
  std::fflush(stdout);

  std::uint64_t remaining = args.count;
  for (;;) {
    auto line = co_await subscription->next();
    if (!line) co_return std::unexpected(plain(line.error()));
    if (!*line) co_return CmdResult<void>{};
    const std::string_view text = core::trim(**line);
    if (text.empty()) continue;
    json event = json::parse(text, nullptr, false);
    if (event.is_discarded()) continue;
    if (!event_passes(event, args.filter)) continue;
    if (as_json)
      out::write_json_stdout(text);
    else
      print_daemon_event(event);
    std::fflush(stdout);
    if (args.count > 0 && --remaining == 0) co_return CmdResult<void>{};
  }
}

}  // namespace zv::cli::commands::ble::daemon
