#pragma once
// The zv_virtual_adapter program as a child process of a test: started on a socket of its own,
// ready once it says so, stopped when the object goes.

#include <string>
#include <vector>

#include <sys/types.h>

namespace zv::testkit {

class VirtualAdapterProcess {
 public:
  // Starts `program` on `socket_path` in `mode` and waits (at most 20 s) for its "ready" line;
  // throws std::runtime_error when it does not come.
  VirtualAdapterProcess(std::string program, std::string socket_path, std::string mode,
                        std::vector<std::string> extra_args = {});
  ~VirtualAdapterProcess();
  VirtualAdapterProcess(const VirtualAdapterProcess&) = delete;
  VirtualAdapterProcess& operator=(const VirtualAdapterProcess&) = delete;

  const std::string& path() const { return path_; }
  // The value of ZENTRAVOKE_BLE_BACKEND that reaches it.
  std::string backend() const { return "virtual:" + path_; }
  // Sends `sig` and waits for the process; its wait status, or -1 when already stopped.
  int stop(int sig);

 private:
  std::string path_;
  pid_t pid_ = -1;
};

}  // namespace zv::testkit
