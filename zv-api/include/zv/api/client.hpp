#pragma once
// The client of the cloud service: one HTTPS POST of a compact JSON body per
// request, the answer read into a record or dropped, every failure one ApiError.
//
// Transport rules that hold for every request: one total time-out (connect,
// send, head and body, redirects included); TLS peers always verified against
// the system CA store; the proxy variables of the environment honoured; plain
// http only to a loopback host; a redirect followed only within the origin of
// the request, so the body (which carries the login token) never reaches
// another host. Nothing is retried, cached or logged.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::client {

// The error of every cloud operation.
struct ApiError {
  enum class Kind : std::uint8_t {
    Status,   // the answer's status was outside 200..299
    Timeout,  // the time-out passed before the answer's status and headers arrived
    Network,  // anything else: URL, connection, TLS, redirect, an unreadable 2xx answer
  };
  Kind kind = Kind::Network;
  // Status only: the HTTP status.
  std::uint16_t status_code = 0;
  // Status: the answer body as text (invalid UTF-8 replaced by U+FFFD, control and
  // escape sequences removed so it is safe on a terminal; empty when the body could
  // not be read). Network: the transport's one-line description.
  std::string message;

  static ApiError status(std::uint16_t code, std::string body_text) {
    return {Kind::Status, code, std::move(body_text)};
  }
  static ApiError timeout() { return {Kind::Timeout, 0, {}}; }
  static ApiError network(std::string text) { return {Kind::Network, 0, std::move(text)}; }
  bool operator==(const ApiError&) const = default;
};

// The display form: "API error ({status_code}): {message}", "Request timeout" or
// "Network error: {text}".
std::string message(const ApiError& e);
// "Status { status_code: 404, message: \"not found\" }", "Timeout", "Network(\"refused\")".
void debug_write(std::string& out, const ApiError& e);

template <class T>
using ApiResult = std::expected<T, ApiError>;

// The Network texts of the transport. All but the decode text are followed by
// " for url (" + the request URL + ")".
inline constexpr std::string_view builder_error_text = "builder error";
inline constexpr std::string_view sending_error_text = "error sending request";
inline constexpr std::string_view not_http_error_text = "the server's reply was not HTTP";
inline constexpr std::string_view redirect_error_text = "error following redirect";
inline constexpr std::string_view decode_error_text = "error decoding response body";

// Bytes from the server made fit for a terminal: decoded as UTF-8 with each
// ill-formed sequence replaced by U+FFFD; ESC sequences (CSI, OSC, DCS and the
// two-character forms) and C1 sequences removed whole; every other C0 control,
// DEL and C1 control removed, except line feed and tab. A CR LF pair becomes LF.
std::string sanitize_server_text(std::string_view bytes);

// Most bytes an answer body may have; a longer one counts as unreadable.
inline constexpr std::size_t max_answer_bytes = 64u << 20;

class ApiClient {
 public:
  static constexpr std::chrono::seconds default_timeout{10};

  // Keeps `base_url` exactly as given (no slash added or removed); each request
  // goes to base_url + path. `timeout` bounds each request as a whole. The
  // HTTPS stack is set up once per process; if it cannot be, the program ends
  // with "Failed to create HTTP client".
  explicit ApiClient(std::string base_url, std::chrono::milliseconds timeout = default_timeout);

  const std::string& base_url() const;
  std::chrono::milliseconds timeout() const;

  // POSTs `body` (compact JSON text, sent as "application/json") to base_url +
  // path and yields the whole body of a 2xx answer. Errors: Status for any other
  // final status (with its body text); Timeout before the answer's head; Network
  // "builder error ..." when the URL is not an absolute http(s) URL or is plain
  // http to a host that is not loopback (nothing is sent); Network "error sending
  // request ..." for connection, name lookup and TLS failures; Network "the
  // server's reply was not HTTP ..." when the server answers with something
  // other than an HTTP head (no status line, an HTTP/0.9-style reply, an unknown
  // version, a malformed header line); Network "error following redirect ..."
  // for a redirect to another origin, an unusable Location or more than 10
  // redirects; Network "error decoding response body" when a 2xx body cannot be
  // read completely (the time-out included) or is longer than max_answer_bytes.
  asio::awaitable<ApiResult<std::string>> post_for_body(std::string path, std::string body) const;

  // As above, but any 2xx status is success and the answer body is not read.
  asio::awaitable<ApiResult<void>> post_no_content(std::string path, std::string body) const;

  // post_for_body, then the body read as one JSON text into T under the record
  // rules (only whitespace may follow; 128 nested levels are refused). A body
  // that does not read as T is Network "error decoding response body".
  template <class T>
  asio::awaitable<ApiResult<T>> post_json_value(std::string path, std::string body) const;

 private:
  struct Impl;
  static asio::awaitable<ApiResult<std::string>> run(std::shared_ptr<Impl> impl, std::string path,
                                                     std::string body, bool keep_body);
  std::shared_ptr<Impl> impl_;
};

// Reads a 2xx answer body into T; a failure is Network "error decoding response
// body" (the reader's detail is not passed on).
template <class T>
ApiResult<T> decode_answer(std::string_view text) {
  auto v = zv::core::json::read<T>(text);
  if (!v) return std::unexpected(ApiError::network(std::string(decode_error_text)));
  return std::move(*v);
}

template <class T>
asio::awaitable<ApiResult<T>> ApiClient::post_json_value(std::string path, std::string body) const {
  auto text = co_await post_for_body(std::move(path), std::move(body));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return decode_answer<T>(*text);
}

// A 2xx answer whose body is a JSON object with `"success": false` refuses the request all
// the same: Status 200 with the body text (made safe for a terminal). Nothing for any other
// body.
std::optional<ApiError> refusal_in_body(std::string_view body);

// post_for_body, then an answer that refuses is an error as above; yields the accepted body.
asio::awaitable<ApiResult<std::string>> post_refusable(const ApiClient& client, std::string path,
                                                       std::string body);

// post_refusable, then the body read into T as post_json_value reads it.
template <class T>
asio::awaitable<ApiResult<T>> post_refusable_value(const ApiClient& client, std::string path,
                                                   std::string body) {
  auto text = co_await post_refusable(client, std::move(path), std::move(body));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return decode_answer<T>(*text);
}

// ------------------------------------------------------------------ bodies

// Compact JSON text of a free value: object members in ascending byte order of
// their keys, no whitespace.
std::string write_json_value(const nlohmann::json& value);
inline std::string json_body_value(const nlohmann::json& value) { return write_json_value(value); }

// Compact JSON text of a request record, members in declaration order.
template <class R>
std::string json_body(const R& record) {
  auto text = zv::core::json::to_text(record);
  // Request records hold only texts, numbers and booleans, which always write.
  if (!text) zv::core::fatal("request body could not be written: " + text.error().text);
  return std::move(*text);
}

// {"token": token}: the common start of a free-value body.
nlohmann::json token_object(std::string_view token);
// Sets `key` to the value when there is one (replacing a member of that key);
// leaves the object unchanged otherwise, so the key is left out, not null.
void insert_opt_i64(nlohmann::json& object, std::string_view key, std::optional<std::int64_t> value);
void insert_opt_bool(nlohmann::json& object, std::string_view key, std::optional<bool> value);

// True when `text` is empty or made only of Unicode White_Space characters.
bool is_blank(std::string_view text);

}  // namespace zv::api::client
