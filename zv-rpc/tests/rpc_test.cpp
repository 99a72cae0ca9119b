#include <zv/rpc/client.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/stream.hpp>
#include <zv/rpc/server.hpp>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <fstream>

#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/testkit/patience.hpp>

namespace rpc_test {

namespace codec = zv::rpc::codec;
using zv::rpc::client::RpcClient;
using zv::rpc::server::RpcServer;
using nlohmann::json;

namespace {

TEST(RpcCodec, WritesTheWireForms) {
  EXPECT_EQ(codec::encode_request(codec::RpcRequest::make("daemon.status", std::nullopt, codec::RpcId{1})),
            R"({"jsonrpc":"2.0","method":"daemon.status","id":1})");
  EXPECT_EQ(codec::encode_request(codec::RpcRequest::make("n", json::array(), std::nullopt)),
            R"({"jsonrpc":"2.0","method":"n","params":[]})");
  EXPECT_EQ(codec::encode_response(codec::RpcResponse::success(codec::RpcId{1}, json{{"state", "running"}})),
            R"({"jsonrpc":"2.0","result":{"state":"running"},"id":1})");
  EXPECT_EQ(codec::encode_response(codec::RpcResponse::failure(codec::RpcId{7}, codec::RpcError::method_not_found("ping"))),
            R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: ping"},"id":7})");
  EXPECT_EQ(codec::encode_response(codec::RpcResponse::failure(std::nullopt, codec::RpcError::parse_error())),
            R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})");
  EXPECT_EQ(codec::encode_response(codec::RpcResponse::success(codec::RpcId{std::string("a")}, json(nullptr))),
            R"({"jsonrpc":"2.0","result":null,"id":"a"})");
}

TEST(RpcCodec, ReadsRequestsStrictly) {
  struct Case {
    const char* why;
    const char* body;
    bool ok;
    const char* error_part;
  };
  const Case cases[] = {
      {"null params and id read as absent", R"({"jsonrpc":"2.0","method":"m","params":null,"id":null})", true, ""},
      {"members in any order, unknown skipped", R"({"x":[1,{}],"id":-5,"method":"m","jsonrpc":"1.0"})", true, ""},
      {"array form with two values", R"(["2.0","m"])", true, ""},
      {"fraction id", R"({"jsonrpc":"2.0","method":"m","id":1.5})", false, "untagged enum RpcId"},
      {"boolean id", R"({"jsonrpc":"2.0","method":"m","id":true})", false, "untagged enum RpcId"},
      {"id above i64", R"({"jsonrpc":"2.0","method":"m","id":9223372036854775808})", false, "untagged enum RpcId"},
      {"missing method", R"({"jsonrpc":"2.0"})", false, "missing field `method`"},
      {"duplicate method", R"({"jsonrpc":"2.0","method":"a","method":"b"})", false, "duplicate field `method`"},
      {"batch", R"([{"jsonrpc":"2.0","method":"m"}])", false, ""},
      {"empty body", "", false, "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = codec::decode_request(c.body);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_NE(r.error().message().find(c.error_part), std::string::npos) << r.error().message();
    }
  }
  auto r = codec::decode_request(R"({"jsonrpc":"2.0","method":"m","params":null,"id":null})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->params);
  EXPECT_FALSE(r->id);
  auto neg = codec::decode_request(R"({"jsonrpc":"2.0","method":"m","id":-5})");
  ASSERT_TRUE(neg);
  EXPECT_EQ(std::get<std::int64_t>(*neg->id), -5);
}

TEST(RpcCodec, ContentLengthValues) {
  EXPECT_EQ(codec::parse_content_length("12"), 12u);
  EXPECT_EQ(codec::parse_content_length("  +12  "), 12u);
  EXPECT_EQ(codec::parse_content_length("-1"), std::nullopt);
  EXPECT_EQ(codec::parse_content_length("12ab"), std::nullopt);
  EXPECT_EQ(codec::parse_content_length(""), std::nullopt);
  EXPECT_EQ(codec::parse_content_length("18446744073709551616"), std::nullopt);
}

// Runs `make()` (a coroutine) on `io` until idle and returns its value; fails the test when
// it has not finished within a bound no correct read comes near.
template <class F>
auto run_on(asio::io_context& io, F make) {
  auto r = zv::core::run_to_end_for(io, make(), std::chrono::seconds(10));
  if (!r) ADD_FAILURE() << "the read did not return";
  return r;
}

// End of input ends the stream once the unterminated last line is served: the reads after it
// return at once instead of waiting on a socket that will never deliver more.
TEST(RpcCodec, LineReaderEndsAtEndOfInput) {
  asio::io_context io;
  codec::Socket a(io), b(io);
  asio::local::connect_pair(a, b);
  const std::string wire = "one\ntwo";
  asio::write(a, asio::buffer(wire));
  a.shutdown(codec::Socket::shutdown_send);
  codec::LineReader reader(b);
  std::vector<std::optional<std::string>> lines;
  auto read_all = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 4; ++i) {
      auto line = co_await reader.next(100);
      if (!line) co_return;
      lines.push_back(std::move(*line));
    }
  };
  ASSERT_TRUE(zv::core::run_to_end_for(io, read_all(), std::chrono::seconds(5))) << "a read after the end hangs";
  const std::vector<std::optional<std::string>> expected{"one\n", "two", std::nullopt, std::nullopt};
  EXPECT_EQ(lines, expected);
}

