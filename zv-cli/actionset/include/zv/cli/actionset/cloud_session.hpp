#pragma once
// What the action-set, community, games and My Games commands open before their first cloud
// request, and their yes/no question.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::actionset::cloud_session {

struct CloudSession {
  std::string token;
  zv::api::client::ApiClient client;
};

// The login token of the context's configuration and its cloud client. Nothing after the red
// line on stderr ("Not logged in. Run: zentravoke login", or why the base URL cannot be used).
std::optional<CloudSession> open(zv::cli::app::Context& ctx);

// "<question> [y/N] [N]: " on the terminal (stderr), in JSON mode too; true only for y or yes in
// any letter case. True without asking with `yes` (the command's --yes); false without asking
// when stdin is not a terminal, and when the command is stopped while it asks
// (zv::cli::app::ask).
asio::awaitable<bool> confirm(std::string question, bool yes = false);

// Text from the cloud or a document made fit for the terminal: control and escape sequences
// removed, so only our own colours reach it.
std::string safe(std::string_view text);
// print_table over cells made safe.
void print_safe_table(const zv::cli::app::output::Sink& sink, const zv::cli::app::output::Row& headers,
                      std::vector<zv::cli::app::output::Row> rows);

// A record (or a list of records) as pretty JSON on stdout, members in declaration order;
// nothing when it cannot be written.
template <class T>
void print_record(const T& value) {
  auto text = zv::core::json::to_text(value, zv::core::json::Style::pretty);
  if (text) zv::cli::app::output::write_json_stdout(*text);
}

}  // namespace zv::cli::commands::actionset::cloud_session
