#pragma once
// URL parsing through libcurl's URL API, shared by the transport and the
// environment checks, and the reading of an answer's head lines. Internal to the cloud client;
// public for its fuzz programs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::api::detail {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as libcurl normalises it; IPv6 in brackets
  std::string port;    // explicit or the scheme's default
  std::string full;    // the whole URL in its normalised form
};

// Parses an absolute URL (scheme and host required), or, with `base`, resolves
// `url` against it as a browser resolves a Location header. nullopt when it
// does not parse.
std::optional<UrlParts> parse_url(std::string_view url, std::optional<std::string_view> base = {});

// Why URLs cannot be parsed at all (libcurl cannot be loaded), or nullopt.
std::optional<std::string> url_support_error();

// What one line of an answer's head says, as libcurl hands the lines over.
struct HeadLine {
  enum class Kind : std::uint8_t {
    status,      // "HTTP/…": a new head begins; `code` is its status, 0 when the line has none
    unreadable,  // "HTTP/…" whose status is not three digits: the answer is not read on
    end,         // the empty line that ends a head
    header,      // any other line
  };
  Kind kind = Kind::header;
  long code = 0;
};
HeadLine read_head_line(std::string_view line);

// Scheme, host and port are equal.
inline bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace zv::api::detail