TEST(RpcCodec, FrameReaderRules) {
  struct Case {
    const char* why;
    std::string wire;
    std::optional<std::string> body;  // nullopt: an error or end of stream
    std::string error;                // empty: end of stream
  };
  const Case cases[] = {
      {"plain frame", "Content-Length: 2\r\n\r\n{}", "{}", ""},
      {"bare line feeds", "Content-Length: 2\n\n{}", "{}", ""},
      {"blank line of spaces ends the block", "Content-Length: 2\r\n   \r\n{}", "{}", ""},
      {"other headers ignored, last length counts", "X: y\r\nContent-Length: 9\r\nContent-Length: +2\r\n\r\n{}", "{}", ""},
      {"zero length", "Content-Length: 0\r\n\r\n", "", ""},
      {"lower-case header ignored", "content-length: 2\r\n\r\n{}", std::nullopt, "Missing Content-Length header"},
      {"a bad later value leaves no length", "Content-Length: 2\r\nContent-Length: x\r\n\r\n{}", std::nullopt,
       "Missing Content-Length header"},
      {"one byte over the limit", "Content-Length: 10485761\r\n\r\n", std::nullopt, "Message too large"},
      {"stream ends in the body", "Content-Length: 5\r\n\r\n{}", std::nullopt, "early eof"},
      {"header not UTF-8", "Content-Length: 2\xff\r\n\r\n{}", std::nullopt, "stream did not contain valid UTF-8"},
      {"body not UTF-8", "Content-Length: 1\r\n\r\n\xff", std::nullopt, "invalid utf-8 sequence in message body"},
      {"end of stream inside the header block", "X: y\r\n", std::nullopt, ""},
      {"end of stream cuts the length line", "Content-Length: 2", std::nullopt, "early eof in header"},
      {"end of stream cuts the blank line", "Content-Length: 2\r\n\r", std::nullopt, "early eof in header"},
      {"header line over 1 MiB", std::string(codec::max_header + 10, 'a') + "\r\n\r\n", std::nullopt, "Header too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context io;
    codec::Socket a(io), b(io);
    asio::local::connect_pair(a, b);
    auto done = run_on(io, [&]() -> asio::awaitable<codec::IoResult<std::optional<std::string>>> {
      auto writer = [&]() -> asio::awaitable<void> {
        co_await asio::async_write(a, asio::buffer(c.wire), zv::core::use_nothrow);
        a.shutdown(codec::Socket::shutdown_send);
      };
      asio::co_spawn(io, writer(), asio::detached);
      codec::FrameReader reader(b);
      co_return co_await reader.read_frame();
    });
    ASSERT_TRUE(done);
    auto& r = *done;
    if (c.body) {
      ASSERT_TRUE(r) << r.error().message();
      ASSERT_TRUE(*r);
      EXPECT_EQ(**r, *c.body);
    } else if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_FALSE(*r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// A temporary folder for sockets, removed with its contents.
class SocketFolder {
 public:
  SocketFolder() {
    char tmpl[] = "/tmp/zv-rpc-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = tmpl;
  }
  ~SocketFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sends `wire` over a local socket of the platform (as the server and the client use them), ends
// the sending side and reads one frame at the other end.
asio::awaitable<codec::IoResult<std::optional<std::string>>> read_sent(std::filesystem::path path, std::string wire) {
  auto ex = co_await asio::this_coro::executor;
  auto listener = zv::platform::local_socket::listen(ex, path);
  if (!listener) co_return std::unexpected(codec::IoError{codec::IoError::Kind::other, listener.error().message()});
  auto sender = co_await zv::platform::local_socket::connect(path);
  if (!sender) co_return std::unexpected(codec::IoError{codec::IoError::Kind::other, sender.error().message()});
  auto receiver = co_await zv::platform::local_socket::accept(*listener);
  if (!receiver) co_return std::unexpected(codec::IoError{codec::IoError::Kind::other, receiver.error().message()});
  co_await asio::async_write(*sender, asio::buffer(wire), zv::core::use_nothrow);
  sender->shutdown(codec::Socket::shutdown_send);
  codec::FrameReader reader(*receiver);
  co_return co_await reader.read_frame();
}

// A header line that the end of the stream cuts short is an error, whatever its last bytes:
// taken for the blank line, a cut "\r" or blank had the reader wait for a body that could not come.
TEST(RpcCodec, CutHeaderLinesEndInAnError) {
  struct Case {
    std::string why;
    std::string wire;
  };
  std::vector<Case> cases = {
      {"a lone carriage return after a bare line feed", "Content-Length: 1\n\r"},
      {"a blank in place of the carriage return", "Content-Length: 1\n "},
      {"a tab in place of the carriage return", "Content-Length: 1\r\n\t"},
      {"a zero length, then a lone carriage return", "Content-Length: 0\r\n\r"},
  };
  // Every cut inside a line of a whole header (a cut between two lines is a plain end of stream).
  const std::string header = "Content-Length: 1\r\n\r\n";
  for (std::size_t n = 1; n < header.size(); ++n)
    if (header[n - 1] != '\n') cases.push_back({"cut after " + std::to_string(n) + " bytes", header.substr(0, n)});

  SocketFolder folder;
  asio::io_context io;
  std::vector<std::optional<codec::IoResult<std::optional<std::string>>>> results(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    asio::co_spawn(io, read_sent(folder.path() / ("cut-" + std::to_string(i) + ".sock"), cases[i].wire),
                   [&results, i](std::exception_ptr, codec::IoResult<std::optional<std::string>> r) {
                     results[i] = std::move(r);
                   });
  }
  io.run_for(zv::testkit::hang_limit);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    ASSERT_TRUE(results[i]) << "the read waits after the stream ended";
    const auto& r = *results[i];
    ASSERT_FALSE(r) << "read as a frame or as a clean end";
    EXPECT_EQ(r.error().kind, codec::IoError::Kind::unexpected_eof);
    EXPECT_EQ(r.error().message(), "early eof in header");
  }
}

class RpcServerTest : public ::testing::Test {
 protected:
  explicit RpcServerTest(codec::FrameLimits limits = zv::rpc::server::default_limits(),
                         zv::rpc::server::ConnectionLimits connections = {})
      : limits_(std::move(limits)), connections_(connections) {}

  void SetUp() override {
    char tmpl[] = "/tmp/zv-rpc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    path_ = dir_ / "rpc.sock";
    server_ = std::make_unique<RpcServer>(path_, zv::rpc::log::Sink{}, limits_, connections_);
    server_->register_method("echo", zv::rpc::server::handler([](const std::optional<json>& p)
                                                                  -> std::expected<json, codec::RpcError> {
      return p ? *p : json("none");
    }));
    server_->register_method("fail", zv::rpc::server::handler([](const std::optional<json>&)
                                                                  -> std::expected<json, codec::RpcError> {
      return std::unexpected(codec::RpcError{-1, "nope", std::nullopt});
    }));
    asio::co_spawn(io_, [this]() -> asio::awaitable<void> { run_result_ = co_await server_->run(); }, asio::detached);
  }
  void TearDown() override {
    server_->shutdown_handle()->notify_one();
    io_.run();
    std::filesystem::remove_all(dir_);
  }

  // Runs the client body, then stops the server so that the loop goes idle.
  template <class F>
  auto client(F make) {
    std::optional<typename decltype(make())::value_type> out;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      out.emplace(co_await make());
      server_->shutdown_handle()->notify_one();
    }, asio::detached);
    io_.run();
    io_.restart();
    return std::move(*out);
  }

  codec::FrameLimits limits_;
  zv::rpc::server::ConnectionLimits connections_;
  std::filesystem::path dir_, path_;
  asio::io_context io_;
  std::unique_ptr<RpcServer> server_;
  std::optional<std::expected<void, std::string>> run_result_;
};

// A peer that connects and sends `wire`, then stays silent with its connection open (write
// failures are left to the reads that follow).
asio::awaitable<std::optional<codec::Socket>> peer_sending(std::filesystem::path path, std::string wire) {
  auto s = co_await zv::platform::local_socket::connect(path);
  if (!s) co_return std::nullopt;
  co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
  co_return std::move(*s);
}

// Whether the server ended the connection (end of stream or a reset) before `deadline`. The
// peers this is asked of never get an answer.
asio::awaitable<bool> ended_by_server(codec::Socket& s, std::chrono::steady_clock::time_point deadline) {
  char byte = 0;
  auto read = s.async_read_some(asio::buffer(&byte, 1), zv::core::use_nothrow);
  auto got = co_await zv::core::timeout_or_none(std::move(read), deadline - std::chrono::steady_clock::now());
  const bool ended = got && std::get<0>(*got);
  co_return ended;
}

// Waits for `ready()`, looking every millisecond, until `deadline` at most.
template <class F>
asio::awaitable<bool> comes_true(F ready, std::chrono::steady_clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    asio::steady_timer t(ex, std::chrono::milliseconds(1));
    co_await t.async_wait(zv::core::use_nothrow);
  }
  co_return true;
}

std::chrono::steady_clock::time_point hang_deadline() {
  return std::chrono::steady_clock::now() + zv::testkit::hang_limit;
}

// What the server sends until it ends the connection, and whether it did before the hang limit.
asio::awaitable<std::pair<std::string, bool>> rest_until_closed(codec::Socket& s) {
  std::string buf;
  auto read = asio::async_read(s, asio::dynamic_buffer(buf), zv::core::use_nothrow);
  auto got = co_await zv::core::timeout_or_none(std::move(read), zv::testkit::hang_limit);
  co_return std::pair{buf, got.has_value()};
}

// The frame of an error reply without an id.
std::string refusal_frame(std::string_view message) {
  return codec::frame(R"({"jsonrpc":"2.0","error":{"code":-32600,"message":")" + std::string(message) +
                      R"("},"id":null})");
}

