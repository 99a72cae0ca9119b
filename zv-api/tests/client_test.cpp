#include <zv/api/client.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>
#include <thread>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <zv/api/detail/url.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include <asio/co_spawn.hpp>

#include "run_awaitable.hpp"

namespace zv::api::client {
namespace client_test {

using namespace std::chrono_literals;
using testkit::CloudStub;
using testkit::Origin;
using testkit::StubReply;
using test::run;

ApiResult<nlohmann::json> post_value(const ApiClient& c, std::string path, std::string body = "{}") {
  return run(c.post_json_value<nlohmann::json>(std::move(path), std::move(body)));
}

std::string header(const testkit::RecordedRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return "<missing>";
}

TEST(ApiClient, PostsTheBodyBytesAsJsonAndReadsTheAnswer) {
  CloudStub stub;
  stub.on_api("/send-code", R"({"b":1,"a":[true,null]})");
  ApiClient c{stub.api_url()};
  const std::string body = "{\"phoneNumber\":\"+86 138\\u0000\xc3\xa9\"}";
  auto v = post_value(c, "/send-code", body);
  ASSERT_TRUE(v) << message(v.error());
  EXPECT_EQ(write_json_value(*v), R"({"a":[true,null],"b":1})");
  auto reqs = stub.requests_to(Origin::api, "/send-code");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_EQ(header(reqs[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(reqs[0], "Accept"), "*/*");
  EXPECT_EQ(header(reqs[0], "Authorization"), "<missing>");
}

TEST(ApiClient, KeepsTheBaseUrlExactlyAsGiven) {
  CloudStub stub;
  stub.on_api("//send-code", "{}");
  ApiClient c{stub.api_url() + "/"};
  EXPECT_EQ(c.base_url(), stub.api_url() + "/");
  ASSERT_TRUE(post_value(c, "/send-code"));
  EXPECT_EQ(stub.calls(Origin::api, "//send-code"), 1u);
}

TEST(ApiClient, StatusOutside2xxCarriesTheBodyAsSafeText) {
  struct Case {
    const char* why;
    StubReply reply;
    ApiResult<std::string> expected;
  };
  const std::string html = "<html>\n<body>Not Found</body>\n</html>";
  const Case cases[] = {
      {"299 is success", {.status = 299, .body = "[1]"}, "[1]"},
      {"300 is not a redirect that is followed", {.status = 300, .body = "choose"},
       std::unexpected(ApiError::status(300, "choose"))},
      {"empty error body", {.status = 500, .body = ""}, std::unexpected(ApiError::status(500, ""))},
      {"a 404 page is kept whole", {.status = 404, .body = html, .content_type = "text/html"},
       std::unexpected(ApiError::status(404, html))},
      {"ill-formed UTF-8 shows as U+FFFD", {.status = 402, .body = "bad \xff\xfe code"},
       std::unexpected(ApiError::status(402, "bad \xef\xbf\xbd\xef\xbf\xbd code"))},
      {"escape sequences and controls are removed",
       {.status = 429, .body = "\x1b[31mslow\x1b[0m down\r\n\x1b]0;title\x07now\x08!"},
       std::unexpected(ApiError::status(429, "slow down\nnow!"))},
      {"a 3xx without Location is a status", {.status = 302, .body = "moved"},
       std::unexpected(ApiError::status(302, "moved"))},
  };
  CloudStub stub;
  ApiClient c{stub.api_url()};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    stub.on(Origin::api, "/p", k.reply);
    EXPECT_EQ(run(c.post_for_body("/p", "{}")), k.expected);
  }
}

TEST(ApiClient, DisplayFormsOfTheErrors) {
  EXPECT_EQ(message(ApiError::status(404, "gone")), "API error (404): gone");
  EXPECT_EQ(message(ApiError::timeout()), "Request timeout");
  EXPECT_EQ(message(ApiError::network("error decoding response body")),
            "Network error: error decoding response body");
}

TEST(ApiClient, A2xxAnswerThatIsNotTheExpectedJsonIsADecodeError) {
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  struct Case {
    const char* why;
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {"empty body", "", false},
      {"not JSON", "<html>", false},
      {"trailing value", "{} {}", false},
      {"trailing whitespace is fine", "{}\r\n\t ", true},
      {"127 levels are read", deep_ok, true},
      {"128 levels are refused", too_deep, false},
      {"success false is just data", R"({"success":false,"message":"no"})", true},
  };
  CloudStub stub;
  ApiClient c{stub.api_url()};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    stub.on_api("/v", k.body);
    auto v = post_value(c, "/v");
    if (k.ok) {
      EXPECT_TRUE(v);
    } else {
      EXPECT_EQ(v, std::unexpected(ApiError::network("error decoding response body")));
    }
    // Without reading, any 2xx is success whatever the body.
    EXPECT_TRUE(run(c.post_no_content("/v", "{}")));
  }
}

TEST(ApiClient, NoContentStillFailsOnStatus) {
  CloudStub stub;
  stub.on(Origin::api, "/d", {.status = 204, .body = ""});
  stub.on(Origin::api, "/e", {.status = 403, .body = "full"});
  ApiClient c{stub.api_url()};
  EXPECT_TRUE(run(c.post_no_content("/d", "{}")));
  EXPECT_EQ(run(c.post_no_content("/e", "{}")), std::unexpected(ApiError::status(403, "full")));
}

TEST(ApiClient, ASlowAnswerIsATimeout) {
  CloudStub stub;
  stub.on(Origin::api, "/slow", {.body = "{}", .delay = 1500ms});
  ApiClient c{stub.api_url(), 200ms};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(post_value(c, "/slow"), std::unexpected(ApiError::timeout()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
}

TEST(ApiClient, ARefusedConnectionIsANetworkErrorNamingTheUrl) {
  std::string url;
  {
    CloudStub gone;
    url = gone.api_url();
  }
  ApiClient c{url};
  EXPECT_EQ(post_value(c, "/send-code"),
            std::unexpected(ApiError::network("error sending request for url (" + url + "/send-code)")));
  // A password in the URL stays out of the message.
  const std::string with_password = "http://ann:s3cret@" + url.substr(std::string("http://").size());
  ApiClient secret{with_password};
  EXPECT_EQ(post_value(secret, "/send-code"),
            std::unexpected(ApiError::network("error sending request for url (" + url + "/send-code)")));
}

// A server on 127.0.0.1 that speaks no HTTP: it answers every connection with `reply`, whatever
// was asked, closes its sending side and reads on until the client hangs up (so that the
// client never sees a reset instead of the reply).
class RawReplyServer {
 public:
  explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    accept();
    loop_ = std::thread([this] { io_.run(); });
  }
  ~RawReplyServer() {
    io_.stop();
    loop_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  using Peer = std::shared_ptr<asio::ip::tcp::socket>;
  void accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
      if (ec) return;
      auto peer = std::make_shared<asio::ip::tcp::socket>(std::move(s));
      asio::async_write(*peer, asio::buffer(reply_), [this, peer](std::error_code wrote, std::size_t) {
        if (!wrote) peer->shutdown(asio::ip::tcp::socket::shutdown_send, wrote);
        drain(peer);
      });
      accept();
    });
  }
  void drain(const Peer& peer) {
    auto buf = std::make_shared<std::array<char, 4096>>();
    peer->async_read_some(asio::buffer(*buf), [this, peer, buf](std::error_code ec, std::size_t) {
      if (!ec) drain(peer);
    });
  }

