#pragma once
// Runs `joycon <words>` as the program does: parsed with the family's rows, checked, then run
// by the chosen row on a context that holds the test's stacks.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/args/parse.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/joycon/family.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/hid.hpp>

namespace zv::cli::commands::joycon::testing {

struct Stacks {
  std::shared_ptr<platform::hid::HidBackend> hid;
  std::shared_ptr<platform::ble::BleBackend> ble;
};

// The exit status, or -1 after a failure of the test when the line does not parse.
inline int run_words(asio::io_context& io, std::vector<std::string> words, Stacks stacks, bool json) {
  auto root = zv::args::Command("zentravoke")
                  .subcommand_required(true)
                  .subcommand(zv::cli::app::command_of("joycon", nullptr, subcommands));
  words.insert(words.begin(), {"zentravoke", "joycon"});
  auto m = zv::args::parse(root, words);
  if (!m) {
    ADD_FAILURE() << m.error().text;
    return -1;
  }
  const auto& family = m->subcommand_matches();
  if (auto refused = zv::cli::app::check_subcommands(subcommands(), family)) {
    ADD_FAILURE() << refused->message;
    return -1;
  }
  zv::cli::app::Context ctx(io.get_executor(), json, "joycon");
  if (stacks.hid) ctx.set_hid(stacks.hid);
  if (stacks.ble) ctx.set_ble(stacks.ble);
  return zv::core::run_to_end(io, zv::cli::app::run_subcommands(subcommands(), family, ctx));
}

}  // namespace zv::cli::commands::joycon::testing
