// End-to-end: the logout on a machine without any session bus (a server, a container, an SSH
// session), where no Secret Service can ever answer. A login whose token may be in the store
// where it was made ends here all the same, and the logout says where the token may remain.

#include <string>
#include <vector>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace login_no_bus_e2e_test {

const std::string profile = R"("phoneNumber": "8615800000000", "username": "ann")";
// Why no Secret Service can be reached, as the logout says it.
std::string ended_here(const std::string& why = "no D-Bus session bus") {
  return "No Secret Service can be reached here (" + why +
         "): the login is ended on this machine, but its token may remain in the Secret Service of the session or "
         "machine where the login was made.";
}
const std::string remedy =
    "To remove it, run there: zentravoke logout (or: secret-tool clear service zentravoke-cli username token)";

class NoSessionBusProgram : public CloudProgram {
 protected:
  // A logout that ends the login here: status 1, never "Logged out.", and where the token may
  // be. After it no login is left here, and a second logout has nothing more to say.
  void expect_ended_here(const std::string& why = "no D-Bus session bus") {
    auto r = run({"logout"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, red(ended_here(why)) + red(remedy));
    const auto file = read_file(config);
    EXPECT_EQ(file.find(token), std::string::npos) << file;
    EXPECT_EQ(file.find("ann"), std::string::npos) << file;
    r = run({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, yellow("Not logged in. Run: zentravoke login"));
    r = run({"logout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, green("Logged out."));
  }
};

// A login whose token may be in a Secret Service: a file copied from another machine, one of an
// earlier version whose login reached the store, one whose record says so.
TEST_F(NoSessionBusProgram, ALogoutEndsTheLoginHereAndSaysWhereItsTokenMayRemain) {
  struct Case {
    const char* why;
    std::string auth;
    int status;  // of `status` before the logout
    std::string says;
  };
  const Case cases[] = {
      {"a profile and no token: copied, or of an earlier version", profile, 1,
       "Cannot tell whether you are logged in: the credential store cannot be reached: no D-Bus session bus."},
      {"a token in the file beside a record that the store may hold one",
       profile + R"(, "token": ")" + token + R"(", "storeMayHoldToken": true)", 0, green("Logged in")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::create_directories(config.parent_path());
    write_file(config, R"({"auth": {)" + c.auth + "}}");
    auto r = run({"status"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    expect_ended_here();
  }
}

// A record that is there but no boolean cannot be read: it counts as one that says the store
// may hold a token, the side on which no logout is said to be done while a token may be left.
TEST_F(NoSessionBusProgram, ARecordThatIsNoBooleanCountsAsMayHold) {
  for (const char* value : {R"("yes")", "1", "null", R"({"held": true})", "[]"}) {
    SCOPED_TRACE(value);
    std::filesystem::create_directories(config.parent_path());
    write_file(config, R"({"auth": {)" + profile + R"(, "token": ")" + token + R"(", "storeMayHoldToken": )" + value +
                           "}}");
    auto r = run({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8615800000000"));
    expect_ended_here();
  }
}

// A session bus address where nothing can connect any more (a terminal multiplexer that
// outlived its desktop session) is no session bus: there is nothing to start, `status` says so,
// naming the address, and that a logout ends the login here; the logout does, as without a bus.
TEST_F(NoSessionBusProgram, AnAddressWhoseSocketIsGoneIsNoBusAndIsNamed) {
  struct Case {
    const char* why;
    bool socket_left;
  };
  const Case cases[] = {
      {"the socket gone: nothing is there", false},
      {"the socket left by a bus that was killed: the connection is refused", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto socket = dead_bus_socket(home / "bus-gone.sock", c.socket_left);
    ASSERT_FALSE(socket.empty());
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket.string();
    const std::string no_bus = "no D-Bus session bus at unix:path=" + socket.string() + ", which cannot be connected to";
    std::filesystem::create_directories(config.parent_path());
    write_file(config, R"({"auth": {)" + profile + "}}");
    auto r = run({"status"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, red("Cannot tell whether you are logged in: the credential store cannot be reached: " + no_bus +
                         ". To end the login on this machine, run: zentravoke logout"));
    expect_ended_here(no_bus);
  }
}

}  // namespace login_no_bus_e2e_test
}  // namespace zv::cli::testing