  std::string reply_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread loop_;
};

// libcurl takes none of these for an HTTP answer (an unsupported protocol or a weird reply to
// it); the user reads that the server did not answer in HTTP, not that the URL was wrong.
TEST(ApiClient, AReplyThatIsNotHttpIsNamedSo) {
  const struct {
    const char* why;
    std::string reply;
  } cases[] = {
      {"no HTTP at all", "hello there, this is not a web server\r\n"},
      {"an HTTP/0.9-style reply: the body without a head", "<html>old</html>\n"},
      {"binary bytes", std::string("\x00\x01\x02\xff\xfe", 5)},
      {"an HTTP version that does not exist", "HTTP/7.0 200 OK\r\nContent-Length: 2\r\n\r\n{}"},
      {"a head line that is not a header", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n{}"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    RawReplyServer server(k.reply);
    ApiClient c{server.url()};
    const auto answer = post_value(c, "/send-code");
    ASSERT_FALSE(answer);
    EXPECT_EQ(message(answer.error()),
              "Network error: the server's reply was not HTTP for url (" + server.url() + "/send-code)");
  }
}

// libcurl is opened by the first request; a machine without it gets a network error naming
// the library, not an abort. The check runs in a fresh process (a re-executed copy of this
// test program), where libcurl has not been opened yet.
TEST(ApiClient, WithoutLibcurlARequestFailsWithAClearError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES", "libcurl", 1);
        ApiClient c{"http://127.0.0.1:9"};
        auto v = post_value(c, "/send-code");
        std::fprintf(stderr, "%s\n", v ? "answered" : message(v.error()).c_str());
        std::exit(v ? 0 : 1);
      },
      ::testing::ExitedWithCode(1), "Network error: cannot load libcurl");
}

