#pragma once
// The BLE daemon's client, for every command that can work through a running daemon (the BLE
// session, `ble mode`, `ble peripheral`, `ble hid`, the binding and voice commands, and the
// `ble daemon` commands themselves).
//
// Use:
//   auto found = co_await client::connect();
//   if (!found) { print(found.error()); return 1; }        // a half-alive daemon: stop there
//   if (!*found) { /* no daemon: run the local peripheral */ }
//   auto r = co_await client::call("hid.raw", params, std::chrono::seconds(5));
//   if (!r) print(r.error()); else use(*r);                  // *r is the reply's `result`
//
// Nothing is kept between calls: every call opens the daemon's socket, writes one request line
// (`id` 1), reads one reply line and closes. Calls may run at the same time from several tasks
// and processes. Long-lived event connections (`ble events`, the daemon-backed session, the
// adapter client's daemon carrier) hold a `Subscription`.
//
// Bounds callers use: detection's ping 500 ms; `peripheral.set_mode` 10 s; `hid.*`,
// `ondrel.send_info`, `status` 5 s; `gamepad.status`, `gamepad.release_all` 2 s;
// `gamepad.batch` 10 s; `peripheral.config` 500 ms; `peripheral.jc2`, `peripheral.macro` 30 s.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <nlohmann/json_fwd.hpp>

namespace zv::ble_daemon::client {

// A daemon that answered `ping`. It holds nothing; `call` does not need it.
struct DaemonClient {};

// Detection: an error text when the daemon is half-alive (the caller stops with it), none when
// no daemon runs (the caller works locally), or a client.
//   - ZENTRAVOKE_BLE_NO_DAEMON "1" or "true" (any letter case): none, nothing is touched;
//   - pid file alive, socket missing: "daemon pid file exists but socket is missing; run
//     `zentravoke ble daemon stop` to reset";
//   - both present, ping (500 ms) fails: "daemon pid alive but rpc failed: {error}. Try
//     `zentravoke ble daemon stop`.";
//   - socket left by a dead daemon: removed when no server answers it (a live daemon's socket
//     is never removed), none.
// A process that is not this program never counts as a live daemon.
using Detection = std::expected<std::optional<DaemonClient>, std::string>;
asio::awaitable<Detection> connect();

// One request and its reply's `result` (null when absent). Errors: "daemon rpc timeout after
// {5s|500ms|1.5s}" when `timeout` passes (it bounds open, write and read), "connect daemon pipe
// {name}: {cause}", "daemon closed connection without response", "daemon error {code}:
// {message}" (an `error` member wins over `result`), the JSON reader's text, an I/O error's text.
asio::awaitable<std::expected<nlohmann::json, std::string>> call(std::string method,
                                                                 std::optional<nlohmann::json> params,
                                                                 std::chrono::milliseconds timeout);
// The same exchange without a bound.
asio::awaitable<std::expected<nlohmann::json, std::string>> request(std::string method,
                                                                    std::optional<nlohmann::json> params);

// The `ble daemon` commands' own call: the same exchange with their texts ("connect daemon pipe
// {name}: {cause}", "rpc connection closed without response", "rpc error {code}: {message}",
// "rpc timeout after {bound}").
asio::awaitable<std::expected<nlohmann::json, std::string>> control_call(std::string method,
                                                                         std::optional<nlohmann::json> params,
                                                                         std::chrono::milliseconds timeout);

// The daemon's socket opened as a client (busy: 20 attempts 50 ms apart), or
// "connect daemon pipe {name}: {cause}".
using Socket = asio::local::stream_protocol::socket;
asio::awaitable<std::expected<Socket, std::string>> open();

// A connection whose `events.subscribe` the daemon acknowledged: it carries every event the
// daemon publishes from then on, one JSON object per line.
class Subscription {
 public:
  Subscription(Subscription&&) noexcept;
  Subscription& operator=(Subscription&&) noexcept;
  ~Subscription();
  // The next line without its line end; none once the daemon closed the connection; or the
  // read's error text ("line too long" past 1 MiB, the socket's error).
  asio::awaitable<std::expected<std::optional<std::string>, std::string>> next();

 private:
  struct State;
  explicit Subscription(std::unique_ptr<State> state);
  friend asio::awaitable<std::expected<Subscription, std::string>> subscribe(std::string closed_before_ack);
  std::unique_ptr<State> state_;
};

// Opens the socket and subscribes. Errors: `open`'s text, the write's or read's error text,
// `closed_before_ack` when the daemon closed before its acknowledgement (each front end words
// this its own way), the JSON reader's text, "events.subscribe rejected: {message} ({code})".
asio::awaitable<std::expected<Subscription, std::string>> subscribe(std::string closed_before_ack);

}  // namespace zv::ble_daemon::client
