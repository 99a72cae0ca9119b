#pragma once
// The far end of the `virtual` USB host: serves any USB backend (usually the in-process fake
// with the virtual USB adapter in it) on a Unix socket, so that a client process using
// ZENTRAVOKE_USB_BACKEND=virtual:<socket path> reaches it with the real wire form.

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include <zv/platform/usb.hpp>

namespace zv::testkit {

class VirtualUsbServer {
 public:
  // Listens on `path` (see UnixListener); the backend's operations run on `ex`.
  VirtualUsbServer(asio::any_io_executor ex, std::shared_ptr<platform::usb::Backend> backend, std::string path);
  ~VirtualUsbServer();
  VirtualUsbServer(const VirtualUsbServer&) = delete;
  VirtualUsbServer& operator=(const VirtualUsbServer&) = delete;

  const std::string& path() const;
  // Stops listening and drops every client.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::testkit
