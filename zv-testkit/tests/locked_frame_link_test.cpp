// The locked link a virtual server's connection holds: a reply its reader thread sends while
// `start` is still storing the link goes out, nothing goes before `start` or after `close`, and
// `close` returns only once the reader thread has reported the end.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <vector>

#include <zv/platform/frame_link.hpp>
#include <zv/testkit/patience.hpp>

namespace locked_frame_link_test {

namespace cb = zv::core::cbor;
namespace wire = zv::platform::wire;

wire::Message message(std::uint64_t kind, std::uint64_t value) {
  return wire::Message{cb::CborValue::unsigned_integer(kind), cb::CborValue::unsigned_integer(value)};
}

// The peer's end of a socket pair: writes whole frames, reads one back within the hang limit.
struct Peer {
  int fd = -1;
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void write_frame(const wire::Message& m) const {
    const auto bytes = wire::encode_frame(m);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The next message, or nothing when the link closed or none came.
  std::optional<wire::Message> read_frame() const {
    std::vector<std::uint8_t> got;
    for (;;) {
      if (got.size() >= 4) {
        const std::size_t n = std::size_t{got[0]} << 24 | std::size_t{got[1]} << 16 | std::size_t{got[2]} << 8 | got[3];
        if (got.size() >= 4 + n) return wire::decode_body(std::span(got).subspan(4, n));
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, zv::testkit::hang_limit_ms) != 1) return std::nullopt;
      std::uint8_t buf[256];
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r <= 0) return std::nullopt;
      got.insert(got.end(), buf, buf + r);
    }
  }
};

struct Pair {
  int ours = -1;
  Peer peer;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    ours = fds[0];
    peer.fd = fds[1];
  }
};

TEST(LockedFrameLink, ARequestWaitingBeforeStartIsAnsweredFromTheReaderThread) {
  // The request is in the socket before the link starts: the reader thread takes it at once and
  // answers while `start` may still be storing the link; the answer must not be lost.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Pair s;
    ASSERT_GE(s.ours, 0);
    s.peer.write_frame(message(1, round));
    wire::LockedFrameLink link;
    link.start(
        s.ours,
        [&link](wire::Message m) {
          wire::Fields f(m);
          (void)link.send(message(64, f.u64()));
        },
        [] {});
    auto reply = s.peer.read_frame();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[0].get_if<cb::CborInteger>()->raw, 64u);
    wire::Fields f(*reply);
    EXPECT_EQ(f.u64(), static_cast<std::uint64_t>(round));
    link.close();
  }
}

TEST(LockedFrameLink, SendsOnlyBetweenStartAndClose) {
  Pair s;
  ASSERT_GE(s.ours, 0);
  wire::LockedFrameLink link;
  EXPECT_FALSE(link.send(message(64, 1))) << "before start";
  link.shutdown();  // before start: nothing to end, and no crash
  std::atomic<bool> closed = false;
  link.start(
      s.ours, [](wire::Message) {}, [&closed] { closed = true; });
  EXPECT_TRUE(link.send(message(64, 2)));
  auto first = s.peer.read_frame();
  ASSERT_TRUE(first.has_value());
  link.close();
  // The reader thread has reported the end before close returned: a server destroys its
  // executor right after.
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(link.send(message(64, 3))) << "after close";
  EXPECT_FALSE(s.peer.read_frame().has_value()) << "the peer sees the end, not a third frame";
}

}  // namespace locked_frame_link_test
