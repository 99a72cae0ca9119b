#include <zv/testkit/virtual_adapter_tables.hpp>

#include <span>
#include <utility>

#include <zv/core/bytes.hpp>

namespace zv::testkit {
namespace {

namespace jc2 = zv::protocol::jc2;
using Sub = jc2::Jc2SubCommand;

constexpr std::uint8_t status_refused = 0x01;
constexpr std::uint8_t status_bad_chunk = 0x02;
constexpr std::uint8_t status_bad_blob = 0x03;

}  // namespace

VirtualMappingV7Server::VirtualMappingV7Server(std::uint8_t max_chunk, std::uint8_t write_limit)
    : max_chunk_(max_chunk), write_limit_(write_limit == 0 ? max_chunk : write_limit) {
  auto t = jc2::Jc2MappingV7Config::default_template();
  t.finalize();
  blob_ = t.to_bytes();
}

bool VirtualMappingV7Server::serves(std::uint8_t sub) {
  return sub >= std::to_underlying(Sub::MAPPING_V7_INFO) && sub <= std::to_underlying(Sub::RESET_MAPPING_V7);
}

VirtualMappingV7Server::Answer VirtualMappingV7Server::handle(std::uint8_t sub, const core::Bytes& p) {
  std::lock_guard lk(m_);
  switch (static_cast<Sub>(sub)) {
    case Sub::MAPPING_V7_INFO: {
      auto t = jc2::Jc2MappingV7Config::decode(blob_);
      const jc2::Jc2MappingV7Info info{.magic = jc2::mapping_v7_magic,
                                       .version = blob_[4],
                                       .flags = blob_[5],
                                       .total_len = static_cast<std::uint16_t>(blob_.size()),
                                       .entry_count = static_cast<std::uint16_t>(t ? t->entry_count : 0),
                                       .generation = generation_,
                                       .max_chunk = max_chunk_,
                                       .max_entries = static_cast<std::uint8_t>(jc2::mapping_v7_max_entries)};
      return {0, info.to_bytes()};
    }
    case Sub::READ_MAPPING_V7_CHUNK: {
      if (p.size() < 3) return {status_refused, {}};
      const std::size_t off = core::ByteReader(p).u16_le();
      const std::size_t len = p[2];
      if (len == 0 || len > max_chunk_ || off + len > blob_.size()) return {status_bad_chunk, {}};
      core::Bytes out(p.begin(), p.begin() + 3);
      out.insert(out.end(), blob_.begin() + static_cast<std::ptrdiff_t>(off),
                 blob_.begin() + static_cast<std::ptrdiff_t>(off + len));
      return {0, out};
    }
    case Sub::WRITE_MAPPING_V7_BEGIN: {
      if (p.size() < 4) return {status_refused, {}};
      const std::size_t total = core::ByteReader(p).u16_le();
      if (total < jc2::mapping_v7_header_size || total > jc2::mapping_v7_max_len) return {status_refused, {}};
      staged_ = core::Bytes(total, 0);
      staged_crc_ = core::ByteReader(std::span(p).subspan(2)).u16_le();
      return {0, {}};
    }
    case Sub::WRITE_MAPPING_V7_CHUNK: {
      if (!staged_ || p.size() < 3) return {status_refused, {}};
      const std::size_t off = core::ByteReader(p).u16_le();
      const std::size_t len = p.size() - 2;
      largest_chunk_ = std::max(largest_chunk_, len);
      if (len > write_limit_ || off + len > staged_->size()) return {status_bad_chunk, {}};
      std::copy(p.begin() + 2, p.end(), staged_->begin() + static_cast<std::ptrdiff_t>(off));
      return {0, core::Bytes(p.begin(), p.begin() + 2)};
    }
    case Sub::WRITE_MAPPING_V7_COMMIT: {
      if (!staged_) return {status_refused, {}};
      auto t = jc2::Jc2MappingV7Config::decode(*staged_);
      const bool ok = t && t->crc16 == staged_crc_;
      if (ok) {
        blob_ = std::move(*staged_);
        ++generation_;
        ++commits_;
      }
      staged_.reset();
      return {ok ? std::uint8_t{0} : status_bad_blob, {}};
    }
    case Sub::RESET_MAPPING_V7: {
      auto t = jc2::Jc2MappingV7Config::default_template();
      t.finalize();
      blob_ = t.to_bytes();
      ++generation_;
      return {0, p};
    }
    default:
      return {status_refused, {}};
  }
}

protocol::jc2::Jc2MappingV7Config VirtualMappingV7Server::table() const {
  std::lock_guard lk(m_);
  return *jc2::Jc2MappingV7Config::decode(blob_);
}

void VirtualMappingV7Server::set_table(protocol::jc2::Jc2MappingV7Config table) {
  table.finalize();
  std::lock_guard lk(m_);
  blob_ = table.to_bytes();
}

int VirtualMappingV7Server::commits() const {
  std::lock_guard lk(m_);
  return commits_;
}

std::size_t VirtualMappingV7Server::largest_write_chunk() const {
  std::lock_guard lk(m_);
  return largest_chunk_;
}

}  // namespace zv::testkit
