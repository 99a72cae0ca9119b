#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <zv/device_joycon/record.hpp>
#include <zv/testkit/temp_home.hpp>

namespace record_test {

namespace {

using namespace zv::device_joycon::record;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RecordFile, CreatesFoldersRefusesExistingAndBuffers) {
  zv::testkit::TempHome home;
  const std::string path = home.path().string() + "/a/b/rec.ndjson";
  {
    auto f = open_record_file(path, false);
    ASSERT_TRUE(f) << f.error();
    ASSERT_TRUE(f->write_line(nlohmann::json{{"z", 1}, {"a", "x"}}));
    EXPECT_EQ(slurp(path), "") << "lines stay in the buffer until it fills or is flushed";
    ASSERT_TRUE(f->flush());
    EXPECT_EQ(slurp(path), "{\"a\":\"x\",\"z\":1}\n");
    ASSERT_TRUE(f->write_line(nlohmann::json{{"b", 2}}));
  }
  EXPECT_EQ(slurp(path), "{\"a\":\"x\",\"z\":1}\n{\"b\":2}\n") << "closing writes what is buffered";
  auto again = open_record_file(path, false);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("File exists"), std::string::npos);
  EXPECT_EQ(slurp(path).size(), 24u) << "a refused open leaves the file alone";
  auto over = open_record_file(path, true);
  ASSERT_TRUE(over);
  EXPECT_EQ(slurp(path), "");
  const auto ts = timestamp_now();
  ASSERT_EQ(ts.size(), 24u);
  EXPECT_EQ(ts[19], '.');
  EXPECT_EQ(ts.back(), 'Z');
}

}  // namespace

}  // namespace record_test
