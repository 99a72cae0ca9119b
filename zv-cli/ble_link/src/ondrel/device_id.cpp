#include <zv/cli/ble_link/ondrel/device_id.hpp>

#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/ble/host_target.hpp>
#include <zv/core/hex.hpp>

namespace zv::cli::commands::ble::link {

std::expected<std::string, std::string> canonical_device_id(std::string_view text) {
  auto key = zv::ble::host_target::parse_key_hex(text);
  if (!key) return std::unexpected("invalid Device ID: " + std::string(text) + ": " + key.error());
  return core::hex::encode(*key);
}

std::optional<std::size_t> position_by_device_id(std::span<const AccountOndrelBinding> bindings,
                                                 std::string_view device_id) {
  for (std::size_t i = 0; i < bindings.size(); ++i)
    if (zv::ble::host_target::same_device_id(bindings[i].device_id, device_id)) return i;
  return std::nullopt;
}

}  // namespace zv::cli::commands::ble::link
