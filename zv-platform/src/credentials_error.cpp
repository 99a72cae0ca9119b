/*
 * Words credential errors for display and supplies the SHA-256 hex digest that a store uses unless
 * it overrides it.
 */
#include <zv/platform/credentials.hpp>

#include <cstdint>
#include <span>

#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>

namespace zv::platform::credentials {

std::string CredentialError::message() const {
  std::string base;
  switch (kind) {
    case Kind::no_entry:
      base = "no credential is stored for this entry";
      break;
    case Kind::unavailable:
      base = "the credential store cannot be reached";
      break;
    case Kind::failed:
      base = "the credential store reported an error";
      break;
    case Kind::locked:
      // Here the detail is the keyring's name, so it goes inside the sentence, not after a colon.
      return detail.empty() ? "the keyring is locked" : "the keyring \"" + detail + "\" is locked";
  }
  // For example: "the credential store cannot be reached: no D-Bus session bus".
  if (!detail.empty()) base += ": " + detail;
  return base;
}

std::string CredentialStore::sha256_hex(std::string_view secret) const {
  return zv::core::hex::encode(
      zv::core::sha256(std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size())));
}

}  // namespace zv::platform::credentials
