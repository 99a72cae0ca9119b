#include <zv/testkit/virtual_control_responder.hpp>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::testkit {

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;

VirtualControlResponder::VirtualControlResponder(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex)
    : server_(std::move(server)), ex_(std::move(ex)) {}

void VirtualControlResponder::connect_when_advertising() {
  std::weak_ptr<VirtualControlResponder> weak = weak_from_this();
  asio::post(ex_, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (!self->server_->advertising()) {
      self->connect_when_advertising();
      return;
    }
    self->server_->on_central_notification([weak](const core::Uuid& ch, const core::Bytes& v) {
      if (auto me = weak.lock()) me->on_notification(ch, v);
    });
    self->server_->central_subscribe(k::info_tx_char_uuid(), true);
    if (!self->hello) return;
    // Announced a moment later, as a real adapter does once its link settles.
    auto timer = std::make_shared<asio::steady_timer>(self->ex_, std::chrono::milliseconds(20));
    timer->async_wait([weak, timer](std::error_code) {
      if (auto me = weak.lock())
        me->server_->central_write(k::info_rx_char_uuid(), *o::encode_info_frame(me->hello->type, me->hello->payload));
    });
  });
}

void VirtualControlResponder::on_notification(const core::Uuid& ch, const core::Bytes& value) {
  if (ch != k::info_tx_char_uuid()) return;
  requests_.push_back(value);
  const auto f = o::decode_info_frame(value);
  auto it = answers.find(f.frame_type);
  if (it == answers.end()) return;
  std::vector<core::Bytes> frames;
  if (send_noise_first)
    frames.push_back(*o::encode_info_frame(o::JC2_ACK, zv::protocol::ondrel_info::Jc2ControlAck{0, 1}.to_bytes()));
  for (const auto& a : it->second) frames.push_back(*o::encode_info_frame(a.type, a.payload));
  auto server = server_;
  // Written back from the adapter's side, after the notification completes.
  asio::post(ex_, [server, frames] {
    for (const auto& fr : frames) server->central_write(k::info_rx_char_uuid(), fr);
  });
}

}  // namespace zv::testkit
