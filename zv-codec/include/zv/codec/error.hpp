#pragma once

#include <expected>
#include <string>

namespace zv::codec {

// The one error of the action-set codec: which layer refused the input, and
// the text of the cause. Normalization and the edits report as `Json`.
struct ShareDecodeError {
  enum class Kind { Base64, Gzip, Json };
  Kind kind;
  std::string text;

  static ShareDecodeError base64(std::string text) { return {Kind::Base64, std::move(text)}; }
  static ShareDecodeError gzip(std::string text) { return {Kind::Gzip, std::move(text)}; }
  static ShareDecodeError json(std::string text) { return {Kind::Json, std::move(text)}; }

  // "Base64 decode error: ", "Gzip decompress error: " or "JSON parse error: "
  // followed by the cause.
  std::string message() const;

  bool operator==(const ShareDecodeError&) const = default;
};

template <class T>
using CodecResult = std::expected<T, ShareDecodeError>;

}  // namespace zv::codec
