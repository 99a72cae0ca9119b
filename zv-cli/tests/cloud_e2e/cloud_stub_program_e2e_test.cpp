// End-to-end: the program against the cloud stub program (zv_cloud_stub), as the README has a
// newcomer try the cloud commands: started on a port the system chooses, awaited until it says
// "ready", then logged in at the console, the seeded action sets listed and one downloaded to a
// file, the hot games listed, a community action set downloaded into the library.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace cloud_stub_program_e2e_test {

class CloudStubProgram : public CloudProgram {
 protected:
  void SetUp() override {
    CloudProgram::SetUp();
    ASSERT_TRUE(cloud.wait_for(zv::testkit::Capture::out, "\nlogin: ")) << cloud.output();
    const auto text = cloud.output();
    const auto at = text.find("\napi ");
    ASSERT_NE(at, std::string::npos) << text;
    env["ZENTRAVOKE_API_URL"] = text.substr(at + 5, text.find('\n', at + 1) - at - 5);
  }

  zv::testkit::ReadyProcess cloud{ZV_CLOUD_STUB_PROGRAM, {"0"}};
};

TEST_F(CloudStubProgram, LoginListDownloadAndHotGames) {
  EXPECT_NE(cloud.output().find("\nlogin: phone 8615800000000, code 123456\n"), std::string::npos) << cloud.output();
  auto r = run({"actionset", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Not logged in. Run: zentravoke login"));

  r = run_console({"login"}, {{"Phone number", "15800000000"},
                              {"Enter verification code", "654321"},
                              {"Enter verification code", "123456"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(yellow("Invalid verification code. Please try again.") + green("Logged in as demo")))
      << r.out;

  r = run({"actionset", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* row : {"| 101 | Peaks on foot     | Hollow Peaks     | KBM", "| 102 | Racing with a pad | Tidewater Racing | NSPro",
                          "| 103 | Boxing            | Pixel Boxing     | KBM    | Yes"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << " in\n" << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("3 action set(s)"))) << r.out;

  const auto file = (home / "peaks.json").string();
  r = run({"actionset", "export", "101", "--output", file});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto exported = json::parse(read_file(file), nullptr, false);
  ASSERT_TRUE(exported.is_object()) << read_file(file);
  EXPECT_EQ(exported["_meta"]["name"], "Peaks on foot");
  EXPECT_EQ(exported["actionGroups"].size(), 12u);

  r = run({"games", "hot"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| 1001    | Hollow Peaks |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 1003    | Pixel Boxing |"), std::string::npos) << r.out;

  r = run({"community", "download", "501"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Downloaded \"Boxing combos\" as action set #104."));

  r = run({"logout"});
  EXPECT_EQ(r.out, green("Logged out."));
  EXPECT_EQ(cloud.signal(SIGTERM) ? cloud.wait_exit() : std::optional<int>(-1), 0) << cloud.output();
}

}  // namespace cloud_stub_program_e2e_test
}  // namespace zv::cli::testing
