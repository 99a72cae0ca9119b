#include <zv/api/client.hpp>
#include <zv/api/environment.hpp>

#include <atomic>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <zv/api/environment.hpp>
#include <zv/core/async.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/json.hpp>
#include <zv/core/shared_library.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

#include <zv/api/detail/url.hpp>

namespace zv::api {

namespace {

// libcurl and its TLS stack cost several milliseconds of dynamic loading: it is opened by the
// first URL parse or request, never by commands that do not reach the cloud.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;

  void bind(zv::core::SymbolBinder& b) {
    b(global_init, "curl_global_init");
    b(url, "curl_url");
    b(url_cleanup, "curl_url_cleanup");
    b(url_set, "curl_url_set");
    b(url_get, "curl_url_get");
    b(free, "curl_free");
    b(easy_init, "curl_easy_init");
    b(easy_cleanup, "curl_easy_cleanup");
    b(easy_reset, "curl_easy_reset");
    b(easy_setopt, "curl_easy_setopt");
    b(easy_getinfo, "curl_easy_getinfo");
    b(easy_perform, "curl_easy_perform");
    b(slist_append, "curl_slist_append");
    b(slist_free_all, "curl_slist_free_all");
  }
};

// The table, once libcurl is loaded and initialised; otherwise why it cannot be used.
std::expected<const Curl*, std::string> libcurl() {
  static const zv::core::LazyLibrary<Curl> lib{"libcurl", {"libcurl.so.4"}};
  static const std::expected<const Curl*, std::string> ready =
      [&]() -> std::expected<const Curl*, std::string> {
    auto curl = lib.get();
    if (!curl) return curl;
    if ((*curl)->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return std::unexpected(std::string("libcurl could not be initialised"));
    return curl;
  }();
  return ready;
}

}  // namespace

namespace detail {

std::optional<std::string> url_support_error() {
  auto curl = libcurl();
  if (!curl) return curl.error();
  return std::nullopt;
}

namespace {

// The parts libcurl's URL API reads from `url` (resolved against `base`), without more checks.
std::optional<UrlParts> read_url(std::string_view url, std::optional<std::string_view> base) {
  auto loaded = libcurl();
  if (!loaded) return std::nullopt;
  const Curl& curl = **loaded;
  CURLU* h = curl.url();
  if (!h) return std::nullopt;
  struct Free {
    const Curl& curl;
    CURLU* h;
    ~Free() { curl.url_cleanup(h); }
  } guard{curl, h};
  if (base && curl.url_set(h, CURLUPART_URL, std::string(*base).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // Without a base, a relative text (no scheme) is refused.
  if (curl.url_set(h, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto get = [&](CURLUPart part, unsigned flags, std::string& out) {
    char* v = nullptr;
    if (curl.url_get(h, part, &v, flags) != CURLUE_OK || !v) return false;
    out = v;
    curl.free(v);
    return true;
  };
  UrlParts p;
  if (!get(CURLUPART_SCHEME, 0, p.scheme) || !get(CURLUPART_HOST, 0, p.host) || p.host.empty() ||
      !get(CURLUPART_URL, 0, p.full))
    return std::nullopt;
  if (!get(CURLUPART_PORT, CURLU_DEFAULT_PORT, p.port)) p.port.clear();
  p.scheme = zv::core::to_ascii_lowercase(p.scheme);
  p.host = zv::core::to_ascii_lowercase(p.host);
  return p;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url, std::optional<std::string_view> base) {
  // libcurl reads C strings: a NUL would end the text early, and a URL never holds one.
  if (url.find('\0') != std::string_view::npos || (base && base->find('\0') != std::string_view::npos))
    return std::nullopt;
  // The request is made with the whole text, which libcurl reads anew: the parts checked are
  // those of that text. A host read from the resolved text can differ from the one read from the
  // given text ("//%37" gives the host "7", whose text "https://7/" connects to 0.0.0.7).
  auto given = read_url(url, base);
  if (!given) return std::nullopt;
  auto sent = read_url(given->full, std::nullopt);
  // A text that libcurl would not read as it writes it is no URL to send to.
  if (!sent) return std::nullopt;
  const auto again = read_url(sent->full, std::nullopt);
  if (!again || again->full != sent->full || again->host != sent->host) return std::nullopt;
  return sent;
}

HeadLine read_head_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    HeadLine out{.kind = HeadLine::Kind::status};
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos && line.size() >= sp + 4) {
      for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return HeadLine{.kind = HeadLine::Kind::unreadable};
        out.code = out.code * 10 + (c - '0');
      }
    }
    return out;
  }
  if (line == "\r\n" || line == "\n") return HeadLine{.kind = HeadLine::Kind::end};
  return HeadLine{};
}

}  // namespace detail

namespace client {

namespace {

using detail::UrlParts;

constexpr int max_redirects = 10;

std::string for_url(std::string_view text, std::string_view url) {
  std::string out(text);
  out.append(" for url (").append(zv::api::environment::url_for_display(url)).append(")");
  return out;
}

// One attempt's view of the answer, filled by libcurl's callbacks.
struct Exchange {
  long status = 0;
  bool head_done = false;
  bool keep_body = true;  // false: a 2xx body is not read (post_no_content)
  bool body_too_long = false;
  std::string body;
  const std::atomic<bool>* cancelled = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const auto line = detail::read_head_line(std::string_view(data, size * n));
  switch (line.kind) {
    case detail::HeadLine::Kind::status:
      // A new head (after a 1xx interim answer, too).
      x->head_done = false;
      x->status = line.code;
      break;
    case detail::HeadLine::Kind::unreadable:
      x->head_done = false;
      x->status = 0;
      return 0;
    case detail::HeadLine::Kind::end:
      if (x->status >= 200) x->head_done = true;
      break;
    case detail::HeadLine::Kind::header:
      break;
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t len = size * n;
  // Returning less than len stops the transfer.
  if (x->head_done && !x->keep_body && x->status >= 200 && x->status <= 299) return 0;
  if (x->body.size() + len > max_answer_bytes) {
    x->body_too_long = true;
    return 0;
  }
  x->body.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  return x->cancelled && x->cancelled->load() ? 1 : 0;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether the attempt reached a server: libcurl clears the peer's address before each
// transfer, so an address means this one connected (or took a kept connection).
bool reached_server(const Curl& curl, CURL* h) {
  char* ip = nullptr;
  return curl.easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip;
}

std::string redirect_target(const Curl& curl, CURL* h) {
  char* v = nullptr;
  if (curl.easy_getinfo(h, CURLINFO_REDIRECT_URL, &v) != CURLE_OK || !v) return {};
  return v;
}

}  // namespace

struct ApiClient::Impl {
  std::string base_url;
  std::chrono::milliseconds timeout;
  // Idle easy handles; each keeps its connections open for the next request.
  std::mutex mutex;
  std::vector<CURL*> idle;

