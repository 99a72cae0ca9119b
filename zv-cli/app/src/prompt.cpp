#include <zv/cli/app/prompt.hpp>

#include <cstdio>
#include <istream>

#include <zv/core/standard_streams.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/console.hpp>

namespace zv::cli::app {

std::optional<std::string> terminal_prompt(std::string_view question, std::optional<std::string_view> default_answer) {
  if (!zv::platform::console::is_terminal(zv::platform::console::Stream::input)) return std::nullopt;
  std::string line(question);
  if (default_answer) line += " [" + std::string(*default_answer) + "]";
  line += ": ";
  // A question may name what came from outside (a value given, a name from the cloud): as every
  // line the output layer writes, it reaches the terminal with only our own styles as escapes.
  line = zv::core::terminal_text(line);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(zv::core::standard_input(), answer)) return std::nullopt;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  if (answer.empty() && default_answer) return std::string(*default_answer);
  return answer;
}

}  // namespace zv::cli::app
