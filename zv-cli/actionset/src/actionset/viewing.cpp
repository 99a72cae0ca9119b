// `actionset list` and `actionset show`.
#include "commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/cli/actionset/commands/actionset.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/codec/json_text.hpp>
#include <zv/core/json.hpp>

#include "chosen_record.hpp"

namespace zv::cli::commands::actionset {

namespace {

// Joins the codes with spaces, so [17, 65] gives "17 65". Entries without a 64-bit integer value
// are skipped, and a list left with none reads the same as a missing one.
std::string key_code_text(const json& action) {
  auto it = action.find("keyCodes");
  if (it == action.end() || !it->is_array()) return "(none)";
  std::string codes;
  for (const auto& code : *it) {
    auto value = zv::codec::json_text::integer_in_i64(code);
    if (!value) continue;
    if (!codes.empty()) codes += ' ';
    codes += std::to_string(*value);
  }
  return codes.empty() ? "(none)" : codes;
}

// Follows a slash-separated path through nested objects. "/xboxAction/enabled" first takes
// xboxAction, leaving "/enabled", then takes enabled. A missing key, a step that is not an object
// or a final value that is not a boolean all give false. Array indexes and pointer escapes are not
// handled.
bool true_at(const json& value, const char* pointer) {
  const json* v = &value;
  std::string_view rest = pointer;
  while (!rest.empty()) {
    // Drops the leading slash without looking at it, so each pointer passed in must start with
    // one.
    rest.remove_prefix(1);
    auto slash = rest.find('/');
    std::string key(rest.substr(0, slash));
    // The contains test has to come first: operator[] on a const json object may not be used with
    // a missing key.
    if (!v->is_object() || !v->contains(key)) return false;
    v = &(*v)[key];
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return v->is_boolean() && v->get<bool>();
}

// The fallback covers a missing key, a value that is not a string and an object argument that is
// not an object. An empty string is returned as it is.
std::string text_or(const json& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

void print_groups(const out::Sink& sink, const json& groups, bool verbose) {
  for (const auto& group : groups) {
    std::string name = text_or(group, "name", "(unnamed)");
    // Stands in for a missing or malformed action list. It needs a name of its own because actions
    // is a reference and must have something to refer to for the whole pass.
    const json empty = json::array();
    auto it = group.is_object() ? group.find("actions") : group.end();
    const json& actions = group.is_object() && it != group.end() && it->is_array() ? *it : empty;
    // The short form is one line per group, such as "2/3 actions enabled" after the name, and
    // counts only each action's own enabled switch, not those of its controller parts.
    if (!verbose) {
      std::size_t enabled = 0;
      for (const auto& a : actions) enabled += true_at(a, "/enabled") ? 1 : 0;
      out::write_line_stdout(
          fmt::format("  {}  {}/{} actions enabled", cloud_session::safe(name), enabled, actions.size()));
      continue;
    }
    out::write_line_stdout("");
    out::write_line_stdout("  " + cloud_session::safe(name));
    for (const char* key : {"mouseSubtleControl", "joystickSubtleControl", "joyConCustomMapping"}) {
      if (group.is_object() && group.contains(key)) {
        sink.print_dim(fmt::format("    {}: {}", key, cloud_session::safe(zv::core::json::write(group[key]))));
      }
    }
    if (actions.empty()) sink.print_dim("    (no actions)");
    for (const auto& action : actions) {
      const bool enabled = true_at(action, "/enabled");
      out::write_line_stdout(
          fmt::format("    {} {}", enabled ? "✓" : "✗", cloud_session::safe(text_or(action, "name", "(unnamed)"))));
      // An action that is off still gets its details when its nsProAction or xboxAction part is
      // on; they are left out only when all three switches are off.
      if (!enabled && !true_at(action, "/nsProAction/enabled") && !true_at(action, "/xboxAction/enabled")) continue;
      out::write_line_stdout("      keyCodes:  " + key_code_text(action));
      if (action.contains("pressDuration")) {
        out::write_line_stdout("      pressDur.: " + zv::core::json::write(action["pressDuration"]));
      }
      if (action.contains("sensitivity")) {
        out::write_line_stdout("      sensitiv.: " + zv::core::json::write(action["sensitivity"]));
      }
    }
  }
}

}  // namespace

asio::awaitable<int> run_list(const List& args, zv::cli::app::Context& ctx) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto list = co_await api_as::download_configurations(cloud->client, cloud->token);
  if (!list) co_return app::cloud_errors::report_api_error(list.error());
  // Filtering happens before the output mode is chosen, so JSON and the table show the same
  // records, and the count below is that of the kept ones.
  auto kept = args.game ? svc::filter_by_game(std::move(*list), *args.game) : std::move(*list);
  if (ctx.json()) {
    cloud_session::print_record(kept);
    co_return 0;
  }
  cloud_session::print_safe_table(ctx.out(), action_set_headers(), svc::action_set_rows(kept));
  ctx.out().print_dim(fmt::format("{} action set(s)", kept.size()));
  co_return 0;
}

// Shows the record itself and, on request, its decoded groups. JSON mode takes a separate path and
// returns early, so a field added to the text form below does not reach it.
asio::awaitable<int> run_show(const Show& args, zv::cli::app::Context& ctx) {
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  // Asking for verbose output implies decoding, so either flag is enough.
  const bool wanted = args.decode || args.verbose;
  if (ctx.json()) {
    auto value = zv::core::json::to_value(r);
    if (!value) co_return 0;
    if (wanted && !r.config_value.empty()) {
      // config_value is replaced by actionGroups only once decoding has worked. When it fails, the
      // encoded value stays in the output, so the reader still gets the content in one form or the
      // other.
      if (auto doc = decode_document(r)) {
        (*value)["actionGroups"] = std::move(*doc);
        value->erase("config_value");
      }
    }
    out::print_json_value(*value);
    co_return 0;
  }
  ctx.out().print_cyan("\nAction Set: " + cloud_session::safe(svc::display_name(r)));
  ctx.out().print_dim(fmt::format("ID:          {}", r.id));
  ctx.out().print_dim("Game:        " + cloud_session::safe(svc::game_display_name(r)));
  ctx.out().print_dim(fmt::format("Device:      {}", svc::device_name(r.device_type)));
  ctx.out().print_dim(fmt::format("Active:      {}", r.active() ? "Yes" : "No"));
  ctx.out().print_dim("Author:      " + cloud_session::safe(r.authorName.value_or("-")));
  ctx.out().print_dim(fmt::format("Downloads:   {}", r.downloadCount.value_or(0)));
  ctx.out().print_dim(fmt::format("Likes:       {}", r.likesCount.value_or(0)));
  if (!r.introduction.empty()) ctx.out().print_dim("Description: " + cloud_session::safe(r.introduction));
  if (wanted && !r.config_value.empty()) {
    auto doc = decode_document(r);
    if (!doc) {
      out::print_error(doc.error());
      co_return 0;
    }
    // verbose is passed on to choose between the one-line summary and the full listing of each
    // group.
    ctx.out().print_cyan("\nAction Groups:");
    print_groups(ctx.out(), *doc, args.verbose);
  }
  co_return 0;
}

}  // namespace zv::cli::commands::actionset
