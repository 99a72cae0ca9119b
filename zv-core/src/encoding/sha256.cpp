#include <zv/core/sha256.hpp>

#include <openssl/evp.h>

#include <zv/core/fatal.hpp>

namespace zv::core {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  Impl() : ctx{EVP_MD_CTX_new()} {
    if (ctx == nullptr) fatal("SHA-256: cannot allocate a digest context");
    start();
  }
  ~Impl() { EVP_MD_CTX_free(ctx); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  void start() {
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) fatal("SHA-256: digest init failed");
  }
};

Sha256::Sha256() : impl_{std::make_unique<Impl>()} {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  if (!data.empty() && EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) {
    fatal("SHA-256: digest update failed");
  }
  return *this;
}

Sha256Digest Sha256::finish() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) != 1 || len != out.size()) {
    fatal("SHA-256: digest final failed");
  }
  impl_->start();
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    fatal("SHA-256: digest failed");
  }
  return out;
}

}  // namespace zv::core
