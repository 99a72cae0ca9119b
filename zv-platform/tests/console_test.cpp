// The answer to a question, read from a terminal: one line and nothing past it, and a read the
// stop ends takes nothing more, so that the line typed next is there for the next reader (the
// session's prompt after a question Ctrl+C ended).

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <zv/platform/console.hpp>
#include <zv/testkit/console_terminal.hpp>
#include <zv/testkit/patience.hpp>

namespace zv::platform::console {
namespace console_test {

TEST(ReadInputLine, TakesOneLineAndNothingPastIt) {
  zv::testkit::ConsoleTerminal console;
  ASSERT_TRUE(console.ok());
  ASSERT_TRUE(console.type("first\nsecond\n"));
  EXPECT_EQ(read_input_line({}), "first");
  EXPECT_EQ(read_input_line({}), "second") << "the rest stayed for the next read";
}

TEST(ReadInputLine, AStoppedReadTakesNothingMore) {
  zv::testkit::ConsoleTerminal console;
  ASSERT_TRUE(console.ok());
  std::stop_source stop;
  std::promise<std::optional<std::string>> read;
  auto got = read.get_future();
  std::thread reader([&] { read.set_value(read_input_line(stop.get_token())); });
  ASSERT_TRUE(console.type("typed before the stop, without its end"));
  stop.request_stop();
  ASSERT_EQ(got.wait_for(zv::testkit::hang_limit), std::future_status::ready) << "the stop ended the read";
  reader.join();
  EXPECT_EQ(got.get(), std::nullopt) << "an answer the stop cut short is no answer";
  EXPECT_EQ(read_input_line(stop.get_token()), std::nullopt) << "a read asked once stopped reads nothing";
  // What was typed goes to the next reader, whole: the stopped read took none of it.
  ASSERT_TRUE(console.type(", and its end\nnext\n"));
  EXPECT_EQ(read_input_line({}), "typed before the stop, without its end, and its end");
  EXPECT_EQ(read_input_line({}), "next");
}

}  // namespace console_test
}  // namespace zv::platform::console
