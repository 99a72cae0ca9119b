#include <zv/testkit/virtual_adapter_tables.hpp>

#include <span>

#include <zv/core/bytes.hpp>

namespace zv::testkit {
namespace {

namespace jc2 = zv::protocol::jc2;

constexpr std::uint8_t status_refused = 0x01;
constexpr std::uint8_t status_bad_chunk = 0x02;
constexpr std::uint8_t status_bad_blob = 0x03;

void put_u16(core::Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

VirtualMappingV7Server::VirtualMappingV7Server(std::uint8_t max_chunk, std::uint8_t write_limit)
    : max_chunk_(max_chunk), write_limit_(write_limit == 0 ? max_chunk : write_limit) {
  auto t = jc2::Jc2MappingV7Config::default_template();
  t.finalize();
  blob_ = t.to_bytes();
}

bool VirtualMappingV7Server::serves(std::uint8_t sub) { return sub >= 13 && sub <= 18; }

VirtualMappingV7Server::Answer VirtualMappingV7Server::handle(std::uint8_t sub, const core::Bytes& p) {
  std::lock_guard lk(m_);
  switch (sub) {
    case 13: {
      auto t = jc2::Jc2MappingV7Config::decode(blob_);
      core::Bytes info(blob_.begin(), blob_.begin() + 8);  // magic, version, flags, total_len
      put_u16(info, t ? t->entry_count : 0);
      put_u16(info, generation_);
      put_u16(info, 0);
      info.push_back(max_chunk_);
      info.push_back(96);
      return {0, info};
    }
    case 14: {
      if (p.size() < 3) return {status_refused, {}};
      const std::size_t off = core::ByteReader(p).u16_le();
      const std::size_t len = p[2];
      if (len == 0 || len > max_chunk_ || off + len > blob_.size()) return {status_bad_chunk, {}};
      core::Bytes out(p.begin(), p.begin() + 3);
      out.insert(out.end(), blob_.begin() + static_cast<std::ptrdiff_t>(off),
                 blob_.begin() + static_cast<std::ptrdiff_t>(off + len));
      return {0, out};
    }
    case 15: {
      if (p.size() < 4) return {status_refused, {}};
      const std::size_t total = core::ByteReader(p).u16_le();
      if (total < 32 || total > 1184) return {status_refused, {}};
      staged_ = core::Bytes(total, 0);
      staged_crc_ = core::ByteReader(std::span(p).subspan(2)).u16_le();
      return {0, {}};
    }
    case 16: {
      if (!staged_ || p.size() < 3) return {status_refused, {}};
      const std::size_t off = core::ByteReader(p).u16_le();
      const std::size_t len = p.size() - 2;
      largest_chunk_ = std::max(largest_chunk_, len);
      if (len > write_limit_ || off + len > staged_->size()) return {status_bad_chunk, {}};
      std::copy(p.begin() + 2, p.end(), staged_->begin() + static_cast<std::ptrdiff_t>(off));
      return {0, core::Bytes(p.begin(), p.begin() + 2)};
    }
    case 17: {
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
    case 18: {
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
