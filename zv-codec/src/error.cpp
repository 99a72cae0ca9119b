/*
 * Puts the failed stage's name, chosen by kind, before the error text; an unlisted kind gives bare
 * text.
 */
#include <zv/codec/error.hpp>

namespace zv::codec {

std::string ShareDecodeError::message() const {
  switch (kind) {
    case Kind::Base64:
      return "Base64 decode error: " + text;
    case Kind::Gzip:
      return "Gzip decompress error: " + text;
    case Kind::Json:
      return "JSON parse error: " + text;
  }
  return text;
}

}  // namespace zv::codec