// One echo call on a fresh connection; its result, or why there is none.
asio::awaitable<std::string> echo_once(std::filesystem::path path, std::string text) {
  auto c = co_await RpcClient::connect(path);
  if (!c) co_return "connect: " + c.error().message();
  auto r = co_await c->call("echo", json(text), zv::testkit::hang_limit);
  if (!r) co_return "call: " + r.error().message();
  co_return codec::encode_response(*r);
}

TEST_F(RpcServerTest, AnswersCallsInOrderWithIncreasingIds) {
  auto text = client([&]() -> asio::awaitable<std::string> {
    auto c = co_await RpcClient::connect(path_);
    if (!c) co_return "connect: " + c.error().message();
    std::string out;
    // (Braced lists inside coroutines trip g++ 12: built step by step.)
    json params = json::object();
    params["k"] = 1;
    std::vector<std::string> methods;
    methods.push_back("echo");
    methods.push_back("fail");
    methods.push_back("missing");
    for (const auto& m : methods) {
      auto r = co_await c->call(m, params);
      if (!r) co_return "call: " + r.error().message();
      out += codec::encode_response(*r) + "\n";
    }
    co_return out;
  });
  EXPECT_EQ(text,
            "{\"jsonrpc\":\"2.0\",\"result\":{\"k\":1},\"id\":1}\n"
            "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-1,\"message\":\"nope\"},\"id\":2}\n"
            "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32601,\"message\":\"Method not found: missing\"},\"id\":3}\n");
  ASSERT_TRUE(run_result_);
  EXPECT_TRUE(*run_result_);
}

