#pragma once
// `ondrel macro`: the adapter's macro configuration over the USB vendor channel. Each adapter
// subcommand picks one adapter, opens its channel, requires firmware 0.12 or newer, runs its
// transfers (20 s per request), prints text or pretty JSON and closes the channel. Exit
// statuses: 0 success (a `diff` that differs too), 1 no adapter, old firmware, macro not found
// or a refused request, 2 a bad file, configuration or option or another device failure, 3 an
// export that cannot be written, 4 a channel that cannot be opened, 5 a request that timed out.

#include <string>

#include <zv/cli/app/rows.hpp>

namespace zv::device_ondrel {
struct OndrelDeviceError;
}

namespace zv::cli::commands::macro {

// How the USB commands word a failed transfer: the error's own words, but a configuration the
// codec refuses before sending reads as the other faults of the transfer ("info parse error:
// invalid Ondrel macro config: {codec text}").
std::string usb_failure_text(const zv::device_ondrel::OndrelDeviceError& e);

// The words below `ondrel macro`, one row each; a word's own --json asks for JSON as the line's
// does.
zv::cli::app::Subcommands ondrel_subcommands();

}  // namespace zv::cli::commands::macro
