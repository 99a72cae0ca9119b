#pragma once
// Whether a failure is the loss of the link to the remote device, the one thing about a failure
// that callers branch on: a link that is gone (or was not up when the request came) ends what
// was under way, where any other failure refuses the one request. The stack says it first; every
// layer above carries this tag as it came (the link layer's error, the adapter client's, the
// command layer's) instead of saying it again its own way, and words the failure as it likes.

#include <cstdint>

namespace zv::platform::ble {

enum class LinkFault : std::uint8_t {
  Other,
  LinkLost,
};

}  // namespace zv::platform::ble