  // Handles exist only once a request has loaded libcurl.
  ~Impl() {
    for (CURL* h : idle) (*libcurl())->easy_cleanup(h);
  }

  CURL* take(const Curl& curl) {
    {
      std::lock_guard lock{mutex};
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    CURL* h = curl.easy_init();
    if (!h) zv::core::fatal("Failed to create HTTP client");
    return h;
  }
  void give_back(const Curl& curl, CURL* h) {
    curl.easy_reset(h);
    std::lock_guard lock{mutex};
    idle.push_back(h);
  }

  struct Job {
    std::shared_ptr<Impl> impl;
    std::string path;
    std::string body;
    bool keep_body;
    std::shared_ptr<std::atomic<bool>> cancelled;
    ApiResult<std::string> operator()() { return impl->transfer(path, body, keep_body, *cancelled); }
  };
  static Job make_job(std::shared_ptr<Impl> impl, std::string path, std::string body, bool keep_body,
                      std::shared_ptr<std::atomic<bool>> cancelled) {
    return Job{std::move(impl), std::move(path), std::move(body), keep_body, std::move(cancelled)};
  }

  // The whole request, blocking: redirects within the origin are followed here.
  ApiResult<std::string> transfer(const std::string& path, const std::string& body, bool keep_body,
                                  const std::atomic<bool>& cancelled);
};

ApiResult<std::string> ApiClient::Impl::transfer(const std::string& path, const std::string& body,
                                                 bool keep_body, const std::atomic<bool>& cancelled) {
  auto loaded = libcurl();
  if (!loaded) return std::unexpected(ApiError::network(loaded.error()));
  const Curl* curl = *loaded;
  const std::string raw_url = base_url + path;
  auto first = detail::parse_url(raw_url);
  if (!first) return std::unexpected(ApiError::network(for_url(builder_error_text, raw_url)));
  if (first->scheme != "https" &&
      !(first->scheme == "http" && environment::is_loopback_host(first->host)))
    return std::unexpected(ApiError::network(for_url(builder_error_text, first->full)));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  UrlParts url = *first;
  bool post = true;
  CURL* h = take(*curl);
  struct Return {
    Impl* self;
    const Curl& curl;
    CURL* h;
    ~Return() { self->give_back(curl, h); }
  } handle_guard{this, *curl, h};

  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(ApiError::timeout());

    Exchange x;
    x.keep_body = keep_body;
    x.cancelled = &cancelled;
    curl_slist* headers = nullptr;
    if (post) {
      headers = curl->slist_append(headers, "Content-Type: application/json");
      // No "Expect: 100-continue" wait before larger bodies.
      headers = curl->slist_append(headers, "Expect:");
    }
    curl->easy_reset(h);
    curl->easy_setopt(h, CURLOPT_URL, url.full.c_str());
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (post) {
      curl->easy_setopt(h, CURLOPT_POST, 1L);
      curl->easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
      curl->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // A local server is never reached through a proxy.
    if (environment::is_loopback_host(url.host)) curl->easy_setopt(h, CURLOPT_PROXY, "");
    curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl->easy_setopt(h, CURLOPT_XFERINFODATA, &x);

    const CURLcode rc = curl->easy_perform(h);
    const std::string location = x.head_done ? redirect_target(*curl, h) : std::string{};
    const bool reached = reached_server(*curl, h);
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl->slist_free_all(headers);

    if (!x.head_done) {
      if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(ApiError::timeout());
      if (rc == CURLE_ABORTED_BY_CALLBACK)
        return std::unexpected(ApiError::network(for_url("request cancelled", url.full)));
      // libcurl refuses a reply without an HTTP status line (HTTP/0.9 style, or no HTTP at all)
      // and one with an unknown version as an unsupported protocol, a malformed head as a weird
      // reply: either way the server answered, but not in HTTP.
      if (rc == CURLE_WEIRD_SERVER_REPLY || (rc == CURLE_UNSUPPORTED_PROTOCOL && reached))
        return std::unexpected(ApiError::network(for_url(not_http_error_text, url.full)));
      if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected(ApiError::network(for_url(builder_error_text, url.full)));
      return std::unexpected(ApiError::network(for_url(sending_error_text, url.full)));
    }

    const long status = x.status;
    if (is_followed_redirect(status) && !location.empty()) {
      auto next = detail::parse_url(location);
      // The body carries the login token: it never leaves the origin it was meant for.
      if (!next || !detail::same_origin(*next, url) || redirects + 1 > max_redirects)
        return std::unexpected(ApiError::network(for_url(redirect_error_text, url.full)));
      // As browsers do, 301, 302 and 303 continue as a GET without the body;
      // 307 and 308 repeat the POST.
      if (status == 301 || status == 302 || status == 303) post = false;
      url = std::move(*next);
      continue;
    }

    const bool read_ok = rc == CURLE_OK && !x.body_too_long;
    if (status < 200 || status > 299) {
      const auto code = static_cast<std::uint16_t>(status);
      return std::unexpected(ApiError::status(code, read_ok ? sanitize_server_text(x.body) : std::string{}));
    }
    if (!keep_body) return std::string{};
    if (!read_ok) return std::unexpected(ApiError::network(std::string(decode_error_text)));
    return std::move(x.body);
  }
}

std::string message(const ApiError& e) {
  switch (e.kind) {
    case ApiError::Kind::Status:
      return "API error (" + std::to_string(e.status_code) + "): " + e.message;
    case ApiError::Kind::Timeout:
      return "Request timeout";
    case ApiError::Kind::Network:
      return "Network error: " + e.message;
  }
  return {};
}

void debug_write(std::string& out, const ApiError& e) {
  switch (e.kind) {
    case ApiError::Kind::Status:
      zv::core::DebugStruct(out, "Status").field("status_code", e.status_code).field("message", e.message).finish();
      return;
    case ApiError::Kind::Timeout:
      out += "Timeout";
      return;
    case ApiError::Kind::Network:
      zv::core::DebugTuple(out, "Network").field(e.message).finish();
      return;
  }
}

ApiClient::ApiClient(std::string base_url, std::chrono::milliseconds timeout)
    : impl_(std::make_shared<Impl>()) {
  impl_->base_url = std::move(base_url);
  impl_->timeout = timeout;
}

const std::string& ApiClient::base_url() const { return impl_->base_url; }
std::chrono::milliseconds ApiClient::timeout() const { return impl_->timeout; }

asio::awaitable<ApiResult<std::string>> ApiClient::post_for_body(std::string path,
                                                                 std::string body) const {
  co_return co_await run(impl_, std::move(path), std::move(body), true);
}

asio::awaitable<ApiResult<void>> ApiClient::post_no_content(std::string path, std::string body) const {
  auto r = co_await run(impl_, std::move(path), std::move(body), false);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return ApiResult<void>{};
}

asio::awaitable<ApiResult<std::string>> ApiClient::run(std::shared_ptr<Impl> impl, std::string path,
                                                     std::string body, bool keep_body) {
  // The job owns everything it touches: a cancelled caller leaves it running to
  // its end, which the flag makes prompt. (A named functor, built outside the
  // coroutine: g++ 12 mishandles lambda captures made inside coroutine bodies.)
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto r = co_await zv::core::run_blocking(Impl::make_job(impl, std::move(path), std::move(body), keep_body,
                                                          cancelled));
  if (r) co_return std::move(*r);
  cancelled->store(true);
  if (r.error().kind == zv::core::JoinError::Kind::cancelled)
    co_return std::unexpected(ApiError::network("request cancelled"));
  co_return std::unexpected(ApiError::network(r.error().message()));
}

// ------------------------------------------------------------------ text

std::string sanitize_server_text(std::string_view bytes) {
  const std::string text = zv::core::from_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Skips the rest of a control string (OSC, DCS, SOS, PM, APC) up to BEL or ST.
  auto skip_string = [&] {
    while (pos < text.size()) {
      std::size_t at = pos;
      auto c = zv::core::next_char(text, pos);
      if (!c || *c == 0x07 || *c == 0x9C) return;
      if (*c == 0x1B) {
        if (pos < text.size() && text[pos] == '\\') ++pos;
        else pos = at + 1;
        return;
      }
    }
  };
  // Skips CSI parameters and intermediates through the final byte.
  auto skip_csi = [&] {
    while (pos < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c < 0x20 || c > 0x7E) return;  // malformed: stop, the rest is judged on its own
      ++pos;
      if (c >= 0x40) return;
    }
  };
  while (pos < text.size()) {
    auto c = zv::core::next_char(text, pos);
    if (!c) break;
    const char32_t ch = *c;
    if (ch == 0x1B) {
      if (pos >= text.size()) break;
      const char next = text[pos];
      if (next == '[') {
        ++pos;
        skip_csi();
      } else if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_') {
        ++pos;
        skip_string();
      } else if (static_cast<unsigned char>(next) >= 0x20 && static_cast<unsigned char>(next) < 0x7F) {
        ++pos;  // a two-character sequence such as ESC c
      }
      continue;
    }
    if (ch == 0x9B) {
      skip_csi();
      continue;
    }
    if (ch == 0x9D || ch == 0x90 || ch == 0x98 || ch == 0x9E || ch == 0x9F) {
      skip_string();
      continue;
    }
    if (ch == '\n' || ch == '\t') {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F)) continue;
    zv::core::append_utf8(out, ch);
  }
  return out;
}

// ------------------------------------------------------------------ bodies

std::string write_json_value(const nlohmann::json& value) {
  return zv::core::json::write(value, zv::core::json::Style::compact);
}

std::optional<ApiError> refusal_in_body(std::string_view body) {
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto it = value.find("success");
  if (it == value.end() || !it->is_boolean() || it->get<bool>()) return std::nullopt;
  return ApiError::status(200, sanitize_server_text(body));
}

asio::awaitable<ApiResult<std::string>> post_refusable(const ApiClient& client, std::string path,
                                                       std::string body) {
  auto text = co_await client.post_for_body(std::move(path), std::move(body));
  if (!text) co_return std::unexpected(std::move(text.error()));
  if (auto refused = refusal_in_body(*text)) co_return std::unexpected(std::move(*refused));
  co_return std::move(*text);
}

nlohmann::json token_object(std::string_view token) {
  nlohmann::json o = nlohmann::json::object();
  o["token"] = std::string(token);
  return o;
}

void insert_opt_i64(nlohmann::json& object, std::string_view key, std::optional<std::int64_t> value) {
  if (value) object[std::string(key)] = *value;
}

void insert_opt_bool(nlohmann::json& object, std::string_view key, std::optional<bool> value) {
  if (value) object[std::string(key)] = *value;
}

bool is_blank(std::string_view text) { return zv::core::trim(text).empty(); }

}  // namespace client
}  // namespace zv::api
