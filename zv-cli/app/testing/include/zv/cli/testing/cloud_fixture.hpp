#pragma once
// A logged-out user with a private configuration file and an in-memory credential store,
// pointed at a local cloud stub; commands run on the program's runtime with their output
// captured.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/program.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/testkit/cloud_stub.hpp>
#include <zv/testkit/memory_credentials.hpp>

namespace zv::cli::commands::testing {

using zv::cli::app::Context;

class ScopedVar {
 public:
  ScopedVar(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVar(const ScopedVar&) = delete;
  ScopedVar& operator=(const ScopedVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::filesystem::path make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zv-cmd-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return {};
  return buf.data();
}

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

class CloudCommandTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  zv::cli::app::config::ConfigStore load() { return zv::cli::app::config::ConfigStore::load(creds); }

  void log_in(const std::string& token, const std::string& phone, const std::string& username = "ann") {
    auto s = load();
    ASSERT_TRUE(s.set_token(token).has_value());
    ASSERT_TRUE(s.set_profile(username, phone).has_value());
  }

  Output capture(const std::function<int()>& fn) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Output o;
    o.status = fn();
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
  }

  // The same for a command that takes its context, made with that JSON mode (nothing in it is
  // built until the command asks).
  Output capture(const std::function<int(Context&)>& fn, bool json = false) {
    asio::io_context io;
    Context ctx(io.get_executor(), json);
    return capture([&] { return fn(ctx); });
  }

  // Runs a command coroutine on the program's runtime.
  Output run(const std::function<asio::awaitable<int>()>& make) {
    return capture([&] { return zv::core::run_runtime(make(), 2); });
  }

  // Runs a command line as the program does: the root parse, then the rows it chose.
  Output run_line(std::vector<std::string> words) {
    words.insert(words.begin(), "zentravoke");
    auto parsed = zv::cli::parse_root(words);
    if (!parsed.family) {
      ADD_FAILURE() << "refused: " << parsed.text;
      return {};
    }
    return run(
        [&]() -> asio::awaitable<int> {
          zv::cli::app::Context ctx(co_await asio::this_coro::executor, parsed.json,
                                    zv::cli::app::command_path(parsed.matches));
          co_return co_await zv::cli::app::run_command(parsed.family->run, parsed.family->below,
                                                       parsed.matches.subcommand_matches(), ctx);
        });
  }

  std::string config_text() const {
    std::ifstream in(dir_ / "config.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  zv::testkit::CloudStub stub;
  std::filesystem::path dir_ = make_temp_dir();
  ScopedVar config_var{"ZENTRAVOKE_CONFIG", (dir_ / "config.json").string()};
  ScopedVar api_var{"ZENTRAVOKE_API_URL", stub.api_url()};
  std::shared_ptr<zv::testkit::MemoryCredentialStore> creds =
      std::make_shared<zv::testkit::MemoryCredentialStore>();
};

// The output of a command that runs in text mode.
inline const zv::cli::app::output::Sink text_output{false};

inline std::string red(const std::string& s) { return "\x1b[31m" + s + "\x1b[39m\n"; }
inline std::string green(const std::string& s) { return "\x1b[32m" + s + "\x1b[39m\n"; }
inline std::string cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[39m\n"; }
inline std::string yellow(const std::string& s) { return "\x1b[33m" + s + "\x1b[39m\n"; }
inline std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

}  // namespace zv::cli::commands::testing
