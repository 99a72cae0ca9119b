#pragma once
// Log records of the servers, handed to a sink the program installs (none by default: the
// `daemon` command prints no log lines).

#include <functional>
#include <string>
#include <string_view>

namespace zv::rpc::log {

enum class Level { debug, info, warn, error };

// level, target (for example "zv_rpc::server"), message with its fields.
using Sink = std::function<void(Level, std::string_view, std::string)>;

inline void emit(const Sink& sink, Level level, std::string_view target, std::string text) {
  if (sink) sink(level, target, std::move(text));
}

}  // namespace zv::rpc::log
