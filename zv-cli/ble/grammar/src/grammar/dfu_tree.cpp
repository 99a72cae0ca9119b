#include <zv/cli/ble/grammar/dfu_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

namespace {

Arg dfu_firmware_file() { return Arg::positional("file").required(true); }

}  // namespace

Command dfu_image_info_arguments(Command own) { return std::move(own).arg(dfu_firmware_file()); }

std::expected<DfuImageInfo, ReadError> read_dfu_image_info(const ArgMatches& image_info) {
  Reader r{image_info};
  return finish_with(r, DfuImageInfo{r.get<std::string>("file")});
}

Command dfu_echo_arguments(Command own) {
  return std::move(own).arg(target_pos()).arg(Arg::option("message").short_name('m').default_value("hello"));
}

std::expected<DfuEcho, ReadError> read_dfu_echo(const ArgMatches& echo) {
  Reader r{echo};
  return finish_with(r, DfuEcho{.target = r.get<OptText>("target"), .message = r.get<std::string>("message")});
}

Command dfu_flash_arguments(Command own) {
  return grouped(
      "DfuFlashArgs",
      std::move(own)
          .arg(dfu_firmware_file())
          .arg(target_pos())
          .arg(u64_opt("wait", "10").help("Seconds to wait for the Ondrel DFU Peripheral after an explicit enter-dfu"))
          .arg(Arg::flag("test").help("Mark the uploaded image for one-boot test after upload"))
          .arg(Arg::flag("confirm").help("Confirm the uploaded image (disable rollback)"))
          .arg(Arg::flag("reset").help("Reset the device after upload")));
}

std::expected<DfuFlashArgs, ReadError> read_dfu_flash(const ArgMatches& flash) {
  Reader r{flash};
  return finish_with(r, DfuFlashArgs{.file = r.get<std::string>("file"),
                                     .target = r.get<OptText>("target"),
                                     .wait = r.get<std::uint64_t>("wait"),
                                     .test = r.get<bool>("test"),
                                     .confirm = r.get<bool>("confirm"),
                                     .reset = r.get<bool>("reset")});
}

}  // namespace zv::cli::commands::ble
