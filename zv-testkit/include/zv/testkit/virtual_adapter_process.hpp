#pragma once
// The zv_virtual_adapter program as a child process of a test: started on a socket of its own,
// ready once it says so, stopped when the object goes. What it prints ("hid …", "info …", its
// summary as it stops) stays readable (output(), wait_for), also after it stopped.

#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>

namespace zv::testkit {

class VirtualAdapterProcess : public ReadyProcess {
 public:
  // Starts `program` on `socket_path` in `mode` and waits for its "ready" line; throws
  // std::runtime_error when it does not come.
  VirtualAdapterProcess(std::string program, std::string socket_path, std::string mode,
                        std::vector<std::string> extra_args = {});

  const std::string& path() const { return path_; }
  // The value of ZENTRAVOKE_BLE_BACKEND that reaches it.
  std::string backend() const { return "virtual:" + path_; }

 private:
  std::string path_;
};

}  // namespace zv::testkit
