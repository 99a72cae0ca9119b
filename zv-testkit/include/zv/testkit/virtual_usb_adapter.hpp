#pragma once
// The adapter on its USB vendor interface: answers the ZVOU frames of the vendor channel
// (status, control signals with their Ack and report echo, reboot, device-type switch, session
// key, BLE role, unpair, DFU prepare, and SMP image management over SmpData with the image slots
// of the BLE update server), with faults on request. It also shows the CDC-ACM interface that
// carries the firmware log, as the real adapter does.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zv/protocol/ondrel_usb.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_adapter_macros.hpp>
#include <zv/testkit/virtual_usb_jc2.hpp>

namespace zv::testkit {

struct VirtualUsbFaults {
  // Requests of these kinds are answered with a Nack of this code and text.
  std::map<protocol::ondrel_usb::UsbMessageKind, std::pair<protocol::ondrel_usb::NackCode, std::string>> nack;
  // Requests of these kinds are never answered.
  std::set<protocol::ondrel_usb::UsbMessageKind> silent;
  // Before every reply: a corrupted frame, an Ack and a snapshot for another sequence number,
  // an adapter event, and for a status query an Ack with its own sequence number; none of them
  // may end the host's exchange.
  bool noise_before_reply = false;
  // Before every Ack of a Joy-Con 2 command, a Joy-Con 2 event with the command's sequence
  // number: only a query's record may come as an event, a command's answer is its Ack.
  bool jc2_event_before_ack = false;
  // SmpResponse payloads are cut into frames of at most this many bytes (0: one frame).
  std::size_t smp_piece = 0;
  // The update server's own faults (stuck offset, dropped replies).
  VirtualDfuFaults dfu;
};

class VirtualUsbAdapter final : public FakeUsbDevice, public std::enable_shared_from_this<VirtualUsbAdapter> {
 public:
  // `serial` empty: the device has no serial-number string.
  explicit VirtualUsbAdapter(std::string bus_id = "1-4", std::string serial = "ZV0001",
                             std::uint16_t vendor_id = 0x1915, std::uint16_t product_id = 0xEEEE);
  ~VirtualUsbAdapter() override;

  platform::usb::DeviceEntry entry() const override;
  std::vector<platform::usb::AltSetting> configuration() const override;
  void on_open(std::shared_ptr<FakeUsbPort> port) override;
  void on_close() override;
  void on_out(std::uint8_t endpoint, core::Bytes data) override;

  VirtualUsbFaults& faults() { return faults_; }
  // Adapter state, for assertions.
  protocol::ondrel_usb::AdapterDeviceType device_type() const;
  std::optional<std::uint64_t> session_key() const;
  void set_session_key(std::optional<std::uint64_t> key);
  std::uint8_t ble_role() const;
  int reboots() const;
  // How many times a host has opened the adapter.
  int opens() const;
  // Every request frame received, in order.
  std::vector<protocol::ondrel_usb::OndrelUsbFrame> requests() const;
  const McubootSmpServer& smp() const { return smp_; }
  // Called with each SMP request as the update server takes it (McubootSmpServer::on_request),
  // with the adapter's lock held.
  void on_smp_request(std::function<void(const SmpRequestSeen&)> f);
  // The firmware version the status snapshot reports.
  void set_firmware(std::string version);
  // The manufacturer and product strings of its device descriptor (default Zentravoke, Ondrel).
  void set_strings(std::string manufacturer, std::string product);
  // The Joy-Con 2 side; set it up before the host opens the adapter.
  VirtualJc2& jc2() { return jc2_; }
  VirtualJc2 jc2_state() const;
  // The server behind the mapping and IMU requests (built from jc2().server on first use).
  VirtualJc2Server& jc2_server();
  // Raw frames streamed so far.
  std::uint32_t streamed() const;
  // The macro store behind MacroControl requests.
  VirtualMacroServer& macros() { return macros_; }

 private:
  void answer(const protocol::ondrel_usb::OndrelUsbFrame& request, std::chrono::steady_clock::time_point arrived);
  void reply(protocol::ondrel_usb::UsbMessageKind kind, std::uint32_t seq, core::Bytes payload);
  void ack(protocol::ondrel_usb::UsbMessageKind kind, std::uint32_t seq);
  // Jc2Control (in virtual_usb_jc2.cpp).
  void answer_jc2(const protocol::ondrel_usb::OndrelUsbFrame& request);
  VirtualJc2Server& server_locked();
  // The passthrough stream's thread; called with m_ held.
  void start_stream();
  void stream_loop(std::uint64_t generation);
  // MacroControl (in virtual_usb_macro.cpp).
  void answer_macro(const protocol::ondrel_usb::OndrelUsbFrame& request);

  std::string bus_id_;
  std::string serial_;
  std::string manufacturer_ = "Zentravoke";
  std::string product_ = "Ondrel";
  std::uint16_t vendor_id_;
  std::uint16_t product_id_;
  mutable std::mutex m_;
  std::shared_ptr<FakeUsbPort> port_;
  VirtualUsbFaults faults_;
  McubootSmpServer smp_{faults_.dfu};
  protocol::ondrel_usb::AdapterDeviceType type_ = protocol::ondrel_usb::AdapterDeviceType::Kbm;
  std::optional<std::uint64_t> key_;
  std::uint8_t role_ = 1;  // peripheral
  int reboots_ = 0;
  int opens_ = 0;
  std::vector<protocol::ondrel_usb::OndrelUsbFrame> requests_;
  std::string firmware_ = "0.10.4";
  VirtualJc2 jc2_;
  std::unique_ptr<VirtualJc2Server> server_;
  std::condition_variable stream_cv_;
  bool streaming_ = false;
  bool closing_ = false;
  std::uint64_t stream_generation_ = 0;
  std::uint32_t streamed_ = 0;
  // Every stream thread started; each ends when its generation is over, and all are joined when
  // the adapter goes.
  std::vector<std::thread> streams_;
  VirtualMacroServer macros_;
};

}  // namespace zv::testkit
