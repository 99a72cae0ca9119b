#include <zv/device_joycon/link.hpp>

#include <csignal>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_joycon/gen2.hpp>

namespace zv::device_joycon::link {

namespace central = zv::ble::central;
namespace pb = zv::platform::ble;

asio::awaitable<std::expected<PeripheralPtr, ConnectFailure>> connect_device(std::string id,
                                                                              std::chrono::nanoseconds wait,
                                                                              std::shared_ptr<pb::Central> c) {
  auto adapter = co_await central::first_adapter(std::move(c));
  if (!adapter) co_return std::unexpected(ConnectFailure{ConnectStage::Adapter, adapter.error()});
  auto found = co_await central::wait_for_peripheral(*adapter, id, wait);
  // The lookup stops its own scan, found or not.
  if (!found) co_return std::unexpected(ConnectFailure{ConnectStage::NotFound, found.error()});
  auto connected = co_await central::connect(*found);
  if (!connected) co_return std::unexpected(ConnectFailure{ConnectStage::Connect, connected.error()});
  auto discovered = co_await central::discover_services(*found);
  if (!discovered) {
    (void)co_await central::disconnect(*found);
    co_return std::unexpected(ConnectFailure{ConnectStage::Discover, discovered.error()});
  }
  co_return *found;
}

std::string properties_text(std::uint8_t p) {
  static constexpr const char* names[] = {"BROADCAST", "READ",   "WRITE_WITHOUT_RESPONSE",      "WRITE",
                                          "NOTIFY",    "INDICATE", "AUTHENTICATED_SIGNED_WRITES", "EXTENDED_PROPERTIES"};
  std::string flags;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(p & (1u << bit))) continue;
    if (!flags.empty()) flags += " | ";
    flags += names[bit];
  }
  return "CharPropFlags(" + flags + ")";
}

std::vector<nlohmann::json> collect_characteristics(const pb::Peripheral& p) {
  std::vector<nlohmann::json> out;
  for (const auto& s : p.services())
    for (const auto& c : s.characteristics)
      out.push_back(nlohmann::json{{"characteristic", c.uuid.to_simple_string()},
                                   {"properties", properties_text(c.properties)},
                                   {"service", c.service_uuid.to_simple_string()}});
  return out;
}

std::optional<pb::Characteristic> find_clone_write_characteristic(const pb::Peripheral& p) {
  const auto wanted = central::compact_uuid_text(gen2::clone_write_characteristic);
  for (const auto& s : p.services())
    for (const auto& c : s.characteristics)
      if (c.uuid.to_simple_string() == wanted) return c;
  return std::nullopt;
}

namespace {

constexpr std::uint8_t prop_indicate = 0x20;

Characteristics with_properties(const pb::Peripheral& p, std::uint8_t any_of) {
  Characteristics out;
  for (const auto& s : p.services())
    for (const auto& c : s.characteristics)
      if (c.properties & any_of) out.push_back(c);
  return out;
}

}  // namespace

Characteristics collect_notify_characteristic_list(const pb::Peripheral& p) {
  return with_properties(p, pb::prop_notify | prop_indicate);
}
Characteristics collect_notify_only(const pb::Peripheral& p) { return with_properties(p, pb::prop_notify); }

asio::awaitable<std::size_t> subscribe_each(PeripheralPtr p, Characteristics list, OnSubscribeFailure on_failure) {
  std::size_t ok = 0;
  for (const auto& c : list) {
    auto r = co_await central::subscribe(p, c);
    if (r) ++ok;
    else if (on_failure) on_failure(c, r.error());
  }
  co_return ok;
}

asio::awaitable<void> unsubscribe_all(PeripheralPtr p, Characteristics list) {
  for (const auto& c : list) (void)co_await central::unsubscribe(p, c);
  (void)co_await central::disconnect(p);
}

