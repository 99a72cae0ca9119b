// What the adapter (or any central in radio range that finds the advertised service) writes to
// the command's host peripheral while `enter-dfu` runs: the writes read by the wait for the
// adapter's identity (`wait_for_ondrel_identity`: identity frames of the right length and of
// others, frames of any type, raw bytes, in bursts of any size), then on the link it opened the
// enter-DFU exchange (`enter_dfu_exchange`: DFU_REQ, the DFU acknowledgement, the reboot request
// and its approval) answered with acknowledgements, reboot requests, frames of any type and raw
// bytes. Each wait ends; the identity taken is that of the first identity frame (a wrong one is
// a mismatch when an identity is expected; a burst of more frames than the wait holds may lose
// the first ones, never end the wait);
// the exchange succeeds only after a first acknowledgement of status 0 and, after it, a first
// reboot request for the update, with the reboot approved.
//
// Input: a flag (an identity is expected), then bursts: a byte for how many (0..3), each a byte
// for how many frames (0..100), each a kind byte (0: the expected identity, 1: another one of 8
// bytes, 2: an identity frame of another length: length byte and bytes, 3: a frame of any type,
// 4: raw bytes) and its bytes; the loop runs between bursts. The expected identity closes the
// wait when the bursts did not. Then for each frame the exchange notifies, a byte for how many frames
// answer it (0..3), each a kind byte (0: the DFU acknowledgement with a status byte, 1: a reboot
// request with a reason byte, 2: either without payload, 3: any type, 4: raw bytes) and its bytes.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_link/ondrel/dfu_control.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

#include "support/info_frames.hpp"
#include "support/input.hpp"
#include "support/scratch.hpp"

namespace bl = zv::cli::commands::ble::link;
namespace k = zv::ble::constants;
namespace oi = zv::protocol::ondrel_info;
using zv::core::Bytes;

