/*
 * Turns broadcast and channel error values into fixed texts, and reports a zero broadcast capacity
 * as fatal.
 */
#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/core/fatal.hpp>

#include <fmt/format.h>

namespace zv::core {

std::string BroadcastError::message() const {
  switch (kind) {
    case Kind::empty:
      return "channel empty";
    case Kind::lagged:
      // The one text built at run time: with `skipped` at 3 it reads "channel lagged by 3".
      return fmt::format("channel lagged by {}", skipped);
    case Kind::closed:
      return "channel closed";
    case Kind::cancelled:
      return "operation cancelled";
  }
  return "channel error";
}

// Each result views a string literal, so it stays valid for the whole run.
std::string_view message(ChannelError e) {
  switch (e) {
    case ChannelError::empty:
      return "channel empty";
    case ChannelError::full:
      return "channel full";
    case ChannelError::closed:
      return "channel closed";
    case ChannelError::cancelled:
      return "operation cancelled";
  }
  // Reached only by a value outside the four cases.
  return "channel error";
}

namespace detail {
void broadcast_zero_capacity() { fatal("broadcast capacity must be greater than zero"); }
}  // namespace detail

}  // namespace zv::core
