/*
 * Simulates HID controllers in memory, so code that uses the HID interface can run without a
 * device. FakeHid lists the added controllers and opens them by path; a session forwards reads and
 * writes to its shared controller. Output reports change the controller's mode, motion flag and
 * pending reply, and the next read builds its report from these. The controller's mutex guards
 * that state, so reads and writes may come from different threads.
 */
#include <zv/testkit/hid_fake.hpp>

#include <thread>

#include <zv/protocol/jc2_input_report.hpp>

namespace zv::testkit {

namespace ph = zv::platform::hid;

// full_ reads opt_ because o has already been moved from; this needs opt_ to be declared before
// full_.
VirtualGen1Joycon::VirtualGen1Joycon(VirtualGen1Options o) : opt_(std::move(o)), full_(opt_.starts_full) {}

std::vector<ReceivedSubcommand> VirtualGen1Joycon::subcommands() const {
  std::lock_guard lk(m_);
  return received_;
}

std::uint64_t VirtualGen1Joycon::sent() const {
  std::lock_guard lk(m_);
  return sent_;
}

std::vector<std::uint8_t> VirtualGen1Joycon::next_report() {
  // The sleep comes before the lock, so writes and the counters are not held up for a whole
  // period.
  if (opt_.period.count() > 0) std::this_thread::sleep_for(opt_.period);
  std::lock_guard lk(m_);
  ++sent_;
  const std::uint8_t t = timer_++;
  // The pending reply is a single flag: several subcommands between two reads are answered by one
  // 0x21 report, which also uses up a timer value.
  if (reply_pending_) {
    reply_pending_ = false;
    std::vector<std::uint8_t> r(49, 0);
    r[0] = 0x21;
    r[1] = t;
    return r;
  }
  if (!full_) {
    // 0x3F: buttons (A on odd reports), hat (8: centred), both sticks.
    return {0x3F, static_cast<std::uint8_t>(t % 2 ? 0x08 : 0x00), 0x00, 0x08, 0x00, 0x88, 0x00, 0x00,
            0x00, 0x80, 0x00, 0x00};
  }
  // 0x30: timer, battery, buttons right/shared/left, both sticks, then the motion samples.
  std::vector<std::uint8_t> r(48, 0);
  r[0] = 0x30;
  r[1] = t;
  r[2] = 0x8E;
  r[3] = static_cast<std::uint8_t>(t % 2 ? 0x08 : 0x00);
  const auto l = protocol::jc2::pack_stick12(2048, 2048);
  const auto rs = protocol::jc2::pack_stick12(4095, 0);
  std::copy(l.begin(), l.end(), r.begin() + 6);
  std::copy(rs.begin(), rs.end(), r.begin() + 9);
  if (imu_) {
    // Three samples from byte 12 on: accel 100, -200, 4096, gyro 1, 2, 3.
    const std::int16_t v[6] = {100, -200, 4096, 1, 2, 3};
    for (int s = 0; s < 3; ++s)
      for (int i = 0; i < 6; ++i) {
        // Values are stored low byte first: -200 is 0xFF38, so 0x38 and then 0xFF. The last value
        // (s = 2, i = 5) fills bytes 46 and 47, the end of the report.
        r[12 + 12 * s + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v[i]) & 0xFF);
        r[13 + 12 * s + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v[i]) >> 8);
      }
  }
  return r;
}

void VirtualGen1Joycon::receive_output(std::uint8_t id, std::span<const std::uint8_t> data) {
  // The report id is not part of data. The argument sits at index 10, so fewer than 11 bytes are
  // ignored and get no reply.
  if (id != 0x01 || data.size() < 11) return;
  std::lock_guard lk(m_);
  ReceivedSubcommand s{static_cast<std::uint8_t>(data[0] & 0x0F), data[9], data[10], data.size()};
  received_.push_back(s);
  if (s.subcommand == 0x03 && s.argument == 0x30) full_ = true;
  if (s.subcommand == 0x40) imu_ = s.argument == 0x01;
  reply_pending_ = true;
}

namespace {

class Session final : public ph::HidDevice {
 public:
  explicit Session(std::shared_ptr<VirtualGen1Joycon> c) : c_(std::move(c)) {}
  ph::HidResult<std::optional<std::vector<std::uint8_t>>> read_report(std::chrono::milliseconds) override {
    // A silent controller reports that nothing came, at once and without counting a report.
    if (c_->options().silent) return std::optional<std::vector<std::uint8_t>>{};
    return std::optional<std::vector<std::uint8_t>>(c_->next_report());
  }
  ph::HidResult<void> write_output_report(std::uint8_t id, std::span<const std::uint8_t> data) override {
    c_->receive_output(id, data);
    return {};
  }

 private:
  std::shared_ptr<VirtualGen1Joycon> c_;
};

}  // namespace

void FakeHid::add(std::shared_ptr<VirtualGen1Joycon> c) {
  std::lock_guard lk(m_);
  controllers_.push_back(std::move(c));
}

ph::HidResult<std::vector<ph::HidDeviceInfo>> FakeHid::enumerate(std::uint16_t vendor, std::uint16_t product) {
  std::lock_guard lk(m_);
  std::vector<ph::HidDeviceInfo> out;
  for (std::size_t i = 0; i < controllers_.size(); ++i) {
    const auto& o = controllers_[i]->options();
    if (vendor != 0x057E || o.product != product) continue;
    out.push_back({"fake-hidraw" + std::to_string(i), o.name, o.address, vendor, o.product});
  }
  return out;
}

ph::HidResult<std::unique_ptr<ph::HidDevice>> FakeHid::open(const ph::HidDeviceInfo& d) {
  std::lock_guard lk(m_);
  // The path holds the index in controllers_. Controllers are added at the end, so a path from an
  // earlier enumerate still names the same one.
  for (std::size_t i = 0; i < controllers_.size(); ++i)
    if (d.path == "fake-hidraw" + std::to_string(i))
      return std::unique_ptr<ph::HidDevice>(std::make_unique<Session>(controllers_[i]));
  return std::unexpected(ph::HidError{"no such device: " + d.path});
}

}  // namespace zv::testkit
