#include <zv/cli/ble/events.hpp>

#include <cstdio>

#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/log.hpp>
#include <zv/core/async.hpp>
#include <zv/core/unicode.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::cli::commands::ble::daemon {
namespace out = zv::cli::output;
namespace rpc = zv::ble_daemon::rpc;
using common::CmdResult;
using common::plain;
using nlohmann::json;

namespace {
// One event line of the daemon is a few kilobytes at most (an INFO frame in hex and its
// description); the bound only keeps a broken peer from exhausting memory.
constexpr std::size_t line_limit = std::size_t{1} << 20;
}  // namespace

bool event_passes(const json& event, const OptText& filter) {
  if (!filter || filter->empty()) return true;
  if (!event.is_object()) return false;
  auto it = event.find("event");
  return it != event.end() && it->is_string() && it->get_ref<const std::string&>().starts_with(*filter);
}

asio::awaitable<CmdResult<void>> events(EventsArgs args, bool as_json) {
  auto socket = co_await zv::ble_daemon::client::open();
  if (!socket) co_return std::unexpected(plain(socket.error()));
  std::string request = rpc::write(rpc::RpcRequest{"2.0", "events.subscribe", std::nullopt, json(1)});
  request.push_back('\n');
  auto [ec, n] = co_await asio::async_write(*socket, asio::buffer(request), core::use_nothrow);
  (void)n;
  if (ec) co_return std::unexpected(plain(ec.message()));

  zv::rpc::codec::LineReader reader(*socket);
  auto ack = co_await reader.next(line_limit);
  if (!ack) co_return std::unexpected(plain(ack.error().message()));
  if (!*ack) co_return std::unexpected(plain("daemon closed before ack"));
  auto reply = rpc::read_response(core::trim(**ack));
  if (!reply) co_return std::unexpected(plain(reply.error().message()));
  if (reply->error)
    co_return std::unexpected(
        plain("events.subscribe rejected: " + reply->error->message + " (" + std::to_string(reply->error->code) + ")"));
  if (!as_json) out::info("Subscribed to daemon events (Ctrl+C to stop)");
  // Every line shows as it arrives, also when stdout is a pipe.
  std::fflush(stdout);

  std::uint64_t remaining = args.count;
  for (;;) {
    auto line = co_await reader.next(line_limit);
    if (!line) co_return std::unexpected(plain(line.error().message()));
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
