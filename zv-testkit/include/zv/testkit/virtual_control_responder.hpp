#pragma once
// The adapter as central on the host's GATT service, answering the control queries of the
// INFO channel: status, capabilities, device type and reboot. Each answer can be set, and an
// answer can be withheld to play an adapter that never replies.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <zv/testkit/ble_fake_gatt_server.hpp>

namespace zv::testkit {

class VirtualControlResponder : public std::enable_shared_from_this<VirtualControlResponder> {
 public:
  VirtualControlResponder(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex);
  // Subscribes INFO_TX once the host advertises (checked on the executor until it does).
  void connect_when_advertising();
  // The frames (type and payload) answered to a request type, in order; a type without an entry
  // gets no answer.
  struct Answer {
    std::uint8_t type = 0;
    core::Bytes payload;
  };
  std::map<std::uint8_t, std::vector<Answer>> answers;
  // A frame written as soon as it subscribed, as the adapter announces itself.
  std::optional<Answer> hello;
  // Frames of other types sent before each answer, which the host must skip.
  bool send_noise_first = true;
  const std::vector<core::Bytes>& requests() const { return requests_; }

 private:
  void on_notification(const core::Uuid& ch, const core::Bytes& value);
  std::shared_ptr<FakeGattServer> server_;
  asio::any_io_executor ex_;
  std::vector<core::Bytes> requests_;
};

}  // namespace zv::testkit
