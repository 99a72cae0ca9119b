#pragma once
// The error of the device backend under the USB channel; the adapter device layer over
// USB reports it as its transport error.
#include <chrono>
#include <string>
#include <system_error>

namespace zv::protocol::jc2 {

struct BackendError {
  enum class Kind { NotFound, PermissionDenied, Disconnected, Timeout, ProtocolMismatch, Unsupported, Backend, Io, Canceled };
  Kind kind{};
  std::string text;                     // NotFound .. Backend except Timeout
  std::chrono::nanoseconds timeout{};   // Timeout
  std::error_code io;                   // Io

  std::string message() const;
  bool operator==(const BackendError&) const = default;
};

// A duration as "5s", "1.5s", "250ms", "3µs" or "7ns": the largest unit that keeps a
// whole part, the fraction without trailing zeros.
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace zv::protocol::jc2
