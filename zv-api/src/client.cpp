#include <zv/api/client.hpp>
#include <zv/api/environment.hpp>

#include <atomic>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <zv/api/environment.hpp>
#include <zv/core/async.hpp>
#include <zv/core/json.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

#include "url.hpp"

namespace zv::api {

namespace detail {

std::optional<UrlParts> parse_url(std::string_view url, std::optional<std::string_view> base) {
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  struct Free {
    CURLU* h;
    ~Free() { curl_url_cleanup(h); }
  } guard{h};
  if (base && curl_url_set(h, CURLUPART_URL, std::string(*base).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // Without a base, a relative text (no scheme) is refused.
  if (curl_url_set(h, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto get = [&](CURLUPart part, unsigned flags, std::string& out) {
    char* v = nullptr;
    if (curl_url_get(h, part, &v, flags) != CURLUE_OK || !v) return false;
    out = v;
    curl_free(v);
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

}  // namespace detail

namespace client {

namespace {

using detail::UrlParts;

constexpr int max_redirects = 10;

void start_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      zv::core::fatal("Failed to create HTTP client: libcurl could not be initialised");
  });
}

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
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new head (after a 1xx interim answer, too): its status line.
    x->head_done = false;
    x->status = 0;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos && line.size() >= sp + 4) {
      long code = 0;
      for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
      }
      x->status = code;
    }
  } else if (line == "\r\n" || line == "\n") {
    if (x->status >= 200) x->head_done = true;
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

std::string redirect_target(CURL* h) {
  char* v = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &v) != CURLE_OK || !v) return {};
  return v;
}

}  // namespace

struct ApiClient::Impl {
  std::string base_url;
  std::chrono::milliseconds timeout;
  // Idle easy handles; each keeps its connections open for the next request.
  std::mutex mutex;
  std::vector<CURL*> idle;

  ~Impl() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }

  CURL* take() {
    {
      std::lock_guard lock{mutex};
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    CURL* h = curl_easy_init();
    if (!h) zv::core::fatal("Failed to create HTTP client");
    return h;
  }
  void give_back(CURL* h) {
    curl_easy_reset(h);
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
  const std::string raw_url = base_url + path;
  auto first = detail::parse_url(raw_url);
  if (!first) return std::unexpected(ApiError::network(for_url(builder_error_text, raw_url)));
  if (first->scheme != "https" &&
      !(first->scheme == "http" && environment::is_loopback_host(first->host)))
    return std::unexpected(ApiError::network(for_url(builder_error_text, first->full)));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  UrlParts url = *first;
  bool post = true;
  CURL* h = take();
  struct Return {
    Impl* self;
    CURL* h;
    ~Return() { self->give_back(h); }
  } handle_guard{this, h};

  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(ApiError::timeout());

    Exchange x;
    x.keep_body = keep_body;
    x.cancelled = &cancelled;
    curl_slist* headers = nullptr;
    if (post) {
      headers = curl_slist_append(headers, "Content-Type: application/json");
      // No "Expect: 100-continue" wait before larger bodies.
      headers = curl_slist_append(headers, "Expect:");
    }
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.full.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (post) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // A local server is never reached through a proxy.
    if (environment::is_loopback_host(url.host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);

    const CURLcode rc = curl_easy_perform(h);
    const std::string location = x.head_done ? redirect_target(h) : std::string{};
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (!x.head_done) {
      if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(ApiError::timeout());
      if (rc == CURLE_ABORTED_BY_CALLBACK)
        return std::unexpected(ApiError::network(for_url("request cancelled", url.full)));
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

ApiClient::ApiClient(std::string base_url, std::chrono::milliseconds timeout)
    : impl_(std::make_shared<Impl>()) {
  start_curl_once();
  impl_->base_url = std::move(base_url);
  impl_->timeout = timeout;
}

ApiClient ApiClient::with_timeout_seconds(std::string base_url, std::uint64_t seconds) {
  // Saturate instead of overflowing the millisecond count.
  constexpr std::uint64_t max_seconds =
      static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 1000);
  return ApiClient(std::move(base_url),
                   std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, max_seconds)) * 1000));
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
