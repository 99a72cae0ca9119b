// The locked link a virtual server's connection holds: a reply its reader thread sends while
// `start` is still storing the link goes out, nothing goes before `start` or after `close`, and
// `close` returns only once the reader thread has reported the end. And a link read by a loop
// instead of a thread of its own: frames in any cut reach the loop's thread in order, a send
// larger than the socket holds goes out whole on its non-blocking socket, the end is reported
// once, and no handler runs after the link is gone.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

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

// A loop served by a thread of its own for as long as the test needs it.
struct Loop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
  ~Loop() {
    work.reset();
    io.stop();
    thread.join();
  }
  // Runs `fn` on the loop and waits for it: whatever the loop ran before is done then.
  void sync(std::function<void()> fn = [] {}) {
    std::promise<void> done;
    asio::post(io, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
};

// What the handlers of a loop-read link saw.
struct Seen {
  explicit Seen(std::size_t want = 0, std::thread::id loop = {}) : want(want), loop(loop) {}
  std::mutex m;
  std::vector<std::uint64_t> values;
  std::vector<bool> on_loop;
  int closes = 0;
  std::promise<void> closed;
  std::promise<void> got_all;
  const std::size_t want;
  const std::thread::id loop;

  wire::FrameLink::OnMessage on_message() {
    return [this](wire::Message msg) {
      wire::Fields f(msg);
      std::lock_guard lk(m);
      values.push_back(f.u64());
      on_loop.push_back(std::this_thread::get_id() == loop);
      if (values.size() == want) got_all.set_value();
    };
  }
  wire::FrameLink::OnClose on_close() {
    return [this] {
      std::lock_guard lk(m);
      if (++closes == 1) closed.set_value();
    };
  }
};

TEST(FrameLinkOnALoop, FramesInAnyCutReachTheLoopInOrderAndTheEndIsReportedOnce) {
  Loop loop;
  Pair s;
  ASSERT_GE(s.ours, 0);
  Seen seen(4, loop.thread.get_id());
  auto link = std::make_unique<wire::FrameLink>(s.ours, seen.on_message(), seen.on_close(), &loop.io);
  // Two frames in one write, then one cut in two writes, then the last.
  auto a = wire::encode_frame(message(1, 10)), b = wire::encode_frame(message(1, 11));
  a.insert(a.end(), b.begin(), b.end());
  ASSERT_EQ(::write(s.peer.fd, a.data(), a.size()), static_cast<ssize_t>(a.size()));
  const auto c = wire::encode_frame(message(1, 12));
  ASSERT_EQ(::write(s.peer.fd, c.data(), 3), 3);
  ASSERT_EQ(::write(s.peer.fd, c.data() + 3, c.size() - 3), static_cast<ssize_t>(c.size() - 3));
  s.peer.write_frame(message(1, 13));
  ASSERT_EQ(seen.got_all.get_future().wait_for(zv::testkit::hang_limit), std::future_status::ready);
  {
    std::lock_guard lk(seen.m);
    EXPECT_EQ(seen.values, (std::vector<std::uint64_t>{10, 11, 12, 13}));
    EXPECT_EQ(seen.on_loop, std::vector<bool>(4, true)) << "handlers run on the loop's thread";
  }
  ::shutdown(s.peer.fd, SHUT_RDWR);
  ASSERT_EQ(seen.closed.get_future().wait_for(zv::testkit::hang_limit), std::future_status::ready);
  link.reset();
  loop.sync();
  std::lock_guard lk(seen.m);
  EXPECT_EQ(seen.closes, 1) << "the peer's end and the link's own end are one close";
}

TEST(FrameLinkOnALoop, NoHandlerRunsOnceTheLinkIsGone) {
  Loop loop;
  Pair s;
  ASSERT_GE(s.ours, 0);
  Seen seen;
  auto link = std::make_unique<wire::FrameLink>(s.ours, seen.on_message(), seen.on_close(), &loop.io);
  link.reset();
  {
    std::lock_guard lk(seen.m);
    EXPECT_EQ(seen.closes, 1) << "the end is reported as the link goes, as the reader thread does";
  }
  // The peer's frame finds nobody: the socket was shut as the link went.
  const auto bytes = wire::encode_frame(message(1, 99));
  (void)!::send(s.peer.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  loop.sync();
  std::lock_guard lk(seen.m);
  EXPECT_TRUE(seen.values.empty());
  EXPECT_EQ(seen.closes, 1);
}

TEST(FrameLinkOnALoop, ASendLargerThanTheSocketHoldsGoesOutWhole) {
  // The loop makes the socket non-blocking: a send that fills it must wait for room, as the
  // blocking socket of a reader thread does, instead of failing the connection.
  Loop loop;
  Pair s;
  ASSERT_GE(s.ours, 0);
  wire::FrameLink link(s.ours, [](wire::Message) {}, [] {}, &loop.io);
  loop.sync();  // the loop has started reading (and made the socket non-blocking)
  const wire::Message big{cb::CborValue::unsigned_integer(2),
                          cb::CborValue::bytes(zv::core::Bytes(wire::max_frame - 64, 0x5A))};
  auto sent = std::async(std::launch::async, [&] { return link.send(big); });
  std::vector<std::uint8_t> got;
  const auto expected = wire::encode_frame(big);
  std::vector<std::uint8_t> buf(64 * 1024);
  while (got.size() < expected.size()) {
    pollfd p{s.peer.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, zv::testkit::hang_limit_ms), 1);
    const ssize_t r = ::read(s.peer.fd, buf.data(), buf.size());
    ASSERT_GT(r, 0) << "the link ended the connection";
    got.insert(got.end(), buf.begin(), buf.begin() + r);
  }
  EXPECT_TRUE(sent.get());
  EXPECT_EQ(got, expected);
}

}  // namespace locked_frame_link_test