// Raw frames in one write: a notification gets nothing, garbage gets a parse error with a null
// id, a string id comes back unchanged, and the answers keep the order of the requests.
TEST_F(RpcServerTest, PipelinedRawFrames) {
  auto replies = client([&]() -> asio::awaitable<std::vector<std::string>> {
    auto s = co_await zv::platform::local_socket::connect(path_);
    std::vector<std::string> out;
    if (!s) co_return out;
    auto frame = [](std::string body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; };
    std::string wire = frame(R"({"jsonrpc":"2.0","method":"missing"})") + frame("not json") +
                       frame(R"({"jsonrpc":"2.0","method":"echo","id":"x"})") +
                       frame(R"({"jsonrpc":"2.0","method":"echo","params":null,"id":-4})");
    co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
    codec::FrameReader reader(*s);
    for (int i = 0; i < 3; ++i) {
      auto f = co_await reader.read_frame();
      if (!f || !*f) break;
      out.push_back(**f);
    }
    co_return out;
  });
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})");
  EXPECT_EQ(replies[1], R"({"jsonrpc":"2.0","result":"none","id":"x"})");
  EXPECT_EQ(replies[2], R"({"jsonrpc":"2.0","result":"none","id":-4})");
}

TEST_F(RpcServerTest, ManyClientsAtOnceAndAnOversizedFrameEndsOnlyItsConnection) {
  auto counts = client([&]() -> asio::awaitable<std::pair<int, int>> {
    auto ex = co_await asio::this_coro::executor;
    auto ok = std::make_shared<int>(0);
    auto done = std::make_shared<int>(0);
    constexpr int clients = 16;
    for (int i = 0; i < clients; ++i) {
      asio::co_spawn(ex, [this, i, ok, done]() -> asio::awaitable<void> {
        auto c = co_await RpcClient::connect(path_);
        if (c) {
          for (int k = 0; k < 10; ++k) {
            auto r = co_await c->call("echo", json(i * 100 + k));
            if (r && r->result == json(i * 100 + k)) ++*ok;
          }
        }
        ++*done;
      }, asio::detached);
    }
    // The greedy client announces more than the limit: its connection ends without an answer.
    auto s = co_await zv::platform::local_socket::connect(path_);
    int greedy_answered = -1;
    if (s) {
      std::string wire = "Content-Length: 10485761\r\n\r\n{}";
      co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
      codec::FrameReader reader(*s);
      auto f = co_await reader.read_frame();
      greedy_answered = (f && *f) ? 1 : 0;
    }
    while (*done < clients) {
      asio::steady_timer t(ex, std::chrono::milliseconds(5));
      co_await t.async_wait(zv::core::use_nothrow);
    }
    co_return std::pair{*ok, greedy_answered};
  });
  EXPECT_EQ(counts.first, 160);
  EXPECT_EQ(counts.second, 0);
}

