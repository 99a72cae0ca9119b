// The simulated Joy-Con 2 as a GATT server: advertisement, the adapter's init commands, and
// the scenario's input notifications at the configured rate.
#include <zv/ble/jc2_peripheral.hpp>

#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/hex.hpp>
#include <zv/platform/ble.hpp>
#include <zv/protocol/jc2_input_report.hpp>

namespace zv::ble::jc2_peripheral {

namespace pb = zv::platform::ble;
namespace pj = zv::protocol::jc2;

namespace {

constexpr std::uint16_t stick_centre = 2048;
// Distinct init commands an adapter sends before it expects input.
constexpr unsigned init_kinds = 5;

}  // namespace

std::string_view button_name(Jc2SimButton b) {
  static constexpr std::string_view names[] = {"up", "down", "left", "right", "minus", "l",    "zl",
                                               "lclick", "capture", "sl", "sr", "a",    "b",    "x",
                                               "y",  "plus", "r",     "zr",  "rclick", "home", "chat"};
  const auto i = static_cast<std::size_t>(b);
  return i < std::size(names) ? names[i] : "a";
}

Jc2SimSide button_side(Jc2SimButton b) {
  return static_cast<std::uint8_t>(b) >= static_cast<std::uint8_t>(Jc2SimButton::A) ? Jc2SimSide::Right
                                                                                     : Jc2SimSide::Left;
}

std::uint32_t button_bit(Jc2SimButton b) {
  switch (b) {
    case Jc2SimButton::Y: return 0x000001;
    case Jc2SimButton::X: return 0x000002;
    case Jc2SimButton::B: return 0x000004;
    case Jc2SimButton::A: return 0x000008;
    case Jc2SimButton::R: return 0x000040;
    case Jc2SimButton::Zr: return 0x000080;
    case Jc2SimButton::Minus: return 0x000100;
    case Jc2SimButton::Plus: return 0x000200;
    case Jc2SimButton::RClick: return 0x000400;
    case Jc2SimButton::LClick: return 0x000800;
    case Jc2SimButton::Home: return 0x001000;
    case Jc2SimButton::Capture: return 0x002000;
    case Jc2SimButton::Chat: return 0x004000;
    case Jc2SimButton::Down: return 0x010000;
    case Jc2SimButton::Up: return 0x020000;
    case Jc2SimButton::Right: return 0x040000;
    case Jc2SimButton::Left: return 0x080000;
    case Jc2SimButton::Sr: return 0x100000;
    case Jc2SimButton::Sl: return 0x200000;
    case Jc2SimButton::L: return 0x400000;
    case Jc2SimButton::Zl: return 0x800000;
  }
  return 0;
}

core::Uuid service_uuid() { return core::Uuid::from_u64_pair(0x3f6b1c205a0e4c41, 0x9a7d2b8e61d4c001); }
core::Uuid input_characteristic_uuid() { return core::Uuid::from_u64_pair(0x3f6b1c215a0e4c41, 0x9a7d2b8e61d4c001); }
// The same command characteristic as the compatible controllers, which the adapter writes alike.
core::Uuid command_characteristic_uuid() { return core::Uuid::from_u64_pair(0x649d4ac98eb74e6c, 0xaf441ea54fe5f005); }

std::vector<std::uint8_t> manufacturer_data(Jc2SimSide side) {
  return {0x01, 0x00, 0x03, 0x7E, 0x05, static_cast<std::uint8_t>(side == Jc2SimSide::Left ? 0x66 : 0x67), 0x20, 0x00,
          0x01};
}

Jc2InitCommand decode_init_command(std::span<const std::uint8_t> bytes) {
  auto f = pj::parse_command_frame(bytes);
  if (!f) {
    Jc2InitCommand::Unknown u;
    if (!bytes.empty()) u.cmd = bytes[0];
    if (bytes.size() > 3) u.subcmd = bytes[3];
    u.payload.assign(bytes.begin(), bytes.end());
    return {u};
  }
  const std::uint8_t first = f->payload.empty() ? 0 : f->payload[0];
  if (!f->payload.empty()) {
    if (f->cmd == 0x0C && f->subcmd == 0x02) return {Jc2InitCommand::FeatureSetMask{first}};
    if (f->cmd == 0x0C && f->subcmd == 0x04) return {Jc2InitCommand::FeatureEnable{first}};
    if (f->cmd == 0x03 && f->subcmd == 0x0A) return {Jc2InitCommand::SelectReport{first}};
    if (f->cmd == 0x09 && f->subcmd == 0x07) return {Jc2InitCommand::Led{first}};
    if (f->cmd == 0x0A && f->subcmd == 0x02) return {Jc2InitCommand::EmitSound{first}};
  }
  return {Jc2InitCommand::Unknown{f->cmd, f->subcmd, f->payload}};
}

ScenarioFrame scenario_frame(const Jc2SimConfig& c, std::uint64_t index) {
  ScenarioFrame f;
  f.left_stick = {stick_centre, stick_centre};
  f.right_stick = {stick_centre, stick_centre};
  const std::uint64_t rate = c.rate_hz == 0 ? 1 : c.rate_hz;
  switch (c.scenario) {
    case Jc2SimScenario::Neutral: break;
    case Jc2SimScenario::ButtonPulse:
      // Held for the first half of every second.
      if ((index % rate) * 2 < rate) f.button_mask = button_bit(c.button);
      break;
    case Jc2SimScenario::StickSweep: {
      // One sweep from one edge to the other per second.
      const auto pos = static_cast<std::uint16_t>((index % rate) * 4095 / (rate > 1 ? rate - 1 : 1));
      auto& stick = c.side == Jc2SimSide::Left ? f.left_stick : f.right_stick;
      stick = {pos, static_cast<std::uint16_t>(4095 - pos)};
      break;
    }
    case Jc2SimScenario::ImuDemo: f.imu = true; break;
  }
  return f;
}

struct SimulatorState {
  Jc2SimConfig config;
  std::shared_ptr<pb::GattServer> server;
  asio::any_io_executor ex;
  core::Broadcast<Jc2SimEvent> events{1024};
  std::mutex m;
  bool subscribed = false;
  unsigned seen_kinds = 0;  // bit per init command kind
  bool ready = false;
  bool streaming = false;
  bool stopped = false;
  std::shared_ptr<asio::steady_timer> timer;
};

namespace {

unsigned kind_bit(const Jc2InitCommand& c) {
  if (std::holds_alternative<Jc2InitCommand::Unknown>(c.value)) return 0;
  return 1u << c.value.index();
}

asio::awaitable<void> stream_frames(std::shared_ptr<SimulatorState> st) {
  const auto period = std::chrono::nanoseconds(1'000'000'000 / (st->config.rate_hz == 0 ? 1 : st->config.rate_hz));
  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t index = 0;; ++index) {
    {
      // The command's stop ends the stream too: nothing more is sent once the user stopped it.
      std::lock_guard lk(st->m);
      if (st->stopped || !st->subscribed || core::stopped(st->ex)) {
        st->streaming = false;
        co_return;
      }
    }
    const auto f = scenario_frame(st->config, index);
    pj::InputReportFields fields;
    fields.buttons = f.button_mask;
    fields.left_stick = f.left_stick;
    fields.right_stick = f.right_stick;
    if (f.imu) {
      const auto t = static_cast<std::int16_t>((index % 200) * 10);
      fields.imu[0] = std::array<std::int16_t, 6>{t, static_cast<std::int16_t>(-t), 4096, 0, 0, 0};
    }
    auto sent = co_await st->server->notify(input_characteristic_uuid(), pj::pack_input_report(fields));
    if (!sent) st->events.send(Jc2SimEvent{Jc2SimEvent::Warning{"input notification failed: " + sent.error().text}});
    st->events.send(Jc2SimEvent{Jc2SimEvent::Frame{index, static_cast<std::uint8_t>(index & 0xFF), st->config.side,
                                                    st->config.scenario, f.button_mask, f.left_stick, f.right_stick}});
    next += period;
    st->timer->expires_at(next);
    auto [ec] = co_await st->timer->async_wait(core::use_nothrow);
    if (ec) {
      std::lock_guard lk(st->m);
      st->streaming = false;
      co_return;
    }
  }
}

// Starts the frame stream when the adapter is subscribed and its init sequence is complete.
void maybe_stream(const std::shared_ptr<SimulatorState>& st) {
  {
    std::lock_guard lk(st->m);
    if (!st->ready || !st->subscribed || st->streaming || st->stopped) return;
    st->streaming = true;
  }
  asio::co_spawn(st->ex, stream_frames(st), asio::detached);
}

pb::GattServerHandlers handlers(const std::weak_ptr<SimulatorState>& weak) {
  pb::GattServerHandlers h;
  h.on_write = [weak](const core::Uuid& ch, core::Bytes value) {
    auto st = weak.lock();
    if (!st || ch != command_characteristic_uuid()) return;
    auto command = decode_init_command(value);
    const unsigned bit = kind_bit(command);
    bool became_ready = false, ready = false;
    {
      std::lock_guard lk(st->m);
      st->seen_kinds |= bit;
      if (!st->ready && st->seen_kinds == (1u << init_kinds) - 1) st->ready = became_ready = true;
      ready = st->ready;
    }
    st->events.send(Jc2SimEvent{Jc2SimEvent::InitCommand{std::move(command), bit != 0, ready}});
    if (became_ready) st->events.send(Jc2SimEvent{Jc2SimEvent::Ready{}});
    core::post_to(st->ex, [st] { maybe_stream(st); });
  };
  h.on_read = [](const core::Uuid&) { return core::Bytes{}; };
  h.on_subscription = [weak](const core::Uuid& ch, bool subscribed) {
    auto st = weak.lock();
    if (!st || ch != input_characteristic_uuid()) return;
    {
      std::lock_guard lk(st->m);
      st->subscribed = subscribed;
    }
    st->events.send(Jc2SimEvent{Jc2SimEvent::Subscription{subscribed}});
    core::post_to(st->ex, [st] { maybe_stream(st); });
  };
  return h;
}

}  // namespace

asio::awaitable<BleResult<std::unique_ptr<RunningSimulator>>> start(Jc2SimConfig config,
                                                                    std::shared_ptr<pb::GattServer> server) {
  auto ex = co_await asio::this_coro::executor;
  if (!server) server = pb::default_ble_backend(ex)->gatt_server();
  if (!server) co_return std::unexpected(BleError::other("no BLE peripheral stack is available on this host"));
  auto st = std::make_shared<SimulatorState>();
  st->config = std::move(config);
  st->server = server;
  st->ex = ex;
  st->timer = std::make_shared<asio::steady_timer>(ex);
  auto rx = st->events.subscribe();
  pb::LocalService service{service_uuid(),
                           {{input_characteristic_uuid(), pb::prop_notify},
                            {command_characteristic_uuid(), pb::prop_write | pb::prop_write_without_response}}};
  auto published = co_await server->publish(std::move(service), handlers(st));
  if (!published) co_return std::unexpected(BleError::other("GATT service: " + published.error().text));
  const auto data = manufacturer_data(st->config.side);
  pb::AdvertisementData adv{service_uuid(), st->config.name, {{manufacturer_id, data}}};
  auto advertised = co_await server->start_advertising(std::move(adv));
  if (!advertised) {
    co_await server->stop();
    co_return std::unexpected(BleError::other("advertising: " + advertised.error().text));
  }
  st->events.send(Jc2SimEvent{Jc2SimEvent::Advertising{st->config.adapter.value_or("default adapter"), st->config.name,
                                                        st->config.side, manufacturer_id, core::hex::encode(data)}});
  co_return std::make_unique<RunningSimulator>(st, std::move(rx));
}

asio::awaitable<void> RunningSimulator::stop() {
  auto st = st_;
  {
    std::lock_guard lk(st->m);
    if (st->stopped) co_return;
    st->stopped = true;
  }
  st->timer->cancel();
  (void)co_await st->server->stop_advertising();
  co_await st->server->stop();
  st->events.close();
}

}  // namespace zv::ble::jc2_peripheral
