#pragma once
// The firmware a DFU session is for, as the adapter is told it: read offline from an MCUboot
// image or a package holding one.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zv::device_ondrel::firmware_identity {

struct FirmwareIdentity {
  std::string target_version;             // major.minor.revision+build
  std::array<std::uint8_t, 4> version_bytes{};
  std::array<std::uint8_t, 16> target_hash{};
  bool operator==(const FirmwareIdentity&) const = default;
};

// "1.2.3+4" -> 01 02 03 04. "+" and "-" separate pieces like "."; a piece counts by its leading
// digits and is skipped without any; three pieces get a zero fourth, fewer are refused.
std::expected<std::array<std::uint8_t, 4>, std::string> firmware_version_wire_bytes(std::string_view text);

// From image bytes: the header's version, and the SHA-256 TLV (else the digest of the bytes).
std::expected<FirmwareIdentity, std::string> firmware_identity_of_image(std::span<const std::uint8_t> image);
// From a file: a .zip (any case) is a package and yields its image.
std::expected<FirmwareIdentity, std::string> read_firmware_identity(const std::string& path);

}  // namespace zv::device_ondrel::firmware_identity
