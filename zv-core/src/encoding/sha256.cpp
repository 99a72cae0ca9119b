/*
 * Computes SHA-256 with OpenSSL's EVP functions, reached through a table of pointers that is bound
 * at run time. The one-shot sha256() and the streaming Sha256 both call through that table. A
 * Sha256 owns one digest context, ready from construction, fed by update() and restarted by
 * finish(), so one object can hash message after message. A failure ends in fatal() rather than in
 * an error result.
 */
#include <zv/core/sha256.hpp>

#include <openssl/evp.h>

#include <zv/core/fatal.hpp>
#include <zv/core/shared_library.hpp>

namespace zv::core {

namespace {

// OpenSSL's crypto library is opened by the first digest: most commands never hash.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&::EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&::EVP_DigestInit_ex) digest_init_ex = nullptr;
  decltype(&::EVP_DigestUpdate) digest_update = nullptr;
  decltype(&::EVP_DigestFinal_ex) digest_final_ex = nullptr;
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;

  void bind(SymbolBinder& b) {
    b(md_ctx_new, "EVP_MD_CTX_new");
    b(md_ctx_free, "EVP_MD_CTX_free");
    b(digest_init_ex, "EVP_DigestInit_ex");
    b(digest_update, "EVP_DigestUpdate");
    b(digest_final_ex, "EVP_DigestFinal_ex");
    b(digest, "EVP_Digest");
    b(sha256, "EVP_sha256");
  }
};

// The digest has no error to give: OpenSSL is a dependency of the system's own HTTP and TLS
// stack, and a machine without it cannot run the program.
const Crypto& crypto() {
  static const LazyLibrary<Crypto> lib{"libcrypto", {"libcrypto.so.3"}};
  auto table = lib.get();
  if (!table) fatal("SHA-256: " + table.error());
  return **table;
}

}  // namespace

struct Sha256::Impl {
  // Must stay declared before ctx: members initialise in declaration order, and ctx is made by a
  // call through lib.
  const Crypto& lib = crypto();
  EVP_MD_CTX* ctx = nullptr;
  Impl() : ctx{lib.md_ctx_new()} {
    if (ctx == nullptr) fatal("SHA-256: cannot allocate a digest context");
    start();
  }
  ~Impl() { lib.md_ctx_free(ctx); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  void start() {
    if (lib.digest_init_ex(ctx, lib.sha256(), nullptr) != 1) fatal("SHA-256: digest init failed");
  }
};

Sha256::Sha256() : impl_{std::make_unique<Impl>()} {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  // A moved-from object has a null impl_, so using it again starts a new digest.
  if (!impl_) impl_ = std::make_unique<Impl>();
  // An empty span may hold a null pointer and adds nothing to the digest.
  if (!data.empty() && impl_->lib.digest_update(impl_->ctx, data.data(), data.size()) != 1) {
    fatal("SHA-256: digest update failed");
  }
  return *this;
}

Sha256Digest Sha256::finish() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Sha256Digest out{};
  unsigned int len = 0;
  if (impl_->lib.digest_final_ex(impl_->ctx, out.data(), &len) != 1 || len != out.size()) {
    fatal("SHA-256: digest final failed");
  }
  // A finalised context takes no more data until it is initialised again.
  impl_->start();
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest out{};
  unsigned int len = 0;
  const Crypto& lib = crypto();
  if (lib.digest(data.data(), data.size(), out.data(), &len, lib.sha256(), nullptr) != 1 ||
      len != out.size()) {
    fatal("SHA-256: digest failed");
  }
  return out;
}

}  // namespace zv::core
