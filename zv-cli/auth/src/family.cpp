#include <zv/cli/app/context.hpp>
#include <zv/cli/auth/family.hpp>

#include <string>

#include <nlohmann/json.hpp>

#include <zv/api/endpoints/auth.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/prompt.hpp>
#include <zv/core/async.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::auth {

namespace out = zv::cli::app::output;
using zv::api::client::ApiError;

std::string normalize_phone(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() == 11 && digits[0] == '1') return "86" + digits;
  return digits;
}

namespace {

// Asked as every question is (zv::cli::app::ask). A prompt that cannot be asked, or one the
// stop ended, is an empty answer.
asio::awaitable<std::string> ask(LinePrompt prompt, std::string question, std::optional<std::string> default_answer) {
  auto pending = zv::cli::app::ask(std::move(prompt), std::move(question), std::move(default_answer));
  auto answer = co_await std::move(pending);
  co_return answer ? std::move(*answer) : std::string();
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

asio::awaitable<int> run_login(zv::cli::app::config::ConfigStore& store, LinePrompt prompt,
                               const zv::cli::app::output::Sink& sink) {
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  if (store.has_token()) {
    std::string question = "Already logged in as " + store.config.auth.username + ". Log in again? [y/N]";
    std::string again = co_await ask(prompt, std::move(question), std::string("N"));
    if (ascii_lower(std::move(again)) != "y") {
      sink.print_dim("Aborted.");
      co_return 0;
    }
  }
  std::string phone_question = "Phone number (e.g. 15800000000 or 8615800000000)";
  std::string typed = co_await ask(prompt, std::move(phone_question), std::nullopt);
  if (typed.empty()) {
    out::print_error("Phone number is required.");
    co_return 1;
  }
  std::string phone = normalize_phone(typed);
  if (phone != zv::core::trim(typed)) sink.print_dim("Using phone number: " + phone);
  sink.print_cyan("Sending verification code...");
  auto sent = co_await zv::api::endpoints::auth::send_code(*client, phone);
  if (!sent) {
    if (sent.error().kind == ApiError::Kind::Status && sent.error().status_code == 429) {
      out::print_error("Too many requests. Please wait 60 seconds before requesting another code.");
      co_return 1;
    }
    co_return app::cloud_errors::report_api_error(sent.error());
  }
  sink.print_green("Verification code sent.");
  for (;;) {
    std::string code_question = "Enter verification code";
    std::string typed_code = co_await ask(prompt, std::move(code_question), std::nullopt);
    std::string code(zv::core::trim(typed_code));
    if (code.empty()) {
      out::print_error("Verification code is required.");
      co_return 1;
    }
    auto verified = co_await zv::api::endpoints::auth::verify_code(*client, phone, code);
    if (!verified) {
      if (verified.error().kind == ApiError::Kind::Status && verified.error().status_code == 402) {
        sink.print_yellow("Invalid verification code. Please try again.");
        continue;
      }
      co_return app::cloud_errors::report_api_error(verified.error());
    }
    if (!store.set_login(verified->token, verified->username, phone)) {
      // The save routine has printed why; without a stored token nothing is logged in.
      out::print_error("The login token could not be stored; you are not logged in.");
      co_return 1;
    }
    sink.print_green("Logged in as " +
                     zv::core::escape_controls(verified->username.empty() ? phone : verified->username));
    co_return 0;
  }
}

asio::awaitable<int> run_change_username(zv::cli::app::config::ConfigStore& store, const profile::Username& args,
                                         const zv::cli::app::output::Sink& sink) {
  auto token = app::cloud_errors::require_login_token(store);
  if (!token) co_return 1;
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto changed = co_await zv::api::endpoints::auth::change_username(*client, *token, args.name);
  if (!changed) {
    if (changed.error().kind == ApiError::Kind::Status && changed.error().status_code == 402) {
      out::print_error("That username is already taken. Please choose another.");
      co_return 1;
    }
    co_return app::cloud_errors::report_api_error(changed.error());
  }
  std::string phone = store.config.auth.phoneNumber;
  (void)store.set_profile(args.name, phone);
  sink.print_green("Username changed to: " + args.name);
  co_return 0;
}

int run_logout(zv::cli::app::config::ConfigStore& store, const zv::cli::app::output::Sink& sink) {
  auto logged_out = store.logout();
  // A token left in the store comes back with the next unlock or the next start of the store:
  // the login is not over, so the file stays as it is (the next logout finds it again) and the
  // status says so.
  if (const auto& kept = logged_out.token_kept) {
    out::print_error("The login token could not be removed: " + kept->why + ". " +
                     kept->what_works("run: zentravoke logout"));
    return 1;
  }
  // A file that could not be saved still holds what it held (a token kept there, the profile):
  // the save routine has said why, and the logout is not done.
  if (!logged_out.saved || !store.clear_login()) {
    out::print_error("The configuration file could not be saved; the logout is not complete. Run: zentravoke logout");
    return 1;
  }
  // Nothing here can remove what another Secret Service keeps (of another session or machine,
  // or one that served here before): the user is told where the token may be and how to remove
  // it there, and the logout is not reported complete.
  if (const auto& left = logged_out.left_elsewhere) {
    const bool no_bus = left->remedy == app::config::StoreTrouble::Remedy::end_here;
    if (no_bus) {
      out::print_error("No Secret Service can be reached here (" + left->why +
                       "): the login is ended on this machine, but its token may remain in the Secret Service of the "
                       "session or machine where the login was made.");
    } else {
      out::print_error("The Secret Service that answers here held another login's token, not this login's, and it is "
                       "removed: the login is ended, but its token may remain in the Secret Service that served when "
                       "the login was made.");
    }
    out::print_error(std::string("To remove it, run ") + (no_bus ? "there" : "while that one serves") +
                     ": zentravoke logout (or: secret-tool clear service " + std::string(app::config::token_service) +
                     " username " + std::string(app::config::token_user) + ")");
    return 1;
  }
  sink.print_green("Logged out.");
  return 0;
}

int run_status(const zv::cli::app::config::ConfigStore& store, const zv::cli::app::output::Sink& sink) {
  bool logged_in = store.has_token();
  if (!logged_in) {
    if (auto missing = store.missing_login(); missing.held()) {
      out::print_error("Cannot tell whether you are logged in: " + missing.why + ". " +
                       missing.what_works("run: zentravoke status"));
      return 1;
    }
  }
  const auto& auth = store.config.auth;
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["logged_in"] = logged_in;
    obj["phone"] = auth.phoneNumber;
    obj["username"] = auth.username;
    out::print_json_value(obj);
    return 0;
  }
  if (logged_in) {
    sink.print_green("Logged in");
    // Both came from the cloud (or the file): printed with their control characters escaped.
    if (!auth.username.empty()) sink.print_cyan("Username: " + zv::core::escape_controls(auth.username));
    if (!auth.phoneNumber.empty()) sink.print_cyan("Phone:    " + zv::core::escape_controls(auth.phoneNumber));
  } else {
    sink.print_yellow(app::config::not_logged_in_message);
  }
  return 0;
}

asio::awaitable<int> run_login_family(const zv::args::ArgMatches&, zv::cli::app::Context& ctx) {
  LinePrompt prompt = zv::cli::app::terminal_prompt;
  co_return co_await run_login(ctx.config(), std::move(prompt), ctx.out());
}

asio::awaitable<int> run_logout_family(const zv::args::ArgMatches&, zv::cli::app::Context& ctx) {
  co_return run_logout(ctx.config(), ctx.out());
}

asio::awaitable<int> run_status_family(const zv::args::ArgMatches&, zv::cli::app::Context& ctx) {
  co_return run_status(ctx.config(), ctx.out());
}

namespace {

asio::awaitable<int> run_username_row(const profile::Username& username, zv::cli::app::Context& ctx) {
  return run_change_username(ctx.config(), username, ctx.out());
}

}  // namespace

zv::cli::app::Subcommands profile_subcommands() {
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "username",
       .about = "Change your display username",
       .grammar = profile::username_arguments,
       .read = zv::cli::app::check_with<profile::read_username>,
       .run = zv::cli::app::run_with<profile::read_username, run_username_row>},
  };
  return rows;
}

}  // namespace zv::cli::commands::auth
