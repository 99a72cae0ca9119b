// What the virtual Bluetooth stack's peer sends, from arbitrary bytes: the byte stream read by
// the frame link over a real socket pair (length-prefixed frames, each one CBOR array) and every
// record of the seam read from every field of each message. The link ends on a broken frame and
// never hangs; each message re-encodes to itself; each record that reads writes back to a value
// that reads to the same record.
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include <zv/core/cbor.hpp>
#include <zv/core/fatal.hpp>
#include <zv/platform/ble_virtual.hpp>
#include <zv/platform/frame_link.hpp>

namespace cb = zv::core::cbor;
namespace wire = zv::platform::ble::wire;

namespace {

// The record read from `v` written back and read again gives the same value form.
template <class Read, class Write>
void check_record(const cb::CborValue& v, Read read, Write write) {
  auto first = read(v);
  if (!first) return;
  const cb::CborValue written = write(*first);
  auto second = read(written);
  if (!second || !(write(*second) == written)) zv::core::fatal("wire fuzz: a record does not read back");
}

void check_message(const wire::Message& m) {
  const auto frame = wire::encode_frame(m);
  auto back = wire::decode_body(std::span(frame).subspan(4));
  if (!back || *back != m) zv::core::fatal("wire fuzz: a message does not re-encode to itself");
  (void)wire::kind_of(m);
  auto services = [](const std::vector<zv::platform::ble::Service>& list) {
    cb::CborArray a;
    for (const auto& s : list) a.push_back(wire::to_value(s));
    return cb::CborValue(std::move(a));
  };
  auto same = [](const auto& x) { return wire::to_value(x); };
  for (const auto& field : m) {
    check_record(field, wire::uuid_from, same);
    check_record(field, wire::uuids_from, same);
    check_record(field, wire::characteristic_from, same);
    check_record(field, wire::services_from, services);
    check_record(field, wire::properties_from, same);
    check_record(field, wire::event_from, same);
    check_record(field, wire::local_service_from, same);
    check_record(field, wire::advertisement_from, same);
  }
}

// The messages the link reads from a peer that sent `bytes` and closed.
std::vector<wire::Message> over_link(std::span<const std::uint8_t> bytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) zv::core::fatal("wire fuzz: socketpair");
  // Inputs stay far below a socket buffer, so the write never waits for the reader.
  if (::write(fds[0], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    zv::core::fatal("wire fuzz: write");
  ::close(fds[0]);
  std::mutex m;
  std::condition_variable cv;
  bool closed = false;
  std::vector<wire::Message> got;
  {
    wire::FrameLink link(
        fds[1],
        [&](wire::Message msg) {
          std::lock_guard lk(m);
          got.push_back(std::move(msg));
        },
        [&] {
          std::lock_guard lk(m);
          closed = true;
          cv.notify_all();
        });
    std::unique_lock lk(m);
    if (!cv.wait_for(lk, std::chrono::seconds(5), [&] { return closed; })) zv::core::fatal("wire fuzz: the link hangs");
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::span<const std::uint8_t> in{data, size};
  if (auto m = wire::decode_body(in)) check_message(*m);
  for (const auto& m : over_link(in)) check_message(m);
  return 0;
}