// A client that cuts its header short and ends its stream is let go at once: the server does not
// wait for the body of a frame that never got its blank line.
TEST_F(RpcServerTest, CutHeaderEndsTheConnection) {
  auto ended = client([&]() -> asio::awaitable<bool> {
    auto s = co_await peer_sending(path_, "Content-Length: 1\n\r");
    if (!s) co_return false;
    s->shutdown(codec::Socket::shutdown_send);
    co_return co_await ended_by_server(*s, hang_deadline());
  });
  EXPECT_TRUE(ended) << "the server still waits";
}

// Peers that go silent inside a frame are dropped after 50 ms; silence between frames is no stall.
class RpcServerStallTest : public RpcServerTest {
 protected:
  RpcServerStallTest()
      : RpcServerTest({std::make_shared<codec::FrameBudget>(zv::rpc::server::unfinished_frames_limit),
                       std::chrono::milliseconds(50)}) {}
};

TEST_F(RpcServerStallTest, PeersSilentInsideAFrameAreDropped) {
  struct Case {
    const char* why;
    std::string wire;
  };
  const Case cases[] = {
      {"inside the first header line", "Content-Le"},
      {"between header lines", "Content-Length: 10\r\n"},
      {"inside the body", "Content-Length: 10\r\n\r\n{\"a\""},
      {"before the first byte of the largest body", "Content-Length: 10485760\r\n\r\n"},
  };
  struct Seen {
    std::vector<bool> dropped;
    std::optional<std::string> idle_answer;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto idle = co_await zv::platform::local_socket::connect(path_);
    std::vector<std::optional<codec::Socket>> stalled;
    for (const auto& c : cases) stalled.push_back(co_await peer_sending(path_, c.wire));
    const auto deadline = hang_deadline();
    for (auto& s : stalled) {
      bool dropped = false;
      if (s) dropped = co_await ended_by_server(*s, deadline);
      out.dropped.push_back(dropped);
    }
    // By now the idle peer has said nothing for longer than the limit, outside any frame.
    if (!idle) co_return out;
    auto request = codec::encode_request(codec::RpcRequest::make("echo", json("still here"), codec::RpcId{1}));
    auto written = co_await codec::write_frame(*idle, request);
    if (!written) co_return out;
    codec::FrameReader reader(*idle);
    auto frame = co_await zv::core::timeout_or_none(reader.read_frame(), zv::testkit::hang_limit);
    if (frame && *frame && **frame) out.idle_answer = ***frame;
    co_return out;
  });
  ASSERT_EQ(seen.dropped.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].why);
    EXPECT_TRUE(seen.dropped[i]) << "the stalled peer is still connected";
  }
  EXPECT_EQ(seen.idle_answer, R"({"jsonrpc":"2.0","result":"still here","id":1})");
}

// Unfinished frames of all peers share a budget of 1 MiB; nobody is dropped for stalling.
class RpcServerBudgetTest : public RpcServerTest {
 protected:
  RpcServerBudgetTest() : RpcServerBudgetTest(std::make_shared<codec::FrameBudget>(1024 * 1024)) {}
  std::shared_ptr<codec::FrameBudget> budget_;

 private:
  explicit RpcServerBudgetTest(std::shared_ptr<codec::FrameBudget> budget)
      : RpcServerTest({budget, std::chrono::milliseconds::max()}), budget_(std::move(budget)) {}
};

