#pragma once
// The built program against a virtual USB adapter in a process of its own (the `virtual` USB
// backend), for the end-to-end tests of the `ondrel` family.

#include <filesystem>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>

#include "../../tests/spine/temp_dir.hpp"

namespace zv::cli::testing {

using zv::testkit::Capture;
using zv::testkit::ProgramResult;
using zv::testkit::run_program;
using zv::testkit::RunningProgram;

inline const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

inline std::string red(const std::string& s) { return "\x1b[31m" + s + "\x1b[39m\n"; }
inline std::string green(const std::string& s) { return "\x1b[32m" + s + "\x1b[39m\n"; }
inline std::string cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[39m\n"; }
inline std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

// The program pointed at a virtual adapter program in a process of its own (`adapter`, started
// with its socket and `adapter_args`), through the `virtual` backend that `backend_variable`
// names; the home folder is a fresh one.
// `program` is the program under test (another build's, say).
class AdapterProgram {
 public:
  AdapterProgram(const std::string& adapter, const std::string& backend_variable, std::vector<std::string> adapter_args,
                 std::string program = exe)
      : socket_((dir_.path() / "adapter.sock").string()),
        adapter_(adapter, with(socket_, std::move(adapter_args))),
        env_(zv::testkit::program_env(dir_.path(), {{backend_variable, "virtual:" + socket_}})),
        program_(std::move(program)) {}
  ProgramResult run(std::vector<std::string> args) const { return run_program(program_, args, env_); }
  // The program started in the background, its outputs captured.
  RunningProgram start(std::vector<std::string> args) const {
    return RunningProgram({.program = program_, .args = std::move(args), .env = env_});
  }
  ProgramResult run_console(std::vector<std::string> args, const std::vector<zv::testkit::Prompt>& dialogue) const {
    return zv::testkit::run_with_console({.program = program_, .args = std::move(args), .env = env_}, dialogue);
  }
  const std::filesystem::path& home() const { return dir_.path(); }
  // The adapter program, whose lines (and its summary once stopped) a test reads.
  zv::testkit::ReadyProcess& adapter() { return adapter_; }

 private:
  static std::vector<std::string> with(const std::string& socket, std::vector<std::string> args) {
    args.insert(args.begin(), socket);
    return args;
  }
  TempDir dir_;
  std::string socket_;
  zv::testkit::ReadyProcess adapter_;
  zv::testkit::Environment env_;
  std::string program_;
};

// One virtual USB host with its adapters, and the program pointed at it.
class UsbProgram : public AdapterProgram {
 public:
  explicit UsbProgram(std::vector<std::string> adapter_args = {}, std::string adapter = ZV_VIRTUAL_USB_ADAPTER_PROGRAM,
                      std::string program = exe)
      : AdapterProgram(adapter, "ZENTRAVOKE_USB_BACKEND", std::move(adapter_args), std::move(program)) {}
};

}  // namespace zv::cli::testing
