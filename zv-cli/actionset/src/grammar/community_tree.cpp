#include <zv/cli/grammar/cloud/community_tree.hpp>
#include <zv/cli/grammar/community.hpp>

namespace zv::cli::commands::community {

zv::args::Command build_community_command(zv::args::Command cmd) {
  return build_community_subcommands(std::move(cmd).group(zv::args::ArgGroup("CommunityArgs")));
}

}  // namespace zv::cli::commands::community