TEST(ApiClient, UnusableUrlsAreRefusedBeforeSending) {
  struct Case {
    const char* why;
    std::string base;
    std::string expected;
  };
  const Case cases[] = {
      {"not a URL", "not a url", "builder error for url (not a url/x)"},
      {"relative", "/api", "builder error for url (/api/x)"},
      {"plain http to a public host would expose the token", "http://example.com",
       "builder error for url (http://example.com/x)"},
      {"another scheme", "ftp://127.0.0.1", "builder error for url (ftp://127.0.0.1/x)"},
      // libcurl would read the text up to the NUL only, and send to what stands before it.
      {"a NUL inside the URL", std::string("http://127.0.0.1:1\0.example", 27),
       std::string("builder error for url (http://127.0.0.1:1\0.example/x)", 53)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    ApiClient c{k.base};
    EXPECT_EQ(post_value(c, "/x"), std::unexpected(ApiError::network(k.expected)));
  }
}

TEST(ApiClient, RedirectsStayWithinTheOrigin) {
  CloudStub stub;
  ApiClient c{stub.api_url()};
  const std::string body = R"({"token":"secret"})";

  // 307 and 308 repeat the POST with its body at the new path.
  for (int code : {307, 308}) {
    SCOPED_TRACE(code);
    stub.clear_requests();
    stub.on(Origin::api, "/old", {.status = code, .headers = {{"Location", "/new"}}});
    stub.on_api("/new", R"({"moved":true})");
    auto v = post_value(c, "/old", body);
    ASSERT_TRUE(v) << message(v.error());
    EXPECT_EQ((*v)["moved"], true);
    auto reqs = stub.requests_to(Origin::api, "/new");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, body);
  }

  // Another origin never sees the request.
  stub.clear_requests();
  stub.on(Origin::api, "/away",
          {.status = 307, .headers = {{"Location", stub.factory_url() + "/steal"}}});
  stub.on(Origin::factory, "/steal", {.body = "{}"});
  EXPECT_EQ(post_value(c, "/away", body),
            std::unexpected(ApiError::network("error following redirect for url (" + stub.api_url() + "/away)")));
  EXPECT_EQ(stub.calls(Origin::factory, "/steal"), 0u);

  // A loop ends at the limit.
  stub.clear_requests();
  stub.on(Origin::api, "/loop", {.status = 308, .headers = {{"Location", "/loop"}}});
  EXPECT_EQ(post_value(c, "/loop", body),
            std::unexpected(ApiError::network("error following redirect for url (" + stub.api_url() + "/loop)")));
  EXPECT_EQ(stub.calls(Origin::api, "/loop"), 11u);
}

