#include <zv/ble_daemon/supervisor.hpp>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/ble/constants.hpp>
#include <zv/ble/ble/jc2_exchange.hpp>
#include <zv/ble/ble/ondrel.hpp>
#include <zv/core/hex.hpp>

namespace zv::ble_daemon::supervisor {
namespace {

namespace pw = zv::ble::ble::peripheral_winrt;
namespace k = zv::ble::ble::constants;

std::string hex_byte(std::uint8_t b) {
  const std::uint8_t one[1] = {b};
  return "0x" + core::hex::encode(one);
}

std::string_view side_name(std::uint8_t b) {
  switch (b) {
    case 0x00: return "left";
    case 0x01: return "right";
    case 0xFF: return "both";
    default: return "unknown";
  }
}

std::string_view frame_name(std::uint8_t type) {
  switch (type) {
    case 0x81: return "session-key-write-ack";
    case 0x83: return "device-type-write-ack";
    case 0x85: return "reboot-ack";
    case 0x86: return "dfu-ack";
    case 0x87: return "jc2-control-ack";
    case 0x89: return "jc2-state-changed";
    case 0x8A: return "jc2-connected";
    case 0x8B: return "jc2-disconnected";
    case 0x8C: return "jc2-raw-data";
    case 0xA0: return "jc2-mapping-write-ack";
    default: return "unknown";
  }
}

}  // namespace

std::string_view jc2_state_name(std::uint8_t state) { return ble::ble::jc2_exchange::jc2_state_name(state); }

std::expected<nlohmann::json, rpc::RpcError> decode_jc2_detail(std::span<const std::uint8_t> b) {
  if (b.size() < 14)
    return std::unexpected(rpc::RpcError::make(-32000, "QUERY_DETAIL payload too short: " + std::to_string(b.size()) + " bytes"));
  nlohmann::json d = nlohmann::json::object();
  d["state"] = b[0];
  d["state_name"] = jc2_state_name(b[0]);
  d["left_connected"] = b[1] != 0;
  d["right_connected"] = b[2] != 0;
  d["left_battery"] = b[3];
  d["right_battery"] = b[4];
  d["left_rssi"] = static_cast<std::int8_t>(b[5]);
  d["right_rssi"] = static_cast<std::int8_t>(b[6]);
  d["left_color"] = nlohmann::json::array({b[7], b[8], b[9]});
  d["right_color"] = nlohmann::json::array({b[10], b[11], b[12]});
  d["passthrough_enabled"] = b[13] != 0;
  return d;
}

nlohmann::json decode_info_rx_event(std::span<const std::uint8_t> frame) {
  const auto f = ble::ble::ondrel::decode_info_frame(frame);
  const auto& p = f.payload;
  nlohmann::json o = nlohmann::json::object();
  o["hex"] = core::hex::encode(frame);
  o["len"] = frame.size();
  o["type"] = hex_byte(f.frame_type);
  o["name"] = frame_name(f.frame_type);
  auto detail_at = [&](std::size_t from) {
    if (p.size() >= from + 14)
      o["detail"] = *decode_jc2_detail(std::span<const std::uint8_t>(p).subspan(from, 14));
  };
  switch (f.frame_type) {
    case 0x87:
      if (p.size() >= 2) {
        o["status"] = p[0];
        o["sub"] = hex_byte(p[1]);
      }
      break;
    case 0x89:
      if (p.size() >= 1) {
        o["state"] = p[0];
        o["state_name"] = jc2_state_name(p[0]);
      }
      detail_at(1);
      break;
    case 0x8A:
      if (p.size() >= 1) o["side"] = side_name(p[0]);
      detail_at(1);
      break;
    case 0x8B:
      if (p.size() >= 2) {
        o["side"] = side_name(p[0]);
        o["reason"] = hex_byte(p[1]);
      }
      detail_at(2);
      break;
    case 0x8C:
      if (p.size() >= 2) {
        o["side"] = side_name(p[0]);
        o["seq"] = p[1];
      }
      break;
    default:
      break;
  }
  return o;
}

asio::awaitable<void> forward_peripheral_state(core::BroadcastReceiver<pw::PeripheralEvent> events,
                                               std::shared_ptr<state::DaemonState> state, LogSink sink) {
  for (;;) {
    auto next = co_await events.recv();
    if (!next) {
      if (next.error().kind == core::BroadcastError::Kind::lagged) {
        log(sink, server::LogLevel::warn, "peripheral state forwarder lagged by " + std::to_string(next.error().skipped));
        continue;
      }
      log(sink, server::LogLevel::error, "peripheral state channel closed; forwarder exiting");
      co_return;
    }
    rpc::RpcEvent event;
    if (const auto* a = std::get_if<pw::PeripheralEvent::AdapterState>(&next->event)) {
      state->set_adapter_powered(a->powered);
      nlohmann::json d = nlohmann::json::object();
      d["powered"] = a->powered;
      event = rpc::RpcEvent::make("peripheral.adapter_state", std::move(d));
    } else if (const auto* s = std::get_if<pw::PeripheralEvent::Subscription>(&next->event)) {
      const std::string uuid = s->uuid.to_string();
      state->record_subscription(uuid, s->subscribed);
      nlohmann::json d = nlohmann::json::object();
      d["char_uuid"] = uuid;
      d["subscribed"] = s->subscribed;
      event = rpc::RpcEvent::make("peripheral.subscription", std::move(d));
    } else if (const auto* rx = std::get_if<pw::PeripheralEvent::InfoRx>(&next->event)) {
      state->record_info_rx();
      event = rpc::RpcEvent::make("info_rx", decode_info_rx_event(rx->bytes));
    } else {
      event = rpc::RpcEvent::make("peripheral.reboot_ack_sent", nlohmann::json::object());
    }
    if (state->publish(std::move(event)) == 0)
      log(sink, server::LogLevel::debug, "no event subscribers for forwarded frame");
  }
}

void spawn_supervisor(asio::any_io_executor ex, std::shared_ptr<state::DaemonState> state,
                      const pw::PeripheralHandle& handle, LogSink log) {
  auto events = handle.subscribe_events();
  // A central may have subscribed while the peripheral was still starting, before this
  // receiver existed: the link status starts from what the peripheral knows now, and the
  // receiver brings every later change.
  for (const auto& uuid : {k::info_rx_char_uuid(), k::info_tx_char_uuid(), k::kbm_report_char_uuid(),
                           k::nspro_report_char_uuid(), k::xbox_report_char_uuid()})
    if (handle.is_subscribed(uuid)) state->record_subscription(uuid.to_string(), true);
  asio::co_spawn(ex, forward_peripheral_state(std::move(events), std::move(state), std::move(log)), asio::detached);
}

}  // namespace zv::ble_daemon::supervisor
