#include <zv/device_ondrel/usb_jc2.hpp>

#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

namespace zv::device_ondrel::usb_control {

namespace j = zv::protocol::jc2;
namespace op = zv::device_ondrel::operations;
using std::chrono::milliseconds;

namespace {

// The client's operation over this USB channel, its limit in whole milliseconds (rounded up).
template <class Op>
auto over_usb(UsbControlClient& client, std::chrono::nanoseconds limit, Op op)
    -> decltype(op(std::declval<client::Exchange&>(), milliseconds{})) {
  UsbExchange exchange(client);
  co_return co_await op(exchange, std::chrono::ceil<milliseconds>(limit));
}

// A frame [sub-command][parameters] sent as its sub-command, a command or one that asks for a
// record; the Ack's payload (a record's also of a Jc2Event).
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> frame_request(UsbControlClient& client,
                                                                       std::chrono::nanoseconds limit,
                                                                       std::vector<std::uint8_t> frame, bool record) {
  if (frame.empty()) co_return std::unexpected(OndrelDeviceError::unsendable("empty JC2 frame"));
  const std::span<const std::uint8_t> params = std::span(frame).subspan(1);
  const auto sub = static_cast<j::Jc2SubCommand>(frame[0]);
  co_return co_await over_usb(client, limit, [&](client::Exchange& x, milliseconds ms) {
    return record ? op::jc2_query(x, sub, params, ms) : op::jc2_command(x, sub, params, ms);
  });
}

// The IMU settings record set: the caller awaits at once, while `config` lives.
template <class Record>
asio::awaitable<DeviceResult<Record>> imu_set(UsbControlClient& client, std::chrono::nanoseconds limit,
                                              const Record& config) {
  co_return co_await over_usb(client, limit, [&config](client::Exchange& x, milliseconds ms) {
    return op::set_imu_settings<Record>(x, config, ms);
  });
}

}  // namespace

asio::awaitable<DeviceResult<UsbMessageKind>> send_jc2_control(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                               std::vector<std::uint8_t> frame) {
  co_return acked_kind(co_await frame_request(client, limit, std::move(frame), false));
}

asio::awaitable<DeviceResult<UsbMessageKind>> jc2_command(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                          std::vector<std::uint8_t> frame) {
  co_return acked_kind(co_await frame_request(client, limit, std::move(frame), false), UsbMessageKind::Jc2Control);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(UsbControlClient& client,
                                                                   std::chrono::nanoseconds limit,
                                                                   std::vector<std::uint8_t> frame) {
  co_return co_await frame_request(client, limit, std::move(frame), true);
}

asio::awaitable<DeviceResult<j::Jc2Status>> query_jc2_status(UsbControlClient& client, std::chrono::nanoseconds limit) {
  co_return co_await over_usb(client, limit, &op::jc2_status);
}

asio::awaitable<DeviceResult<j::Jc2Families>> query_jc2_family(UsbControlClient& client,
                                                               std::chrono::nanoseconds limit) {
  co_return co_await over_usb(client, limit, &op::jc2_families);
}

asio::awaitable<DeviceResult<UsbMessageKind>> set_jc2_passthrough(UsbControlClient& client, bool enabled,
                                                                  std::chrono::nanoseconds limit) {
  co_return acked_kind(co_await over_usb(
      client, limit, [enabled](client::Exchange& x, milliseconds ms) { return op::set_passthrough(x, enabled, ms); }));
}

asio::awaitable<DeviceResult<j::Jc2MappingConfig>> read_jc2_mapping(UsbControlClient& client,
                                                                    std::chrono::nanoseconds limit) {
  co_return co_await over_usb(client, limit, &op::read_mapping);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_jc2_mapping(UsbControlClient& client,
                                                                std::chrono::nanoseconds limit,
                                                                const nlohmann::json& mapping) {
  co_return acked_kind(
      co_await over_usb(client, limit,
                        [&mapping](client::Exchange& x, milliseconds ms) { return op::write_mapping(x, mapping, ms); }),
      UsbMessageKind::Jc2Control);
}

asio::awaitable<DeviceResult<j::Jc2MappingV7Config>> read_mapping_v7(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit) {
  co_return co_await over_usb(client, limit,
                              [](client::Exchange& x, milliseconds ms) { return op::read_mapping_v7(x, ms); });
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_mapping_v7(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                               const j::Jc2MappingV7Config& table) {
  co_return acked_kind(
      co_await over_usb(client, limit,
                        [&table](client::Exchange& x, milliseconds ms) { return op::write_mapping_v7(x, table, ms); }),
      UsbMessageKind::Jc2Control);
}

asio::awaitable<DeviceResult<j::ImuGestureConfig>> query_imu_gesture_config(UsbControlClient& client,
                                                                            std::chrono::nanoseconds limit) {
  return over_usb(client, limit, &op::imu_settings<j::ImuGestureConfig>);
}

asio::awaitable<DeviceResult<j::ImuGestureConfig>> set_imu_gesture_config(UsbControlClient& client,
                                                                          std::chrono::nanoseconds limit,
                                                                          const j::ImuGestureConfig& config) {
  return imu_set(client, limit, config);
}

asio::awaitable<DeviceResult<j::ImuAimConfig>> query_imu_aim_config(UsbControlClient& client,
                                                                    std::chrono::nanoseconds limit) {
  return over_usb(client, limit, &op::imu_settings<j::ImuAimConfig>);
}

asio::awaitable<DeviceResult<j::ImuAimConfig>> set_imu_aim_config(UsbControlClient& client,
                                                                  std::chrono::nanoseconds limit,
                                                                  const j::ImuAimConfig& config) {
  return imu_set(client, limit, config);
}

asio::awaitable<DeviceResult<j::ImuMouseConfig>> query_imu_mouse_config(UsbControlClient& client,
                                                                        std::chrono::nanoseconds limit) {
  return over_usb(client, limit, &op::imu_settings<j::ImuMouseConfig>);
}

asio::awaitable<DeviceResult<j::ImuMouseConfig>> set_imu_mouse_config(UsbControlClient& client,
                                                                      std::chrono::nanoseconds limit,
                                                                      const j::ImuMouseConfig& config) {
  return imu_set(client, limit, config);
}

}  // namespace zv::device_ondrel::usb_control
