#pragma once
// The built program against a virtual USB adapter in a process of its own (the `virtual` USB
// backend), for the end-to-end tests of the `ondrel` family.

#include <map>
#include <string>
#include <vector>

#include <zv/testkit/ready_process.hpp>

#include "../../tests/cloud_e2e/pty_program.hpp"
#include "../../tests/spine/temp_dir.hpp"

namespace zv::cli::testing {

inline const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

inline std::string red(const std::string& s) { return "\x1b[31m" + s + "\x1b[39m\n"; }
inline std::string green(const std::string& s) { return "\x1b[32m" + s + "\x1b[39m\n"; }
inline std::string cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[39m\n"; }
inline std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

// One virtual USB host with its adapters, and the program pointed at it.
class UsbProgram {
 public:
  explicit UsbProgram(std::vector<std::string> adapter_args = {})
      : socket_((dir_.path() / "usb.sock").string()), adapter_(ZV_VIRTUAL_USB_ADAPTER_PROGRAM, with(socket_, adapter_args)) {
    env_ = {{"HOME", dir_.path().string()}, {"ZENTRAVOKE_USB_BACKEND", "virtual:" + socket_}, {"NO_COLOR", ""}};
    env_.erase("NO_COLOR");
  }
  ProgramResult run(std::vector<std::string> args) { return run_program(exe, args, env_); }
  ProgramResult run_console(std::vector<std::string> args, const std::vector<Exchange>& dialogue) {
    return run_with_console(exe, args, env_, dialogue);
  }

 private:
  static std::vector<std::string> with(const std::string& socket, std::vector<std::string> args) {
    args.insert(args.begin(), socket);
    return args;
  }
  TempDir dir_;
  std::string socket_;
  zv::testkit::ReadyProcess adapter_;
  std::map<std::string, std::string> env_;
};

}  // namespace zv::cli::testing
