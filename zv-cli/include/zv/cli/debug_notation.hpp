#pragma once
// The one-line debug notation of the adapter records and errors, where users see it: the
// variant names of small enumerations, and the mapping records when their JSON text cannot be
// produced.

#include <cstdint>
#include <string>

#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>
#include <zv/protocol/ondrel_usb.hpp>

namespace zv::protocol::jc2 {
void debug_write(std::string& out, const Jc2MappingV7Entry& e);
void debug_write(std::string& out, const Jc2MappingV7Config& c);
void debug_write(std::string& out, const Jc2MappingConfig& c);
void debug_write(std::string& out, const Jc2ProtocolError& e);
}  // namespace zv::protocol::jc2

namespace zv::protocol::ondrel_usb {
enum class AdapterDeviceType : std::uint8_t;
// The variant name: "None", "Kbm", "NsPro", "Xbox360".
void debug_write(std::string& out, AdapterDeviceType t);
}  // namespace zv::protocol::ondrel_usb

namespace zv::ble {
struct BleError;
// The variant with its value; the variant that wraps the BLE stack's own error is `Central`.
void debug_write(std::string& out, const BleError& e);
}  // namespace zv::ble

namespace zv::ble::ble::ondrel {
enum class HandshakeProtocol : std::uint8_t;
// "V07" or "Legacy".
void debug_write(std::string& out, HandshakeProtocol p);
}  // namespace zv::ble::ble::ondrel

namespace zv::api::client {
struct ApiError;
void debug_write(std::string& out, const ApiError& e);
}  // namespace zv::api::client

namespace zv::gamepad {
struct GamepadError;
void debug_write(std::string& out, const GamepadError& e);
}  // namespace zv::gamepad

namespace zv::cli::output {

// The pretty JSON text of a mapping record, or its debug notation when no JSON text comes.
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingConfig& c);
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingV7Config& c);

}  // namespace zv::cli::output