std::string announcing_largest_body(std::size_t sent) {
  return "Content-Length: 10485760\r\n\r\n" + std::string(sent, ' ');
}

// The resident memory of this process, in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// A frame holds what has come of its body, not what it announced: 40 peers announcing the largest
// body and sending 1 KiB of it fit in the budget, and in memory.
TEST_F(RpcServerBudgetTest, AnnouncedBodiesAreNotAllocated) {
  constexpr std::size_t peers = 40;
  const long before = resident_kib();
  auto held = client([&]() -> asio::awaitable<bool> {
    std::vector<std::optional<codec::Socket>> stalled;
    for (std::size_t i = 0; i < peers; ++i)
      stalled.push_back(co_await peer_sending(path_, announcing_largest_body(1024)));
    const auto all_held = [&] { return budget_->held() >= peers * 1024; };
    co_return co_await comes_true(all_held, hang_deadline());
  });
  const long after = resident_kib();
  EXPECT_TRUE(held) << "the server holds " << budget_->held() << " bytes";
  // Allocating the announced bodies would take 400 MiB.
  EXPECT_LT(after - before, 100 * 1024) << before << " KiB before, " << after << " KiB after";
}

// A frame that the budget cannot pay for is refused, its peer told why, and its connection
// closed; a frame that fits is still served, the peer that holds the budget keeps its
// connection, and the budget comes back when it leaves.
TEST_F(RpcServerBudgetTest, FrameBeyondTheBudgetIsRefused) {
  struct Seen {
    bool first_held = false, second_dropped = false, call_answered = false, first_still_held = false,
         all_given_back = false;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    const auto deadline = hang_deadline();
    auto first = co_await peer_sending(path_, announcing_largest_body(300 * 1024));
    const auto first_held = [&] { return budget_->held() >= 300 * 1024; };
    out.first_held = co_await comes_true(first_held, deadline);
    auto second = co_await peer_sending(path_, announcing_largest_body(800 * 1024));
    if (second) {
      auto [told, closed] = co_await rest_until_closed(*second);
      out.second_dropped = closed && told.find("Frame refused: no room for unfinished frames") != std::string::npos;
    }
    auto c = co_await RpcClient::connect(path_);
    if (c) {
      auto r = co_await c->call("echo", json("fits"));
      out.call_answered = r && r->result == json("fits");
    }
    out.first_still_held = budget_->held() >= 300 * 1024;
    first.reset();
    const auto all_given_back = [&] { return budget_->held() == 0; };
    out.all_given_back = co_await comes_true(all_given_back, deadline);
    co_return out;
  });
  EXPECT_TRUE(seen.first_held);
  EXPECT_TRUE(seen.second_dropped) << "the frame beyond the budget was not refused";
  EXPECT_TRUE(seen.call_answered);
  EXPECT_TRUE(seen.first_still_held);
  EXPECT_TRUE(seen.all_given_back) << budget_->held() << " bytes still held";
}

// A frame must come whole within its limit, however its bytes trickle in: a peer that sends half
// a frame and then a byte every few milliseconds (never silent for the limit) is dropped, and a
// fresh client is answered meanwhile.
TEST_F(RpcServerStallTest, AFrameThatTricklesInIsDroppedAtItsLimit) {
  struct Seen {
    bool dropped = false;
    std::string answered;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto ex = co_await asio::this_coro::executor;
    auto dripper = co_await peer_sending(path_, "Content-Length: 20\r\n\r\n{\"a\":");
    if (!dripper) co_return out;
    auto gone = std::make_shared<bool>(false);
    asio::co_spawn(ex, [&s = *dripper, gone]() -> asio::awaitable<void> {
      const auto deadline = hang_deadline();
      const char space = ' ';
      while (!*gone && std::chrono::steady_clock::now() < deadline) {
        auto [ec, n] = co_await asio::async_write(s, asio::buffer(&space, 1), zv::core::use_nothrow);
        if (ec) co_return;
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
        co_await t.async_wait(zv::core::use_nothrow);
      }
    }, asio::detached);
    out.answered = co_await echo_once(path_, "meanwhile");
    auto rest = co_await rest_until_closed(*dripper);
    out.dropped = rest.second;
    *gone = true;
    co_return out;
  });
  EXPECT_TRUE(seen.dropped) << "the trickling frame is still read";
  EXPECT_EQ(seen.answered, R"({"jsonrpc":"2.0","result":"meanwhile","id":1})");
}

