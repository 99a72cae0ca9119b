#pragma once
// The far end of the `virtual` Bluetooth stack: serves any backend (usually the in-process fake
// with the virtual adapter in it) on a Unix socket, so that a client process using
// ZENTRAVOKE_BLE_BACKEND=virtual:<socket path> reaches it with the real wire form.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include <zv/platform/ble.hpp>

namespace zv::testkit {

class VirtualBleServer {
 public:
  // Listens on `path` (a stale socket there is replaced; the socket is 0600 and only peers of
  // this user are served). The backend's operations run on `ex`.
  VirtualBleServer(asio::any_io_executor ex, std::shared_ptr<platform::ble::BleBackend> backend, std::string path);
  ~VirtualBleServer();
  VirtualBleServer(const VirtualBleServer&) = delete;
  VirtualBleServer& operator=(const VirtualBleServer&) = delete;

  const std::string& path() const;
  // Clients connected so far and still connected.
  int clients() const;
  // Stops listening and drops every client: they see link loss, as when the process dies.
  void stop();
  // Waits until every dropped client is torn down (its streams ended, its devices let go) on the
  // executor, which must still run, and at most `remaining` clients are left; false when that
  // takes longer than `limit`.
  bool wait_until_gone(std::chrono::milliseconds limit, std::size_t remaining = 0);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::testkit
