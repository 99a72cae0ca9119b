// SMP frames and reply bodies from the adapter; requests built from the input split back
// into the header they were built with.
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/core/fatal.hpp>
#include <zv/protocol/smp.hpp>

namespace smp = zv::protocol::smp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in{data, size};
  if (auto f = smp::parse_frame(in)) {
    (void)smp::parse_image_state_response(f->body);
    (void)smp::parse_upload_response(f->body);
  }
  (void)smp::parse_image_state_response(in);
  (void)smp::parse_upload_response(in);
  const std::uint8_t seq = size ? data[0] : 0;
  auto req = smp::build_image_upload(0, size, in, size, std::nullopt, seq);
  if (!req) return 0;
  auto back = smp::parse_frame(*req);
  if (!back || back->seq != seq || back->id != 1 || back->group != 1 || back->len != back->body.size())
    zv::core::fatal("smp: request does not split back");
  return 0;
}
