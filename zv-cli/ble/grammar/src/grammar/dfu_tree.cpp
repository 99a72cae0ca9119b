#include <zv/cli/ble/grammar/dfu_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

#include "read_level.hpp"

namespace zv::cli::commands::ble {

using namespace zv::cli::grammar_kit;

namespace {

std::optional<BleDfuCommand> read_dfu(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "image-info") return DfuImageInfo{r.get<std::string>("file")};
  if (n == "state") return DfuState{r.get<OptText>("target")};
  if (n == "echo") return DfuEcho{.target = r.get<OptText>("target"), .message = r.get<std::string>("message")};
  if (n == "erase") return DfuErase{r.get<OptText>("target")};
  if (n == "confirm") return DfuConfirm{r.get<OptText>("target")};
  if (n == "reset") return DfuReset{r.get<OptText>("target")};
  if (n == "flash")
    return DfuFlashArgs{.file = r.get<std::string>("file"),
                        .target = r.get<OptText>("target"),
                        .wait = r.get<std::uint64_t>("wait"),
                        .test = r.get<bool>("test"),
                        .confirm = r.get<bool>("confirm"),
                        .reset = r.get<bool>("reset")};
  return std::nullopt;
}

}  // namespace

Command add_ble_dfu_subcommands(Command dfu) {
  return std::move(dfu)
      .subcommand(sub("image-info", "Parse a firmware file locally and print version / hash")
                      .arg(Arg::positional("file").required(true)))
      .subcommand(sub("state", "Query the current image slot state").arg(target_pos()))
      .subcommand(sub("echo", "SMP echo (connectivity test)")
                      .arg(target_pos())
                      .arg(Arg::option("message").short_name('m').default_value("hello")))
      .subcommand(sub("erase", "Erase the secondary image slot").arg(target_pos()))
      .subcommand(sub("confirm", "Confirm the currently running image (prevents rollback)").arg(target_pos()))
      .subcommand(sub("reset", "Reboot the device").arg(target_pos()))
      .subcommand(
          grouped("DfuFlashArgs",
                  sub("flash", "Upload a firmware file and optionally test/confirm/reset")
                      .arg(Arg::positional("file").required(true))
                      .arg(target_pos())
                      .arg(u64_opt("wait", "10")
                               .help("Seconds to wait for the Ondrel DFU Peripheral after an explicit enter-dfu"))
                      .arg(Arg::flag("test").help("Mark the uploaded image for one-boot test after upload"))
                      .arg(Arg::flag("confirm").help("Confirm the uploaded image (disable rollback)"))
                      .arg(Arg::flag("reset").help("Reset the device after upload"))));
}

std::expected<BleDfuCommand, ReadError> read_ble_dfu(const ArgMatches& m) {
  return read_sub<BleDfuCommand>(m, read_dfu);
}

}  // namespace zv::cli::commands::ble
