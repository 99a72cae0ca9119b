#pragma once
// Every Bluetooth LE identifier of the adapter and of the host's own service.

#include <zv/core/uuid.hpp>

namespace zv::ble::constants {

// The host's own GATT service, published but never advertised.
core::Uuid peripheral_service_uuid();
core::Uuid info_rx_char_uuid();
core::Uuid info_tx_char_uuid();
core::Uuid kbm_report_char_uuid();
core::Uuid nspro_report_char_uuid();
core::Uuid xbox_report_char_uuid();

// The adapter's services.
core::Uuid handshake_service_uuid();
core::Uuid device_id_char_uuid();
core::Uuid firmware_version_char_uuid();
core::Uuid session_key_char_uuid();
core::Uuid smp_service_uuid();
core::Uuid smp_char_uuid();

}  // namespace zv::ble::constants
