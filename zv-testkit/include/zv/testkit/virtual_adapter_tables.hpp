#pragma once
// The adapter's v7 Joy-Con 2 mapping table as a chunk server: MAPPING_V7_INFO (13),
// READ_MAPPING_V7_CHUNK (14), WRITE_MAPPING_V7_BEGIN/CHUNK/COMMIT (15/16/17) and
// RESET_MAPPING_V7 (18), with its own `max_chunk`. A write is staged and replaces the table only
// when the commit finds a valid blob (length, entries, CRC-16). Usable by any front end that
// carries JC2 requests (the BLE host link, a USB double).

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::testkit {

class VirtualMappingV7Server {
 public:
  // `max_chunk` is what the info record offers readers; a write chunk may carry up to
  // `write_limit` bytes (0: max_chunk too).
  explicit VirtualMappingV7Server(std::uint8_t max_chunk = 48, std::uint8_t write_limit = 0);

  // True for the sub-commands this server answers.
  static bool serves(std::uint8_t sub);
  struct Answer {
    std::uint8_t status = 0;
    core::Bytes payload;
  };
  // The ACK's status and payload for one request's parameters.
  Answer handle(std::uint8_t sub, const core::Bytes& params);

  protocol::jc2::Jc2MappingV7Config table() const;
  void set_table(protocol::jc2::Jc2MappingV7Config table);
  std::uint8_t max_chunk() const { return max_chunk_; }
  // What it went through: commits accepted, and the largest chunk a writer sent.
  int commits() const;
  std::size_t largest_write_chunk() const;

 private:
  mutable std::mutex m_;
  std::uint8_t max_chunk_;
  std::uint8_t write_limit_;
  core::Bytes blob_;
  std::optional<core::Bytes> staged_;
  std::uint16_t staged_crc_ = 0;
  std::uint16_t generation_ = 1;
  int commits_ = 0;
  std::size_t largest_chunk_ = 0;
};

}  // namespace zv::testkit
