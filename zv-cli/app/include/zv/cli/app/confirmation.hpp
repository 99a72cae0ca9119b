#pragma once
// Whether a command that asks before it changes something (an adapter, a file, the cloud) goes
// on, asks, or refuses. One rule for every such command: the output format never answers the
// question for the user, so a script reading JSON cannot flash or reboot a device by leaving
// out a flag.

#include <cstdint>
#include <string_view>

namespace zv::cli::app::output {
class Sink;
}

namespace zv::cli::app {

enum class Consent : std::uint8_t {
  given,    // --yes: go on without asking
  ask,      // text mode without --yes: ask, and go on only when the user agrees
  refused,  // JSON mode without --yes: refused, its JSON error printed; end with status 1
};

// With `yes`, given. Without it, ask in text mode; in JSON mode print the JSON error
// {"message": "confirmation required: pass --yes to <action>", "result": "error"} on stdout and
// refuse. Call it before the command touches anything, so that a refusal leaves all as it was.
Consent consent(const output::Sink& sink, bool yes, std::string_view action);

}  // namespace zv::cli::app