TEST(ApiClient, A303ContinuesAsAGetWithoutTheBody) {
  CloudStub stub;
  stub.on(Origin::api, "/post", {.status = 303, .headers = {{"Location", "/result"}}});
  stub.on_api("/result", "[]");
  ApiClient c{stub.api_url()};
  ASSERT_TRUE(post_value(c, "/post", R"({"token":"t"})"));
  auto reqs = stub.requests_to(Origin::api, "/result");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].body, "");
}

TEST(ApiClient, ConcurrentRequestsShareOneClient) {
  CloudStub stub;
  stub.on_api("/n", R"({"n":1})");
  ApiClient c{stub.api_url()};
  asio::io_context io;
  int done = 0;
  for (int i = 0; i < 8; ++i)
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto v = co_await c.post_json_value<nlohmann::json>("/n", "{}");
          if (v) ++done;
        },
        asio::detached);
  io.run();
  EXPECT_EQ(done, 8);
  EXPECT_EQ(stub.calls(Origin::api, "/n"), 8u);
}

TEST(ApiClient, TheHostCheckedIsTheHostConnectedTo) {
  // The request goes to the whole text of a URL, read anew by libcurl: the host that the origin
  // and loopback checks see is the host of that text.
  struct Case {
    const char* why;
    const char* url;
    std::optional<std::string_view> base;
    const char* host;
  };
  const Case cases[] = {
      {"an escaped digit as the host of a redirect", "//%37", "https://api.example.com/v1/login", "0.0.0.7"},
      {"an escaped host by itself", "https://%37/v1", std::nullopt, "0.0.0.7"},
      {"a short IPv4 form", "http://127.1:8080/x", std::nullopt, "127.0.0.1"},
      {"an escaped name", "http://%6c%6fcalhost/", std::nullopt, "localhost"},
      {"a plain name", "/v1/next", "https://api.example.com/v1/login", "api.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto p = detail::parse_url(c.url, c.base);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, c.host);
    const auto sent = detail::parse_url(p->full);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->host, p->host);
    EXPECT_EQ(sent->full, p->full);
  }
}

TEST(JsonBodies, FreeValuesGoOutCompactWithSortedKeys) {
  nlohmann::json body = token_object("t\"1");
  body["game_id"] = 7;
  body["device_type"] = 2;
  insert_opt_i64(body, "skip", std::nullopt);
  insert_opt_bool(body, "skip_too", std::nullopt);
  EXPECT_EQ(write_json_value(body), R"({"device_type":2,"game_id":7,"token":"t\"1"})");
  insert_opt_i64(body, "game_id", -5);
  insert_opt_bool(body, "is_visible", false);
  EXPECT_EQ(write_json_value(body), R"({"device_type":2,"game_id":-5,"is_visible":false,"token":"t\"1"})");
  EXPECT_EQ(write_json_value(nlohmann::json("\x1f/\xc3\xa9")), "\"\\u001f/\xc3\xa9\"");
}

TEST(SanitizeServerText, RemovesWhatCouldDriveATerminal) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text unchanged", "Invalid code: 42 \xe4\xbd\xa0\xe5\xa5\xbd", "Invalid code: 42 \xe4\xbd\xa0\xe5\xa5\xbd"},
      {"CSI colour", "\x1b[1;31mred\x1b[m", "red"},
      {"OSC title ended by ST", "a\x1b]2;pwned\x1b\\b", "ab"},
      {"OSC hyperlink ended by BEL", "\x1b]8;;http://x\x07link\x1b]8;;\x07", "link"},
      {"two-character escape", "x\x1b" "cy", "xy"},
      {"C1 CSI", "a\xc2\x9b" "2Jb", "ab"},
      {"other C1 control", "a\xc2\x85" "b", "ab"},
      {"C0 controls and DEL", "a\x01\x07\x08\x7f" "b", "ab"},
      {"CR LF becomes LF, tab kept", "one\r\ntwo\tthree\r", "one\ntwo\tthree"},
      {"lone ESC at the end", "end\x1b", "end"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    EXPECT_EQ(sanitize_server_text(k.in), k.out);
  }
}

}  // namespace client_test
}  // namespace zv::api::client