// How the budget shares its room: one connection holds at most its share, and beyond a short
// frame's size only while a quarter of the limit stays free for the short requests of others.
TEST(RpcCodec, FrameBudgetKeepsRoomForShortRequests) {
  constexpr std::size_t kib = 1024;
  struct Take {
    const char* why;
    std::size_t n, rest;
    bool taken;
  };
  codec::FrameBudget budget(1024 * kib, 512 * kib);
  const Take takes[] = {
      {"a big frame within its share", 400 * kib, 0, true},
      {"the same connection past its share", 200 * kib, 400 * kib, false},
      {"another big frame up to three quarters", 368 * kib, 0, true},
      {"a big frame past three quarters", 1 * kib, 64 * kib, false},
      {"a short frame in the kept quarter", 60 * kib, 0, true},
      {"a second short frame", 64 * kib, 0, true},
      {"a third short frame", 64 * kib, 0, true},
      {"a short frame up to the limit", 68 * kib, 0, false},
      {"a fourth short frame", 64 * kib, 0, true},
      {"the last bytes", 4 * kib, 0, true},
      {"nothing past the limit", 1, 0, false},
  };
  for (const auto& t : takes) {
    SCOPED_TRACE(t.why);
    const std::size_t before = budget.held();
    EXPECT_EQ(budget.take(t.n, t.rest), t.taken);
    EXPECT_EQ(budget.held(), before + (t.taken ? t.n : 0));
  }
  EXPECT_EQ(codec::FrameBudget(64 * 1024 * kib).share(), 16 * 1024 * kib) << "a quarter of the daemon's budget";
}

// A connection may hold a quarter of a 1 MiB budget: one that sends more of an unfinished frame
// is told why before it is dropped, and the budget is whole again after it.
class RpcServerShareTest : public RpcServerTest {
 protected:
  RpcServerShareTest() : RpcServerShareTest(std::make_shared<codec::FrameBudget>(1024 * 1024, 256 * 1024)) {}
  std::shared_ptr<codec::FrameBudget> budget_;

 private:
  explicit RpcServerShareTest(std::shared_ptr<codec::FrameBudget> budget)
      : RpcServerTest({budget, std::chrono::milliseconds::max()}), budget_(std::move(budget)) {}
};

TEST_F(RpcServerShareTest, AConnectionPastItsShareIsToldWhy) {
  struct Seen {
    std::pair<std::string, bool> greedy;
    std::string answered;
    bool given_back = false;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto greedy = co_await peer_sending(path_, announcing_largest_body(300 * 1024));
    if (!greedy) co_return out;
    out.greedy = co_await rest_until_closed(*greedy);
    out.answered = co_await echo_once(path_, "fits");
    const auto given_back = [&] { return budget_->held() == 0; };
    out.given_back = co_await comes_true(given_back, hang_deadline());
    co_return out;
  });
  EXPECT_EQ(seen.greedy.first,
            refusal_frame("Frame refused: no room for unfinished frames (1048576 bytes in all, 262144 for one connection)"));
  EXPECT_TRUE(seen.greedy.second) << "the connection past its share was left open";
  EXPECT_EQ(seen.answered, R"({"jsonrpc":"2.0","result":"fits","id":1})");
  EXPECT_TRUE(seen.given_back) << budget_->held() << " bytes still held";
}

// A server that may serve 4 clients at once refuses the fifth at once, saying why; a place
// comes free when a client leaves.
class RpcServerCapTest : public RpcServerTest {
 protected:
  RpcServerCapTest() : RpcServerTest(zv::rpc::server::default_limits(), {.max_connections = 4, .idle_limit = std::chrono::hours(1)}) {}
};

TEST_F(RpcServerCapTest, ConnectionsPastTheCapAreRefusedAtOnce) {
  struct Seen {
    std::vector<std::string> served;
    std::pair<std::string, bool> refused;
    std::string later;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    std::vector<RpcClient> held;
    for (int i = 0; i < 4; ++i) {
      auto c = co_await RpcClient::connect(path_);
      if (!c) co_return out;
      auto r = co_await c->call("echo", json(i), zv::testkit::hang_limit);
      out.served.push_back(r ? codec::encode_response(*r) : "call: " + r.error().message());
      held.push_back(std::move(*c));
    }
    auto fifth = co_await zv::platform::local_socket::connect(path_);
    if (!fifth) co_return out;
    out.refused = co_await rest_until_closed(*fifth);
    // A client leaves; the next one finds its place once the server has seen it go.
    held.pop_back();
    for (int attempt = 0; attempt < 1000 && out.later.find("result") == std::string::npos; ++attempt)
      out.later = co_await echo_once(path_, "later");
    co_return out;
  });
  ASSERT_EQ(seen.served.size(), 4u);
  EXPECT_EQ(seen.served[3], R"({"jsonrpc":"2.0","result":3,"id":1})");
  EXPECT_EQ(seen.refused.first, refusal_frame("too many connections (limit 4)"));
  EXPECT_TRUE(seen.refused.second) << "the refused client was left open";
  EXPECT_EQ(seen.later, R"({"jsonrpc":"2.0","result":"later","id":1})");
}

