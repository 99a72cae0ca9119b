#include <zv/device_ondrel/firmware_identity.hpp>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <zv/ble/dfu.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/number.hpp>

namespace zv::device_ondrel::firmware_identity {

std::expected<std::array<std::uint8_t, 4>, std::string> firmware_version_wire_bytes(std::string_view text) {
  std::string dotted(text);
  std::replace_if(dotted.begin(), dotted.end(), [](char c) { return c == '+' || c == '-'; }, '.');
  std::vector<std::uint8_t> out;
  std::string_view rest = dotted;
  while (out.size() < 4) {
    const auto dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    const auto digits = std::find_if(piece.begin(), piece.end(), [](char c) { return c < '0' || c > '9'; }) -
                        piece.begin();
    if (digits > 0) {
      auto value = core::parse_int<std::uint16_t>(piece.substr(0, static_cast<std::size_t>(digits)));
      if (!value) return std::unexpected(std::string(core::message(value.error())));
      if (*value > 255)
        return std::unexpected(fmt::format("Firmware version component {} exceeds the Ondrel wire format", *value));
      out.push_back(static_cast<std::uint8_t>(*value));
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (out.size() < 3) return std::unexpected(fmt::format("Cannot parse firmware version '{}'", text));
  return std::array<std::uint8_t, 4>{out[0], out[1], out[2], out.size() > 3 ? out[3] : std::uint8_t{0}};
}

std::expected<FirmwareIdentity, std::string> firmware_identity_of_image(std::span<const std::uint8_t> image) {
  auto header = zv::ble::dfu::parse_image_header(image);
  if (!header) return std::unexpected(header.error().message());
  auto wire = firmware_version_wire_bytes(header->version);
  if (!wire) return std::unexpected(wire.error());
  auto hash = core::hex::decode(header->embedded_hash.value_or(header->hash));
  if (!hash) return std::unexpected(core::hex::message(hash.error()));
  if (hash->size() < 16) return std::unexpected(std::string("Firmware hash is shorter than 16 bytes"));
  FirmwareIdentity id{.target_version = header->version, .version_bytes = *wire};
  std::copy_n(hash->begin(), id.target_hash.size(), id.target_hash.begin());
  return id;
}

std::expected<FirmwareIdentity, std::string> read_firmware_identity(const std::string& path) {
  auto image = zv::ble::dfu::load_image(path);
  if (!image) return std::unexpected(image.error().message());
  return firmware_identity_of_image(*image);
}

}  // namespace zv::device_ondrel::firmware_identity
