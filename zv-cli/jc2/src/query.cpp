/*
 * Turns the payload of a JC2 query answer into printed output or an error text, with one reader
 * for BLE and one for USB. Each `Shown` constant below joins the two readers of one query, BLE
 * first, with the format of its failure line. The readers are template instances, so the printer
 * is bound at compile time and a plain function pointer is enough. Each one parses before it
 * prints, so a refused payload reaches no printer.
 */
#include <zv/cli/jc2/query.hpp>

#include <fmt/format.h>

#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>

namespace zv::cli::commands::jc2 {
namespace pj = zv::protocol::jc2;

// A sub-command without a name becomes two lower-case hex digits, so 2 gives "0x02".
std::string request_name(std::uint8_t sub) {
  auto name = protocol::jc2::sub_command_name(sub);
  return name ? std::string(*name) : fmt::format("0x{:02x}", sub);
}

namespace {

std::string usb_words(pj::Jc2ProtocolError e) { return device_ondrel::operations::jc2_protocol_error(std::move(e)).message(); }

// `ble jc2` reads the status with a state above 7 kept; its only refusal is a short payload.
template <void (*Print)(bool, const pj::Jc2Status&)>
std::expected<void, std::string> ble_status(std::span<const std::uint8_t> payload, bool json) {
  auto status = pj::Jc2Status::parse(payload, pj::Jc2Status::UnknownState::keep);
  if (!status) return std::unexpected(fmt::format("QUERY_DETAIL payload too short: {} bytes", payload.size()));
  Print(json, *status);
  return {};
}

// Detail changes only what is printed; both USB queries parse the payload in the same way.
template <bool Detail>
std::expected<void, std::string> usb_status(std::span<const std::uint8_t> payload, bool json) {
  auto status = pj::Jc2Status::parse(payload);
  if (!status) return std::unexpected(usb_words(std::move(status.error())));
  printers::print_usb_jc2_status(json, *status, Detail);
  return {};
}

template <void (*Print)(bool, const pj::Jc2Families&), bool Usb>
std::expected<void, std::string> families(std::span<const std::uint8_t> payload, bool json) {
  auto record = pj::Jc2Families::parse(payload);
  // Over USB the codec's error is reworded as the device layer's message; over BLE its own text is
  // kept.
  if (!record) return std::unexpected(Usb ? usb_words(std::move(record.error())) : record.error().message());
  Print(json, *record);
  return {};
}

}  // namespace

const Shown status_shown{&ble_status<printers::print_ble_jc2_status>, &usb_status<false>, "JC2 status query failed: {}"};
const Shown detail_shown{&ble_status<printers::print_ble_jc2_detail>, &usb_status<true>, "JC2 detail query failed: {}"};
const Shown family_shown{&families<printers::print_ble_jc2_family, false>, &families<printers::print_usb_jc2_family, true>,
                         "JC2 family query failed: {}"};

}  // namespace zv::cli::commands::jc2
