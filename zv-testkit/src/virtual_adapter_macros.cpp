/*
 * Holds one macro blob and serves it through chunked reads and a staged write. A write must run
 * begin, chunks, commit: begin allocates a zeroed buffer, chunks fill it, and commit moves it into
 * place only if it parses and its checksum equals the one announced at begin. Until then reads see
 * the old blob. One mutex covers each request.
 */
#include <zv/testkit/virtual_adapter_macros.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/protocol/chunked_transfer.hpp>

namespace zv::testkit {
namespace {

namespace om = zv::protocol::ondrel_macro;


core::Bytes blob_of(om::OndrelMacroV1Config c) {
  c.finalize();
  const auto bytes = c.to_bytes();
  return core::Bytes(bytes.begin(), bytes.end());
}

}  // namespace

VirtualMacroServer::VirtualMacroServer(std::uint8_t max_chunk)
    : max_chunk_(max_chunk), blob_(blob_of(om::OndrelMacroV1Config::new_empty())) {}

VirtualMacroServer::Answer VirtualMacroServer::handle(std::uint8_t sub, const core::Bytes& p) {
  using S = om::MacroSubCommand;
  std::lock_guard lk(m_);
  switch (static_cast<S>(sub)) {
    case S::MACRO_INFO: {  // the blob's header fields, then max_chunk
      if (fail_info_ > 0) {
        --fail_info_;
        return {0x05, {}};
      }
      return {0, om::OndrelMacroInfo::of_blob(blob_, max_chunk_).to_bytes()};
    }
    case S::READ_MACRO_CHUNK: {
      if (p.size() < 3) return {0x01, {}};
      const std::size_t off = core::ByteReader(p).u16_le();
      const std::size_t len = p[2];
      if (len == 0 || len > max_chunk_ || off + len > blob_.size()) return {0x02, {}};
      // Echoes offset and length ahead of the data: within the limits, 10 00 20 reads 32 bytes
      // from offset 16 and returns 35.
      core::Bytes out(p.begin(), p.begin() + 3);
      out.insert(out.end(), blob_.begin() + static_cast<std::ptrdiff_t>(off),
                 blob_.begin() + static_cast<std::ptrdiff_t>(off + len));
      return {0, out};
    }
    case S::WRITE_MACRO_BEGIN: {
      const auto begin = om::OndrelMacroWriteBegin::parse(p);
      if (!begin) return {0x01, {}};
      if (begin->total_len < om::macro_fixed_size || begin->total_len > om::macro_max_size) return {0x01, {}};
      // Discards any transfer in progress, whereas a begin rejected above leaves it alone.
      staged_ = core::Bytes(begin->total_len, 0);
      staged_crc_ = begin->crc32;
      return {0, {}};
    }
    case S::WRITE_MACRO_CHUNK: {
      if (!staged_ || p.size() < 3) return {0x01, {}};
      const std::size_t off = core::ByteReader(p).u16_le();
      // There is no length byte here: whatever follows the offset is data. Gaps between chunks are
      // not tracked and simply stay zero.
      const std::size_t len = p.size() - 2;
      if (len > protocol::chunked_transfer::chunk_limit || off + len > staged_->size()) return {0x02, {}};
      std::copy(p.begin() + 2, p.end(), staged_->begin() + static_cast<std::ptrdiff_t>(off));
      return {0, {}};
    }
    case S::WRITE_MACRO_COMMIT: {
      if (!staged_) return {0x01, {}};
      if (refuse_commit != 0) {
        staged_.reset();
        return {refuse_commit, {}};
      }
      auto c = om::OndrelMacroV1Config::parse(*staged_);
      const bool ok = c && c->crc32 == staged_crc_;
      if (ok) {
        blob_ = std::move(*staged_);
        ++commits_;
      }
      // Dropped on failure too, so a retry has to start again from begin.
      staged_.reset();
      return {static_cast<std::uint8_t>(ok ? 0 : 0x03), {}};
    }
    case S::RESET_MACRO:
      blob_ = blob_of(om::OndrelMacroV1Config::new_empty());
      return {0, {}};
  }
  return {0x01, {}};
}

om::OndrelMacroV1Config VirtualMacroServer::config() const {
  std::lock_guard lk(m_);
  // Dereferenced directly because blob_ is only ever replaced by blob_of output or by bytes that
  // parsed at commit.
  return *om::OndrelMacroV1Config::parse(blob_);
}

void VirtualMacroServer::set_config(om::OndrelMacroV1Config config) {
  auto blob = blob_of(std::move(config));
  std::lock_guard lk(m_);
  blob_ = std::move(blob);
}

void VirtualMacroServer::fail_info(int n) {
  std::lock_guard lk(m_);
  fail_info_ = n;
}

bool VirtualMacroServer::load_file(const std::string& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = nlohmann::json::parse(text, nullptr, false);
  // Buffer iterators do not touch the stream state, so !in means the file did not open. Parsing
  // with exceptions off reports bad JSON as discarded. The current blob stays on each failure.
  if (!in || doc.is_discarded()) return false;
  auto config = om::OndrelMacroV1Config::from_document(doc);
  if (!config) return false;
  set_config(std::move(*config));
  return true;
}

int VirtualMacroServer::commits() const {
  std::lock_guard lk(m_);
  return commits_;
}

}  // namespace zv::testkit