asio::awaitable<BleResult<std::vector<nlohmann::json>>> run_clone_init(PeripheralPtr p, pb::Characteristic write,
                                                                       bool right_side, unsigned pause_scale) {
  const auto type =
      (write.properties & pb::prop_write_without_response) ? pb::WriteType::WithoutResponse : pb::WriteType::WithResponse;
  const char* type_text = type == pb::WriteType::WithoutResponse ? "without_response" : "with_response";
  if (pause_scale == 0) pause_scale = 1;
  asio::steady_timer timer{co_await asio::this_coro::executor};
  auto pause = [&](std::uint64_t ms) -> asio::awaitable<void> {
    timer.expires_after(std::chrono::milliseconds(ms / pause_scale));
    (void)co_await timer.async_wait(core::use_nothrow);
  };
  std::vector<nlohmann::json> steps;
  co_await pause(gen2::clone_settle_ms);
  steps.push_back(nlohmann::json{{"delay_ms", gen2::clone_settle_ms}, {"stage", "subscribe_settle"}});
  for (const auto& step : gen2::clone_init_steps(right_side)) {
    auto frame = gen2::clone_command_frame(step);
    const auto tx_hex = core::hex::encode(frame);
    auto r = co_await central::write_characteristic(p, write, std::move(frame), type);
    if (!r) co_return std::unexpected(r.error());
    steps.push_back(nlohmann::json{{"cmd", step.cmd()},
                                   {"delay_ms", step.delay_ms},
                                   {"stage", step.stage},
                                   {"subcmd", step.subcmd()},
                                   {"tx_hex", tx_hex},
                                   {"write_type", type_text}});
    co_await pause(step.delay_ms);
  }
  co_return steps;
}

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::uint64_t seconds) {
  if (seconds == 0) return std::nullopt;
  return core::saturating_deadline(std::chrono::duration<long double>(static_cast<long double>(seconds)));
}

struct StreamWaiter::Impl {
  Impl(asio::any_io_executor ex, std::optional<std::chrono::steady_clock::time_point> d)
      : timer(ex), deadline(d) {
    auto listener = core::SignalListener::open(ex, {SIGINT});
    if (listener) ctrl_c.emplace(std::move(*listener));
  }
  std::optional<core::SignalListener> ctrl_c;
  asio::steady_timer timer;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

StreamWaiter::StreamWaiter(asio::any_io_executor ex, std::optional<std::chrono::steady_clock::time_point> deadline)
    : impl_(std::make_unique<Impl>(std::move(ex), deadline)) {}
StreamWaiter::~StreamWaiter() = default;

asio::awaitable<StreamWaiter::RaceEnd> StreamWaiter::race(asio::awaitable<void> op) {
  using namespace asio::experimental::awaitable_operators;
  auto& st = *impl_;
  if (st.deadline && std::chrono::steady_clock::now() >= *st.deadline) co_return RaceEnd::Deadline;
  st.timer.expires_at(st.deadline.value_or(std::chrono::steady_clock::time_point::max()));
  if (!st.ctrl_c) {
    auto r = co_await (std::move(op) || st.timer.async_wait(core::use_nothrow));
    co_return r.index() == 0 ? RaceEnd::Finished : RaceEnd::Deadline;
  }
  auto r = co_await (std::move(op) || st.ctrl_c->wait() || st.timer.async_wait(core::use_nothrow));
  if (r.index() == 1) co_return RaceEnd::Interrupted;
  if (r.index() == 2) co_return RaceEnd::Deadline;
  co_return RaceEnd::Finished;
}

namespace {

asio::awaitable<void> receive_into(core::ChannelReceiver<pb::Notification>& rx,
                                   std::optional<std::expected<pb::Notification, core::ChannelError>>& out) {
  out.emplace(co_await rx.recv());
}

}  // namespace

asio::awaitable<StreamStep> StreamWaiter::next(core::ChannelReceiver<pb::Notification>& rx) {
  using Kind = StreamStep::Kind;
  std::optional<std::expected<pb::Notification, core::ChannelError>> got;
  const auto end = co_await race(receive_into(rx, got));
  if (end == RaceEnd::Interrupted) co_return StreamStep{Kind::Interrupted, {}};
  if (end == RaceEnd::Deadline) co_return StreamStep{Kind::Deadline, {}};
  if (!got || !*got) co_return StreamStep{Kind::End, {}};
  co_return StreamStep{Kind::Notification, std::move(**got)};
}

}  // namespace zv::device_joycon::link
