// `peripheral.jc2`: one row per word of the session's Joy-Con 2 language (the link words and
// queries as one control request each, read by the adapter vocabulary's readers; the mapping
// words), and the request/ACK exchange every Joy-Con 2 action of the daemon goes through.
#include <zv/ble_daemon/methods.hpp>

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/ble/jc2_exchange.hpp>
#include <zv/ble_daemon/supervisor.hpp>
#include <zv/ble_daemon/transfer.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/rows.hpp>
#include <zv/core/text.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/adapter_words/jc2_link.hpp>
#include <zv/protocol/jc2.hpp>

#include "methods_mapping.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace adapter = zv::device_ondrel::client;
namespace pj = zv::protocol::jc2;
namespace w = zv::adapter_words;
using Sub = protocol::jc2::Jc2SubCommand;
using nlohmann::json;
using rpc::RpcError;
using w::Dialect;

// --- The link words and queries: one request each, its acknowledgement described ------------

// One call of `peripheral.jc2` as its row runs it.
struct Call {
  std::shared_ptr<state::DaemonState> st;
  std::string word;  // lowercased
  std::vector<std::string> args;
  std::chrono::milliseconds timeout;
  std::string mode;  // `current_mode`, which `button` reads
};

// The reply's `action`: the word, but for the link switches the request they became.
template <class Record>
std::string_view action_of(const Record&, std::string_view word) {
  return word;
}
std::string_view action_of(const w::LinkSwitch& r, std::string_view) {
  if (r.on) return "activate";
  return r.side == w::side_both ? "deactivate" : "disconnect";
}

// The reply's `label`: what the words chose; empty for a word without any.
template <class Record>
std::string label_of(const Record&) {
  return {};
}
std::string label_of(const w::LinkSwitch& r) { return std::string(w::side_name(r.side)); }
std::string label_of(const w::Activate& r) { return r.side_text; }
std::string label_of(const w::Disconnect& r) { return r.side_text; }
std::string label_of(const w::Passthrough& r) { return r.on ? "on" : "off"; }
std::string label_of(const w::ImuOutput& r) { return fmt::format("{} {}", r.on ? "on" : "off", w::side_name(r.side)); }
std::string label_of(const w::Rumble& r) {
  return fmt::format("{} {}", w::rumble_effect_name(r.effect), w::side_name(r.side));
}

// What an accepted query adds to the reply: its record's JSON form, under the query's word; a
// payload the record refuses is -32603 "decode JC2 {word}: {codec text}". The status snapshot is
// the `detail` member of `status` and `detail`, whose own refusal is its decoder's.
template <class Record>
std::expected<void, RpcError> add_answer(json&, const Record&, std::string_view, std::span<const std::uint8_t>) {
  return {};
}
template <class Answer>
std::expected<void, RpcError> add_answer(json& r, const w::Query<Answer>&, std::string_view word,
                                         std::span<const std::uint8_t> payload) {
  auto record = Answer::parse(payload);
  if (!record)
    return std::unexpected(RpcError::make(-32603, fmt::format("decode JC2 {}: {}", word, record.error().message())));
  r[std::string(word)] = record->to_json_value();
  return {};
}
std::expected<void, RpcError> add_answer(json& r, const w::Query<pj::Jc2Status>&, std::string_view,
                                         std::span<const std::uint8_t> payload) {
  auto detail = supervisor::decode_jc2_detail(payload);
  if (!detail) return std::unexpected(detail.error());
  r["detail"] = std::move(*detail);
  return {};
}

// The record's request and the description of its acknowledgement, whatever its status (a
// refusal is a reply with `ok` false). A word the reader refuses is -32602 before the
// peripheral is looked at.
template <class Record>
asio::awaitable<Result> send_record(const Call& c, w::WordResult<Record> record) {
  if (!record) co_return std::unexpected(RpcError::invalid_params(std::move(record.error())));
  auto p = require_peripheral(*c.st);
  if (!p) co_return std::unexpected(p.error());
  auto guard = co_await transfer::exchange_lock(*c.st, "JC2 request cancelled");
  if (!guard) co_return std::unexpected(guard.error());
  const adapter::Request request = record->request();
  auto ack = co_await adapter_request(*p, request, c.timeout);
  guard->unlock();
  if (!ack) co_return std::unexpected(ack.error());
  json r = json::object();
  r["ok"] = ack->status == 0;
  r["action"] = action_of(*record, c.word);
  r["label"] = label_of(*record);
  r["status"] = ack->status;
  r["sub"] = request.code;
  r["payload_hex"] = core::hex::encode(ack->payload);
  // Whatever the status: a refused link request still says where the links stand.
  if (pj::ack_reports_state(static_cast<pj::Jc2SubCommand>(request.code))) {
    const std::uint8_t state = ble::jc2_exchange::jc2_state_byte(ack->payload);
    r["state"] = state;
    r["state_name"] = supervisor::jc2_state_name(state);
  }
  if (ack->status == 0) {
    auto added = add_answer(r, *record, c.word, ack->payload);
    if (!added) co_return std::unexpected(added.error());
  }
  co_return r;
}

template <auto Read>
asio::awaitable<Result> link_word(Call c) {
  co_return co_await send_record(c, Read(c.args, Dialect::daemon));
}
asio::awaitable<Result> link_switch(Call c) {
  co_return co_await send_record(c, w::read_link_switch(c.word, c.args, Dialect::daemon));
}

// --- The rows ----------------------------------------------------------------------------------

