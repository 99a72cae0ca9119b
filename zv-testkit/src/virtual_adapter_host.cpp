#include <zv/testkit/virtual_adapter_host.hpp>

#include <asio/post.hpp>

#include <zv/ble/ble/constants.hpp>
#include <zv/ble/ble/ondrel.hpp>

namespace zv::testkit {

namespace k = zv::ble::ble::constants;
namespace o = zv::ble::ble::ondrel;

VirtualAdapterHost::VirtualAdapterHost(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex,
                                       ble::DeviceMode mode)
    : server_(std::move(server)), ex_(std::move(ex)), mode_(mode) {}

void VirtualAdapterHost::connect() {
  std::weak_ptr<VirtualAdapterHost> weak = weak_from_this();
  server_->on_central_notification([weak](const core::Uuid& ch, const core::Bytes& v) {
    if (auto self = weak.lock()) self->on_notification(ch, v);
  });
  server_->central_subscribe(k::info_tx_char_uuid(), true);
  const core::Uuid report = mode_ == ble::DeviceMode::Kbm     ? k::kbm_report_char_uuid()
                            : mode_ == ble::DeviceMode::NsPro ? k::nspro_report_char_uuid()
                                                              : k::xbox_report_char_uuid();
  server_->central_subscribe(report, true);
}

void VirtualAdapterHost::request_reboot(std::uint8_t reason) {
  server_->central_write(k::info_rx_char_uuid(), *o::encode_info_frame(o::REBOOT_REQ, core::Bytes{reason}));
}

void VirtualAdapterHost::on_notification(const core::Uuid& ch, const core::Bytes& value) {
  if (ch != k::info_tx_char_uuid()) {
    reports_.push_back(value);
    return;
  }
  const auto f = o::decode_info_frame(value);
  if (f.frame_type == o::REBOOT_ACK) {
    ++reboot_acks_;
    return;
  }
  if (f.frame_type == o::JC2_REQ && !f.payload.empty()) {
    core::Bytes ack{ack_status, f.payload[0]};
    ack.insert(ack.end(), f.payload.begin() + 1, f.payload.end());
    auto frame = *o::encode_info_frame(o::JC2_ACK, ack);
    auto server = server_;
    // Written back from the adapter's side, after the notification completes.
    asio::post(ex_, [server, frame] { server->central_write(k::info_rx_char_uuid(), frame); });
  }
}

}  // namespace zv::testkit
