#pragma once
// The `ble` family's runner: `ble daemon …` runs here; the family's other commands answer that
// they are not available in this build until they are built.

// A standard header before Asio: Asio picks its frame allocator from the library configuration
// that the standard headers define, and every file must see the same.
#include <cstddef>

#include <asio/awaitable.hpp>

namespace zv::args {
class ArgMatches;
}
namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::ble