namespace {

const Bytes expected_id{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// The identity frames (8 bytes) written, as the wait reads them.
struct Identity {
  std::vector<Bytes> written;
  int largest_burst = 0;  // frames of every kind
};

Bytes identity_frame(zv::fuzz::Input& in) {
  switch (const auto kind = in.in_range<int>(0, 4); kind) {
    case 0:
      return zv::fuzz::info_frame(bl::DEVICE_ID_WRITE_REQ, expected_id);
    case 1: {
      auto other = expected_id;
      other[in.in_range<std::size_t>(0, 7)] ^= static_cast<std::uint8_t>(in.number<std::uint8_t>() | 1);
      return zv::fuzz::info_frame(bl::DEVICE_ID_WRITE_REQ, other);
    }
    case 2: {
      auto p = in.sized_bytes(12);
      if (p.size() == 8) p.push_back(0);
      return zv::fuzz::info_frame(bl::DEVICE_ID_WRITE_REQ, p);
    }
    default:
      return zv::fuzz::stray_frame(in, kind == 4, 24);
  }
}

void write_identity(zv::testkit::FakeGattServer& gatt, Bytes frame, Identity& seen) {
  if (const auto f = zv::ble::ondrel::decode_info_frame(frame); f.frame_type == bl::DEVICE_ID_WRITE_REQ && f.payload.size() == 8)
    seen.written.push_back(f.payload);
  gatt.central_write(k::info_rx_char_uuid(), std::move(frame));
}

// The adapter's side of the identity wait: once the host published its service, it subscribes
// and writes its bursts, and the expected identity at the end.
asio::awaitable<void> adapter_writes(zv::testkit::FakeGattServer& gatt, zv::fuzz::Input& in, Identity& seen, bool& done) {
  while (!gatt.published()) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  gatt.central_subscribe(k::info_tx_char_uuid(), true);
  for (auto bursts = in.in_range<int>(0, 3); bursts > 0; --bursts) {
    const auto frames = in.in_range<int>(0, 100);
    seen.largest_burst = std::max(seen.largest_burst, frames);
    for (int n = 0; n < frames; ++n) write_identity(gatt, identity_frame(in), seen);
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  // Closes the wait when the bursts did not, or lost their identities to a wait that fell behind.
  write_identity(gatt, zv::fuzz::info_frame(bl::DEVICE_ID_WRITE_REQ, expected_id), seen);
  done = true;
}

// What the exchange sees answered: an acknowledgement of status 0 and the reboot request for
// the update, and the approval it notified.
struct Answers {
  bool acked = false, accepted = false;
  bool rebooting = false, dfu_reboot = false;
  bool approved = false;
};

void answer(zv::testkit::FakeGattServer& gatt, zv::fuzz::Input& in, const Bytes& notified, Answers& seen) {
  if (!notified.empty() && notified[0] == oi::REBOOT_ACK) seen.approved = true;
  for (auto n = in.in_range<int>(0, 3); n > 0; --n) {
    Bytes frame;
    switch (const auto kind = in.in_range<int>(0, 4); kind) {
      case 0: {
        frame = zv::fuzz::info_frame(oi::DFU_ACK, Bytes{in.number<std::uint8_t>()});
        break;
      }
      case 1: {
        frame = zv::fuzz::info_frame(oi::REBOOT_REQ, Bytes{in.number<std::uint8_t>()});
        break;
      }
      case 2:
        frame = zv::fuzz::info_frame(in.flag() ? oi::DFU_ACK : oi::REBOOT_REQ, Bytes{});
        break;
      default:
        frame = zv::fuzz::stray_frame(in, kind == 4, 24);
    }
    // The first acknowledgement decides; the first reboot request after it.
    const auto f = zv::ble::ondrel::decode_info_frame(frame);
    if (f.frame_type == oi::DFU_ACK && !seen.acked) {
      seen.acked = true;
      seen.accepted = !f.payload.empty() && f.payload[0] == 0;
    } else if (f.frame_type == oi::REBOOT_REQ && seen.acked && !seen.rebooting) {
      seen.rebooting = true;
      seen.dfu_reboot = !f.payload.empty() && f.payload[0] == static_cast<std::uint8_t>(oi::RebootReason::Dfu);
    }
    gatt.central_write(k::info_rx_char_uuid(), std::move(frame));
  }
}

asio::awaitable<void> session(std::shared_ptr<zv::testkit::FakeBle> ble, zv::testkit::FakeGattServer& gatt,
                              zv::fuzz::Input& in, bool expect, const Identity& seen) {
  const auto service = bl::random_uuid_v4();
  std::optional<std::string> want;
  if (expect) want = zv::core::hex::encode(expected_id);
  auto link = co_await bl::wait_for_ondrel_identity(ble, service, want, 5, true);
  // Frames a burst wrote faster than the wait read them may be lost, the first identity among
  // them: the wait goes on with those that are left.
  auto differs = [](const Bytes& id) { return id != expected_id; };
  if (!link) {
    if (!want || std::none_of(seen.written.begin(), seen.written.end(), differs))
      zv::core::fatal("dfu enter fuzz: the identity wait failed: " + link.error().message);
    co_return;
  }
  if (std::none_of(seen.written.begin(), seen.written.end(),
                   [&](const Bytes& id) { return link->device_id == zv::core::hex::encode(id); }))
    zv::core::fatal("dfu enter fuzz: an identity that was not written: " + link->device_id);
  if (seen.largest_burst <= 64 && link->device_id != zv::core::hex::encode(seen.written.front()))
    zv::core::fatal("dfu enter fuzz: an identity that was not the first: " + link->device_id);

  Answers answers;
  gatt.on_central_notification([&](const zv::core::Uuid& ch, const Bytes& value) {
    if (ch == k::info_tx_char_uuid()) answer(gatt, in, value, answers);
  });
  const Bytes metadata(29, 0x5a);
  const std::function<void(std::string)> dim = [](std::string) {};
  // The answers are written while the request is notified: waiting for them takes no time.
  auto entered = co_await bl::enter_dfu_exchange(link->peripheral, metadata, std::chrono::milliseconds(0), dim);
  gatt.on_central_notification({});
  if (entered && !(answers.accepted && answers.dfu_reboot && answers.approved))
    zv::core::fatal("dfu enter fuzz: an entry taken without its acknowledgement, reboot request and approval");
  if (!entered && entered.error().message.empty()) zv::core::fatal("dfu enter fuzz: a failure without words");
  (void)co_await zv::ble::peripheral_host::stop_peripheral(std::move(link->peripheral));
}

// The session, with the adapter's writes beside it; both end before the input does (a wait
// that ended early leaves the adapter writing what is left of its bursts).
asio::awaitable<void> run(std::shared_ptr<zv::testkit::FakeBle> ble, zv::testkit::FakeGattServer& gatt,
                          zv::fuzz::Input& in, bool expect) {
  Identity seen;
  bool written = false;
  const auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, adapter_writes(gatt, in, seen, written), asio::detached);
  co_await session(ble, gatt, in, expect, seen);
  while (!written) co_await asio::post(ex, asio::use_awaitable);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zv::fuzz::quiet_console(argc, argv);
  (void)zv::fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  zv::fuzz::Input in(data, size);
  const bool expect = in.flag();
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto gatt = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  if (!zv::core::run_to_end_for(io, run(ble, *gatt, in, expect), std::chrono::seconds(5)))
    zv::core::fatal("dfu enter fuzz: a wait hangs");
  return 0;
}
