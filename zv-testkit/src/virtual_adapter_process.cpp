/*
 * Turns a socket path, a mode and extra options into a command line and hands it to ReadyProcess.
 */
#include <zv/testkit/virtual_adapter_process.hpp>

#include <utility>

namespace zv::testkit {

namespace {
std::vector<std::string> adapter_args(std::string socket_path, std::string mode, std::vector<std::string> extra) {
  std::vector<std::string> args{std::move(socket_path), "--mode", std::move(mode)};
  for (auto& a : extra) args.push_back(std::move(a));
  return args;
}
}  // namespace

// The base is initialised first, so socket_path is copied into the arguments and only afterwards
// moved into path_.
VirtualAdapterProcess::VirtualAdapterProcess(std::string program, std::string socket_path, std::string mode,
                                             std::vector<std::string> extra_args)
    : ReadyProcess(std::move(program), adapter_args(socket_path, std::move(mode), std::move(extra_args))),
      path_(std::move(socket_path)) {}

}  // namespace zv::testkit
