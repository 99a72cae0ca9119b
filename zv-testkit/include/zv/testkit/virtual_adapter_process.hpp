#pragma once
// The zv_virtual_adapter program as a child process of a test: started on a socket of its own,
// ready once it says so, stopped when the object goes. What it prints ("hid …", "info …", its
// summary as it stops) stays readable, also after it stopped.

#include <string>
#include <vector>

#include <sys/types.h>

#include <zv/testkit/ready_process.hpp>

namespace zv::testkit {

class VirtualAdapterProcess {
 public:
  // Starts `program` on `socket_path` in `mode` and waits (at most 20 s) for its "ready" line;
  // throws std::runtime_error when it does not come. Its lines go to `socket_path` + ".out".
  VirtualAdapterProcess(std::string program, std::string socket_path, std::string mode,
                        std::vector<std::string> extra_args = {});

  const std::string& path() const { return path_; }
  // The value of ZENTRAVOKE_BLE_BACKEND that reaches it.
  std::string backend() const { return "virtual:" + path_; }
  pid_t pid() const { return process_.pid(); }
  // Its stdout and stderr so far.
  std::string output() const { return process_.output(); }
  // Sends `sig` and waits for the process; its wait status, or -1 when already stopped.
  int stop(int sig) { return process_.stop(sig); }

 private:
  std::string path_;
  ReadyProcess process_;
};

}  // namespace zv::testkit
