#include <zv/cli/grammar/community.hpp>

namespace zv::cli::commands::community {

// The subcommands of `community` are not part of this build yet: the command
// exists, needs a subcommand and has none, so every use of it shows its help
// as an error.
zv::args::Command build_community_command(zv::args::Command cmd) { return cmd; }

}  // namespace zv::cli::commands::community
