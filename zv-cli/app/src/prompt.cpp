#include <zv/cli/app/prompt.hpp>

#include <cstdio>

#include <zv/core/async.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/console.hpp>

namespace zv::cli::app {

std::optional<std::string> read_answer(std::string_view shown, const std::stop_token& stop) {
  if (!shown.empty()) {
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
  }
  return zv::platform::console::read_input_line(stop);
}

std::optional<std::string> terminal_prompt(std::string_view question, std::optional<std::string_view> default_answer,
                                           std::stop_token stop) {
  if (!zv::platform::console::is_terminal(zv::platform::console::Stream::input)) return std::nullopt;
  std::string line(question);
  if (default_answer) line += " [" + std::string(*default_answer) + "]";
  line += ": ";
  // A question may name what came from outside (a value given, a name from the cloud): as every
  // line the output layer writes, it reaches the terminal with only our own styles as escapes.
  auto answer = read_answer(zv::core::terminal_text(line), stop);
  if (!answer) return std::nullopt;
  if (!answer->empty() && answer->back() == '\r') answer->pop_back();
  if (answer->empty() && default_answer) return std::string(*default_answer);
  return answer;
}

asio::awaitable<std::optional<std::string>> ask(LinePrompt prompt, std::string question,
                                                std::optional<std::string> default_answer) {
  // Named locals, not temporaries of the co_await expression: g++ 12 destroys some of those
  // twice.
  auto job = [prompt = std::move(prompt), question = std::move(question),
              default_answer = std::move(default_answer)](std::stop_token stop) -> std::optional<std::string> {
    return prompt(question, default_answer ? std::optional<std::string_view>(*default_answer) : std::nullopt,
                  std::move(stop));
  };
  auto pending = zv::core::run_blocking(std::move(job));
  auto result = co_await std::move(pending);
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

asio::awaitable<std::optional<std::string>> ask_answer(std::string shown) {
  LinePrompt answer = [](std::string_view shown, std::optional<std::string_view>, std::stop_token stop) {
    return read_answer(shown, stop);
  };
  auto pending = ask(std::move(answer), std::move(shown), std::nullopt);
  co_return co_await std::move(pending);
}

}  // namespace zv::cli::app
