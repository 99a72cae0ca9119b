#pragma once
// What a command is handed besides its arguments: its output sink, the executor, and the
// program's services, each built on first use so that a command pays only for what it uses
// (`--help`-like paths read no configuration and no credential).
//
// Adding a lazily built member (for example a USB backend or a daemon client) is one slot and
// one getter here and one definition in context.cpp:
//
//   // here                                       // context.cpp
//   std::shared_ptr<usb::Backend> usb();          std::shared_ptr<usb::Backend> Context::usb() {
//   ...                                             return lazy(usb_, [&] { return usb::make_backend(executor_); });
//   std::shared_ptr<usb::Backend> usb_;           }
//
// Keep this header light: forward-declare the member's type and include its header in
// context.cpp only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include <zv/cli/app/output_sink.hpp>

namespace zv::api::client {
class ApiClient;
}
namespace zv::platform::ble {
class BleBackend;
}
namespace zv::platform::hid {
class HidBackend;
}
namespace zv::platform::usb {
class Backend;
}
namespace zv::cli::app::config {
class ConfigStore;
}
namespace zv::voice::session {
class VoiceControl;
}

namespace zv::cli::app {

class Context {
 public:
  // `command_path` names the selected command ("games search") in messages about it.
  Context(asio::any_io_executor executor, bool json, std::string command_path = {});
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  // The command's output: --json on the line (or the pre-scan's flag for a gated family) and
  // the lines that mode silences.
  const zv::cli::app::output::Sink& out() const { return out_; }
  bool json() const { return out_.json(); }
  asio::any_io_executor executor() const { return executor_; }
  const std::string& command_path() const { return command_path_; }

  // The configuration and login state, loaded on first use. Its changes take the
  // configuration's lock for their own load-change-save only (Config::update).
  config::ConfigStore& config();
  // The cloud client of the environment in force (10-second time-out), made on first use; null
  // (after a red line on stderr, printed once) when the base URL in force cannot be used.
  zv::api::client::ApiClient* cloud();
  // The Bluetooth stack named by ZENTRAVOKE_BLE_BACKEND (unset: the system stack), chosen on
  // first use.
  std::shared_ptr<zv::platform::ble::BleBackend> ble();
  // The system's HID devices (hidraw), chosen on first use.
  std::shared_ptr<zv::platform::hid::HidBackend> hid();
  // The USB host named by ZENTRAVOKE_USB_BACKEND (unset: libusb), chosen on first use.
  std::shared_ptr<zv::platform::usb::Backend> usb();

  // The maker of a session's voice mode (a fresh voice state on each call), empty in a program
  // built without the voice commands (the program hands its maker in with set_voice).
  using VoiceMaker = std::function<std::shared_ptr<zv::voice::session::VoiceControl>()>;
  const VoiceMaker& voice_maker() const { return voice_maker_; }

  // "zentravoke: '<command>' is not available in this build" on stderr; returns 1.
  int not_available() const;

  // Tests hand in a store of their own instead of the user's.
  void set_config(std::unique_ptr<config::ConfigStore> store);
  void set_ble(std::shared_ptr<zv::platform::ble::BleBackend> backend);
  void set_hid(std::shared_ptr<zv::platform::hid::HidBackend> backend);
  void set_usb(std::shared_ptr<zv::platform::usb::Backend> backend);
  void set_voice(VoiceMaker maker);

 private:
  // The value of `slot`, built by `build` when it has none yet.
  template <class Slot, class Build>
  static auto& lazy(Slot& slot, Build&& build) {
    if (!slot) slot = build();
    return slot;
  }

  asio::any_io_executor executor_;
  zv::cli::app::output::Sink out_;
  std::string command_path_;
  VoiceMaker voice_maker_;

  // Lazily built members.
  std::unique_ptr<config::ConfigStore> config_;
  std::optional<std::unique_ptr<zv::api::client::ApiClient>> cloud_;  // set once tried
  std::shared_ptr<zv::platform::ble::BleBackend> ble_;
  std::shared_ptr<zv::platform::hid::HidBackend> hid_;
  std::shared_ptr<zv::platform::usb::Backend> usb_;
};

}  // namespace zv::cli::app
