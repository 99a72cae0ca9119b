#include <zv/platform/credentials.hpp>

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
      return detail.empty() ? "the keyring is locked" : "the keyring \"" + detail + "\" is locked";
  }
  if (!detail.empty()) base += ": " + detail;
  return base;
}

}  // namespace zv::platform::credentials
