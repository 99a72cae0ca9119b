// `oa pending`: the shared configurations waiting for a moderator.
#include <string>
#include <vector>

#include <zv/api/endpoints/oa.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>

#include <zv/cli/app/context.hpp>
#include "requests.hpp"

namespace zv::cli::commands::oa {

namespace {

namespace out = zv::cli::app::output;
using nlohmann::json;

// Takes only the context, as there are no arguments to read. The list is fetched as typed records,
// which print_list needs for its row builder.
asio::awaitable<int> run_pending_list(const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  using List = std::vector<zv::api::endpoints::oa::PendingConfiguration>;
  auto list = co_await post_records<List>(*session, "/list-pending-configurations", json::object());
  if (!list) co_return describe_oa_error(list.error());
  print_list(ctx.out(), *list, pending_headers(), &pending_rows);
  co_return 0;
}

// Approve and reject both end here. The flag sets what is sent and how the result is worded: id 7
// with true posts `isAccept` true and prints "Approved pending configuration 7."
asio::awaitable<int> review_pending(std::int64_t id, bool accept, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  // Built before the co_await: g++ 12 cannot keep a braced list alive across it.
  json body{{"id", id}, {"isAccept", accept}};
  // Success brings no answer to show, so the confirmation below is built from the id and is
  // printed only after the error check.
  auto done = co_await post_no_content(*session, "/review-configuration", std::move(body));
  if (!done) co_return describe_oa_error(done.error());
  ctx.out().print_green(std::string(accept ? "Approved" : "Rejected") + " pending configuration " + std::to_string(id) +
                        ".");
  co_return 0;
}

// Returns the awaitable without being a coroutine. The id is copied into review_pending, so it
// does not matter that `pending` is gone before the work starts; ctx is a reference and must live
// on.
asio::awaitable<int> run_pending_approve(PendingId pending, const zv::cli::app::Context& ctx) {
  return review_pending(pending.id, true, ctx);
}
asio::awaitable<int> run_pending_reject(PendingId pending, const zv::cli::app::Context& ctx) {
  return review_pending(pending.id, false, ctx);
}

// Certifying has its own endpoint, and the id goes under `config_id`, not `id` as in a review.
asio::awaitable<int> run_pending_certify(PendingId pending, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json body{{"config_id", pending.id}};
  auto done = co_await post_no_content(*session, "/certify-configuration", std::move(body));
  if (!done) co_return describe_oa_error(done.error());
  ctx.out().print_green("Certified pending configuration " + std::to_string(pending.id) + ".");
  co_return 0;
}

}  // namespace

// Approve, reject and certify take the same single id, so they share one grammar and one reader;
// only the handler differs.
zv::cli::app::Subcommands pending_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  // Static, so the returned value can refer to the rows after the call. The reader given to
  // check_with must stay the one given to run_with, or the check would cover something other than
  // what is run.
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list", .about = "List pending configurations", .run = run_with<run_pending_list>},
      {.word = "approve",
       .about = "Approve a pending configuration",
       .grammar = pending_id_argument,
       .read = check_with<read_pending_id>,
       .run = run_with<read_pending_id, run_pending_approve>},
      {.word = "reject",
       .about = "Reject and delete a pending configuration",
       .grammar = pending_id_argument,
       .read = check_with<read_pending_id>,
       .run = run_with<read_pending_id, run_pending_reject>},
      {.word = "certify",
       .about = "Certify a pending configuration as official",
       .grammar = pending_id_argument,
       .read = check_with<read_pending_id>,
       .run = run_with<read_pending_id, run_pending_certify>},
  };
  return rows;
}

}  // namespace zv::cli::commands::oa
