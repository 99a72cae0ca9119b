#pragma once
// In-process stand-in for the system's HID stack with virtual first-generation Joy-Con behind
// it: each answers sub-command output reports as the controller does (0x03 with 0x30 switches
// it to the full report 0x30, 0x40 with 0x01 turns on its motion data) and sends the simple
// report 0x3F until then.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <zv/platform/hid.hpp>

namespace zv::testkit {

struct VirtualGen1Options {
  std::string name = "Joy-Con (R)";
  std::string address = "98:b6:e9:9b:ed:d0";
  std::uint16_t product = 0x2007;
  bool silent = false;      // sends nothing: every read times out
  bool starts_full = false; // already in the full report mode
  std::chrono::milliseconds period{0};  // between two reports, as a controller's 60 Hz
};

// One sub-command as the controller received it.
struct ReceivedSubcommand {
  std::uint8_t counter = 0;  // the low nibble sent
  std::uint8_t subcommand = 0;
  std::uint8_t argument = 0;
  std::size_t data_len = 0;  // bytes after the report id
  bool operator==(const ReceivedSubcommand&) const = default;
};

class VirtualGen1Joycon {
 public:
  explicit VirtualGen1Joycon(VirtualGen1Options options = {});
  const VirtualGen1Options& options() const { return opt_; }
  std::vector<ReceivedSubcommand> subcommands() const;
  // Reports sent so far.
  std::uint64_t sent() const;

  // The next report the controller sends, its id first.
  std::vector<std::uint8_t> next_report();
  void receive_output(std::uint8_t report_id, std::span<const std::uint8_t> data);

 private:
  VirtualGen1Options opt_;
  mutable std::mutex m_;
  bool full_ = false;
  bool imu_ = false;
  bool reply_pending_ = false;
  std::uint8_t timer_ = 0;
  std::uint64_t sent_ = 0;
  std::vector<ReceivedSubcommand> received_;
};

class FakeHid final : public platform::hid::HidBackend {
 public:
  void add(std::shared_ptr<VirtualGen1Joycon> controller);
  platform::hid::HidResult<std::vector<platform::hid::HidDeviceInfo>> enumerate(std::uint16_t vendor,
                                                                                std::uint16_t product) override;
  platform::hid::HidResult<std::unique_ptr<platform::hid::HidDevice>> open(
      const platform::hid::HidDeviceInfo& device) override;

 private:
  std::mutex m_;
  std::vector<std::shared_ptr<VirtualGen1Joycon>> controllers_;
};

}  // namespace zv::testkit
