// The cloud as a process, to try the program's cloud commands (login, action sets, games, the
// community, My Games) without the maker's servers: the cloud stub's API origin on a loopback
// port, with the cloud's action-set side (zv/testkit/action_set_cloud.hpp) holding one account,
// three games, three of the account's action sets (ids 101, 102, 103) and one shared in the
// community. Programs started with ZENTRAVOKE_API_URL=http://127.0.0.1:<port> use it.
//
//   zv_cloud_stub <port> [options]
//     --phone NUMBER     the account's phone number, with its country code (default
//                        8615800000000; `zentravoke login` takes it as 15800000000 too)
//     --code CODE        the verification code that logs the account in (default 123456)
//     --username NAME    the account's name (default demo)
//
// Port 0 is one the system chooses. Any phone number is sent a code; only the account's number
// with its code logs in. The account has no adapter bound in the cloud (`ble session` then goes
// on with the adapter's bond, as for an adapter never bound). It prints "ready" once the port
// accepts connections, then "api <base URL>" and the account's login, and runs until SIGINT or
// SIGTERM. Nothing it holds is kept when it stops. A request for a path it does not serve gets
// a 404 and a line on stderr ("zv_cloud_stub: no answer for POST /path"). A port that another
// server listens on (whoever runs it) is refused, with the cause, and the status is 1.
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/templates.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/testkit/action_set_cloud.hpp>
#include <zv/testkit/binding_cloud.hpp>
#include <zv/testkit/cloud_stub.hpp>

namespace {

using nlohmann::json;
using zv::testkit::Origin;
using zv::testkit::RecordedRequest;
using zv::testkit::StubReply;

struct Account {
  std::string phone = "8615800000000";
  std::string code = "123456";
  std::string username = "demo";
  // Never shown: the program keeps it and sends it back in every request.
  std::string token = "zv-cloud-stub-token";
};

int usage() {
  std::fputs("usage: zv_cloud_stub <port> [--phone NUMBER] [--code CODE] [--username NAME]\n", stderr);
  return 2;
}

// The default action set of the device type (1 KBM, 2 NSPro) as the cloud stores it.
std::string default_share(std::uint32_t device_type) {
  const json groups = zv::codec::templates::build_default_action_set(device_type);
  const std::vector<json> list(groups.begin(), groups.end());
  auto share = zv::codec::actionset::encode_action_groups_share(list, device_type);
  return share ? *share : std::string();
}

void seed(zv::testkit::ActionSetCloud& cloud, const Account& account) {
  cloud.add_game(json{{"id", 1001}, {"name", "Hollow Peaks"}, {"category", "adventure"},
                      {"website", "https://hollow-peaks.example"}});
  cloud.add_game(json{{"id", 1002}, {"name", "Tidewater Racing"}, {"category", "racing"}});
  cloud.add_game(json{{"id", 1003}, {"name", "Pixel Boxing"}, {"category", "sports"}});
  const std::string kbm = default_share(1);
  cloud.add_action_set(account.token, json{{"config_key", "Peaks on foot"}, {"game_id", 1001}, {"device_type", 1},
                                           {"introduction", "Walk, jump and climb"}, {"config_value", kbm}});
  cloud.add_action_set(account.token, json{{"config_key", "Racing with a pad"}, {"game_id", 1002},
                                           {"device_type", 2}, {"config_value", default_share(2)}});
  cloud.add_action_set(account.token, json{{"config_key", "Boxing"}, {"game_id", 1003}, {"device_type", 1},
                                           {"is_active", 1}, {"config_value", kbm}});
  const auto shared = cloud.add_shared(json{{"config_key", "Boxing combos"}, {"introduction", "Jab, cross, hook"},
                                            {"user_name", "coach"}, {"game_id", 1003}, {"game_name", "Pixel Boxing"},
                                            {"device_type", 1}, {"config_value", kbm}});
  cloud.add_hot_game(json{{"game_id", 1001}});
  cloud.add_hot_game(json{{"game_id", 1003}, {"default_config_id", shared}});
}

// The login: a code is sent to any number, and the account's number with its code gets the token.
void serve_login(zv::testkit::CloudStub& stub, const Account& account) {
  stub.handle(Origin::api, "/send-code", [](const RecordedRequest&) { return StubReply::json(json::object()); });
  stub.handle(Origin::api, "/verify-code", [account](const RecordedRequest& r) {
    const json body = json::parse(r.body, nullptr, false);
    const bool known = body.is_object() && body.value("phoneNumber", "") == account.phone &&
                       body.value("verificationCode", "") == account.code;
    if (!known) return StubReply::text(402, "wrong code");
    return StubReply::json(json{{"token", account.token}, {"username", account.username}});
  });
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  Account account;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      const bool has_value = i + 1 < argc;
      if (a == "--phone" && has_value) account.phone = argv[++i];
      else if (a == "--code" && has_value) account.code = argv[++i];
      else if (a == "--username" && has_value) account.username = argv[++i];
      else if (!a.starts_with("-") && port < 0) {
        std::size_t used = 0;
        port = std::stoi(argv[i], &used);
        if (used != a.size() || port > 65535) return usage();
      } else return usage();
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (port < 0) return usage();
  // The servers' threads start with these signals blocked, so that they reach the wait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    zv::testkit::CloudStub stub(port);
    zv::testkit::ActionSetCloud cloud(stub);
    seed(cloud, account);
    serve_login(stub, account);
    zv::testkit::BindingCloud bindings(stub);
    bindings.account(account.token);
    stub.on_unanswered([](const RecordedRequest& r) {
      std::fprintf(stderr, "zv_cloud_stub: no answer for %s %s\n", zv::core::escape_controls(r.method).c_str(),
                   zv::core::escape_controls(r.path).c_str());
      std::fflush(stderr);
    });
    std::printf("ready\napi %s\nlogin: phone %s, code %s\n", stub.api_url().c_str(), account.phone.c_str(),
                account.code.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zv_cloud_stub: %s\n", e.what());
    return 1;
  }
  return 0;
}