asio::awaitable<Result> legacy_read(Call c) { co_return co_await read_mapping(c.st, c.timeout); }
asio::awaitable<Result> legacy_write(Call c) {
  co_return co_await handle_legacy_mapping_write(c.st, c.word, std::move(c.args), c.timeout);
}
asio::awaitable<Result> shortcut(Call c) { co_return co_await table_shortcut(c.st, c.word, c.args, c.timeout); }
asio::awaitable<Result> button(Call c) {
  co_return co_await handle_button_shortcut(c.st, std::move(c.args), std::move(c.mode), c.timeout);
}
asio::awaitable<Result> mapping(Call c) { co_return co_await handle_jc2_mapping(c.st, std::move(c.args), c.timeout); }

// A row of `peripheral.jc2`: its (lowercased) word, the acknowledgement bound it gets without
// `timeout_ms`, what runs it and its piece of the usage text (none for a word the text does not
// name). The bounds: the adapter answers queries, settings and scan changes at once, needs a
// while to start the links and a little to drop them; the mapping words move the table, and
// the link switches and `family` (asked as a controller connects, while the adapter is busy)
// are given as long.
struct Jc2Row {
  std::string_view word;
  std::uint64_t default_ms;
  asio::awaitable<Result> (*run)(Call c);
  std::string_view usage;
};

// In the order the usage text names them.
constexpr Jc2Row jc2_rows[] = {
    {"left", 3000, link_switch, "left|right|both on|off"},
    {"right", 3000, link_switch, ""},
    {"both", 3000, link_switch, ""},
    {"activate", 2000, link_word<w::read_activate>, "activate [side]"},
    {"deactivate", 1000, link_word<w::read_bare<Sub::DEACTIVATE>>, "deactivate"},
    {"status", 500, link_word<w::read_query<pj::Jc2Status>>, "status"},
    {"detail", 500, link_word<w::read_query<pj::Jc2Status>>, "detail"},
    {"family", 3000, link_word<w::read_query<pj::Jc2Families>>, "family"},
    {"stop-scan", 500, link_word<w::read_bare<Sub::STOP_SCAN>>, "stop-scan"},
    {"resume-scan", 500, link_word<w::read_bare<Sub::RESUME_SCAN>>, "resume-scan"},
    {"disconnect", 1000, link_word<w::read_disconnect>, "disconnect <side>"},
    {"passthrough", 500, link_word<w::read_passthrough>, "passthrough <on|off>"},
    {"imu", 500, link_word<w::read_imu_output>, "imu <on|off> [--left|--right|--both]"},
    {"rumble", 500, link_word<w::read_rumble>, "rumble [short|long|stop] [--side left|right|both]"},
    {"read-mapping", 3000, legacy_read, "read-mapping"},
    {"write-mapping", 3000, legacy_write, "write-mapping <path>"},
    {"set-mapping", 3000, legacy_write, "set-mapping --field k=v"},
    {"mapping", 3000, mapping, ""},
    {"button", 3000, button, ""},
    {"enable", 3000, shortcut, ""},
    {"disable", 3000, shortcut, ""},
    {"imu-priority", 3000, shortcut, ""},
};

const Jc2Row* jc2_row(std::string_view word) { return core::find_row(jc2_rows, word); }

// A word without a row is refused with every word the method knows.
std::uint64_t default_timeout_ms(std::string_view word) {
  const auto* row = jc2_row(word);
  return row ? row->default_ms : 3000;
}

const std::string& usage_text() {
  static const std::string text = [] {
    std::string t = "usage: jc2 <";
    for (const auto& r : jc2_rows) {
      if (r.usage.empty()) continue;
      if (t.back() != '<') t += '|';
      t += r.usage;
    }
    return t + ">";
  }();
  return text;
}

}  // namespace

asio::awaitable<std::expected<adapter::Reply, RpcError>> adapter_request(const PeripheralHandle& handle,
                                                                         adapter::Request request,
                                                                         std::chrono::milliseconds timeout) {
  device_ondrel::ble_host::PeripheralExchange exchange(handle);
  auto reply = co_await exchange.request(request, timeout);
  if (!reply) co_return std::unexpected(RpcError::failed(transfer::exchange_text(reply.error(), request)));
  co_return std::move(*reply);
}

asio::awaitable<std::expected<adapter::Reply, RpcError>> jc2_request(const PeripheralHandle& handle,
                                                                     std::uint8_t sub_cmd, core::Bytes params,
                                                                     std::chrono::milliseconds timeout) {
  adapter::Request request{.channel = adapter::Channel::jc2, .code = sub_cmd};
  request.params = std::move(params);
  co_return co_await adapter_request(handle, std::move(request), timeout);
}

asio::awaitable<Result> handle_jc2(std::shared_ptr<state::DaemonState> st, json params) {
  auto command = read_word_command(params, default_timeout_ms);
  if (!command) co_return std::unexpected(command.error());
  const auto* row = jc2_row(command->sub);
  if (!row) co_return std::unexpected(RpcError::invalid_params(usage_text()));
  Call call{.st = std::move(st),
            .word = std::move(command->sub),
            .args = std::move(command->args),
            .timeout = command->timeout,
            .mode = "kbm"};
  if (params.is_object())
    if (auto it = params.find("current_mode"); it != params.end() && it->is_string())
      call.mode = it->get<std::string>();
  co_return co_await row->run(std::move(call));
}
}  // namespace zv::ble_daemon::methods