// A connection that begins no frame within the idle limit (50 ms), whether since it connected
// or since its last answer, is closed without a word; a client that sends at once is served.
class RpcServerIdleTest : public RpcServerTest {
 protected:
  RpcServerIdleTest()
      : RpcServerTest(zv::rpc::server::default_limits(), {.idle_limit = std::chrono::milliseconds(50)}) {}

  // A client whose request is on its socket before the server has even accepted it: connected
  // and written without yielding to the loop that serves, so no stall of a loaded machine can
  // put the short idle limit between its connection and its request.
  std::optional<codec::Socket> sent_at_once(const codec::RpcRequest& request) {
    codec::Socket s(io_);
    std::error_code ec;
    s.connect(asio::local::stream_protocol::endpoint(path_.string()), ec);
    if (ec) return std::nullopt;
    const std::string wire = codec::frame(codec::encode_request(request));
    asio::write(s, asio::buffer(wire), ec);
    if (ec) return std::nullopt;
    return s;
  }
};

TEST_F(RpcServerIdleTest, IdleConnectionsAreClosed) {
  struct Seen {
    std::pair<std::string, bool> silent, first, answered_then_silent, prompt;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto silent = co_await zv::platform::local_socket::connect(path_);
    const auto first_request = codec::RpcRequest::make("echo", json("first"), codec::RpcId{1});
    auto first = sent_at_once(first_request);
    if (!silent || !first) co_return out;
    out.first = co_await rest_until_closed(*first);
    out.silent = co_await rest_until_closed(*silent);
    // Silent after its answer: the idle limit starts again with the reply.
    const auto once_request = codec::RpcRequest::make("echo", json("once"), codec::RpcId{7});
    auto raw = sent_at_once(once_request);
    if (!raw) co_return out;
    out.answered_then_silent = co_await rest_until_closed(*raw);
    const auto prompt_request = codec::RpcRequest::make("echo", json("prompt"), codec::RpcId{2});
    auto prompt = sent_at_once(prompt_request);
    if (!prompt) co_return out;
    out.prompt = co_await rest_until_closed(*prompt);
    co_return out;
  });
  EXPECT_EQ(seen.first.first, codec::frame(R"({"jsonrpc":"2.0","result":"first","id":1})"));
  EXPECT_EQ(seen.silent.first, "");
  EXPECT_TRUE(seen.silent.second) << "the silent connection was left open";
  EXPECT_EQ(seen.answered_then_silent.first, codec::frame(R"({"jsonrpc":"2.0","result":"once","id":7})"));
  EXPECT_TRUE(seen.answered_then_silent.second) << "the connection silent after its answer was left open";
  EXPECT_EQ(seen.prompt.first, codec::frame(R"({"jsonrpc":"2.0","result":"prompt","id":2})"));
}

TEST_F(RpcServerTest, SecondServerOnTheSameNameFails) {
  auto second = client([&]() -> asio::awaitable<std::expected<void, std::string>> {
    // Let the first server bind before the second tries.
    auto c = co_await RpcClient::connect(path_);
    RpcServer other(path_);
    co_return co_await other.run();
  });
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("another server"), std::string::npos) << second.error();
}

TEST_F(RpcServerTest, ClientCallsAreBounded) {
  auto r = client([&]() -> asio::awaitable<codec::IoResult<codec::RpcResponse>> {
    // A peer that accepts and never answers: a plain listener on another name.
    auto ex = co_await asio::this_coro::executor;
    auto silent = zv::platform::local_socket::listen(ex, dir_ / "silent.sock");
    auto c = co_await RpcClient::connect(dir_ / "silent.sock");
    if (!c) co_return std::unexpected(c.error());
    co_return co_await c->call("daemon.status", std::nullopt, std::chrono::milliseconds(50));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, codec::IoError::Kind::timed_out);
}

TEST_F(RpcServerTest, ConnectWithoutServerFailsAtOnce) {
  auto r = client([&]() -> asio::awaitable<codec::IoResult<RpcClient>> {
    co_return co_await RpcClient::connect(dir_ / "nobody.sock");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, codec::IoError::Kind::not_connected);
}

}  // namespace

}  // namespace rpc_test
