#include <zv/ble/constants.hpp>

#include <string_view>

#include <zv/core/fatal.hpp>

namespace zv::ble::constants {
namespace {
core::Uuid fixed(std::string_view text) {
  auto u = core::Uuid::parse(text);
  if (!u) core::fatal("fixed uuid must parse");
  return *u;
}
}  // namespace

core::Uuid peripheral_service_uuid() { return fixed("ac7fa82c-acc0-4dc1-ac09-4075b336b640"); }
core::Uuid info_rx_char_uuid() { return fixed("e2a9f3c1-4d7b-4e8a-9f6c-2b3d5e7a8c9d"); }
core::Uuid info_tx_char_uuid() { return fixed("e2a9f3c2-4d7b-4e8a-9f6c-2b3d5e7a8c9d"); }
core::Uuid kbm_report_char_uuid() { return fixed("5dda8fc4-d5d6-4e10-8a39-7928251965ac"); }
core::Uuid nspro_report_char_uuid() { return fixed("15bd693d-f8e2-4371-9fdd-25e59fd557a5"); }
core::Uuid xbox_report_char_uuid() { return fixed("a7b8c9d0-e1f2-4a5b-8c7d-3e4f5a6b7c8d"); }
core::Uuid handshake_service_uuid() { return fixed("6793cec8-717a-4cd5-b2ca-b50486b2712d"); }
core::Uuid device_id_char_uuid() { return fixed("d45d37c2-9273-4193-8375-a3d7ce9d86b3"); }
core::Uuid firmware_version_char_uuid() { return fixed("81cb245f-250e-4eea-bb15-6994f1b798af"); }
core::Uuid session_key_char_uuid() { return fixed("d4877da0-a10a-442c-86bf-ee11953e3b65"); }
core::Uuid smp_service_uuid() { return fixed("8d53dc1d-1db7-4cd3-868b-8a527460aa84"); }
core::Uuid smp_char_uuid() { return fixed("da2e7828-fbce-4e01-ae9e-261174997c48"); }

}  // namespace zv::ble::constants
