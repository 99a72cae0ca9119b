#pragma once
// `ondrel macro`: the adapter's macro configuration over the USB vendor channel. Each adapter
// subcommand picks one adapter, opens its channel, requires firmware 0.12 or newer, runs its
// transfers (20 s per request), prints text or pretty JSON and closes the channel. Exit
// statuses: 0 success (a `diff` that differs too), 1 no adapter, old firmware, macro not found
// or a refused request, 2 a bad file, configuration or option or another device failure, 3 an
// export that cannot be written, 4 a channel that cannot be opened, 5 a request that timed out.

#include <asio/awaitable.hpp>

#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>

namespace zv::platform::usb {
class Backend;
}
namespace zv::cli::commands::ondrel::macro_cmd {

// `out` is the command's context's output.
asio::awaitable<int> run(platform::usb::Backend& host, OndrelMacroCommand command, const output::Sink& out);

}  // namespace zv::cli::commands::ondrel::macro_cmd
