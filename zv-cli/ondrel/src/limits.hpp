#pragma once
// Time limits and small helpers the ondrel commands share.

#include <chrono>

#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::ondrel {

// One control request and its acknowledgement over the vendor channel.
inline constexpr std::chrono::seconds control_limit{5};
// A whole mapping table, read or written.
inline constexpr std::chrono::seconds mapping_limit{20};

}  // namespace zv::cli::commands::ondrel
