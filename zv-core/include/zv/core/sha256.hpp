#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace zv::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the whole input in one call.
Sha256Digest sha256(std::span<const std::uint8_t> data);

// Incremental SHA-256: update() any number of times, then finish() once.
// After finish() the object starts over as if newly made.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::span<const std::uint8_t> data);
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::core
