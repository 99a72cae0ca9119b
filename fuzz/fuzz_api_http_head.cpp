// An answer's head from arbitrary bytes, as the cloud client reads it: each line is a status
// line, the end of the head or another header, and a status is three digits; a redirect's
// Location, resolved by itself and against the request's URL, is either refused or a URL with
// a scheme and a host that reads back as itself. A text with a NUL byte is never a URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zv/api/detail/url.hpp>
#include <zv/api/environment.hpp>
#include <zv/core/fatal.hpp>

#include "support/input.hpp"

namespace detail = zv::api::detail;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("http head fuzz: ") + what);
}

bool lower(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

void check_line(std::string_view line) {
  const auto l = detail::read_head_line(line);
  using K = detail::HeadLine::Kind;
  check((l.kind == K::status || l.kind == K::unreadable) == line.starts_with("HTTP/"), "a status line not so read");
  check(l.code >= 0 && l.code <= 999 && (l.code == 0 || l.kind == K::status), "a status of more than three digits");
  check((l.kind == K::end) == (line == "\r\n" || line == "\n"), "the end of a head not so read");
}

void check_url(std::string_view text, std::optional<std::string_view> base) {
  const auto p = detail::parse_url(text, base);
  if (!p) return;
  check(text.find('\0') == std::string_view::npos && (!base || base->find('\0') == std::string_view::npos),
        "a text with a NUL byte read as a URL");
  check(!p->scheme.empty() && !p->host.empty() && !p->full.empty(), "a URL without a scheme or a host");
  check(lower(p->scheme) && lower(p->host), "a scheme or host not in lower case");
  check(detail::same_origin(*p, *p), "a URL not of its own origin");
  const auto again = detail::parse_url(p->full);
  check(again && detail::same_origin(*again, *p) && again->full == p->full, "a URL that does not read back");
  (void)zv::api::environment::url_for_display(p->full);
  (void)zv::api::environment::is_loopback_host(p->host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  const auto location = in.text(200);
  const char* bases[] = {"https://api.example.com/v1/login", "http://127.0.0.1:8080/a/b?c=d", "https://[::1]/x"};
  check_url(location, std::nullopt);
  check_url(location, std::string_view(in.pick(bases)));
  // The rest is the head, a line at a time as libcurl hands it over.
  const auto rest = in.rest();
  std::string_view head(reinterpret_cast<const char*>(rest.data()), rest.size());
  while (!head.empty()) {
    const auto end = head.find('\n');
    const auto line = head.substr(0, end == std::string_view::npos ? head.size() : end + 1);
    check_line(line);
    head.remove_prefix(line.size());
  }
  return 0;
}
