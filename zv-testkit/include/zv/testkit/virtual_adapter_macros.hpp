#pragma once
// The adapter's macro store as a chunk server for the macro requests (INFO 0x0B, answered by
// 0x91) of each protocol::ondrel_macro::MacroSubCommand: info, read chunk, write
// begin/chunk/commit and reset, with its own `max_chunk` for reads. A write is staged and replaces the store only when
// the commit finds a valid OMAC blob with the announced CRC-32. Usable by any front end that
// carries macro requests.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <zv/core/bytes.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace zv::testkit {

class VirtualMacroServer {
 public:
  explicit VirtualMacroServer(std::uint8_t max_chunk = 64);

  struct Answer {
    std::uint8_t status = 0;
    core::Bytes payload;
  };
  Answer handle(std::uint8_t sub, const core::Bytes& params);

  protocol::ondrel_macro::OndrelMacroV1Config config() const;
  void set_config(protocol::ondrel_macro::OndrelMacroV1Config config);
  // The configuration of a macro JSON file (bare or under "ondrel_macro"); false when unreadable.
  bool load_file(const std::string& path);
  int commits() const;
  // Commits are refused with this status while it is not 0 (firmware without a target).
  std::uint8_t refuse_commit = 0;
  // The next n info requests are answered with status 0x05, as by an adapter busy elsewhere.
  void fail_info(int n);

 private:
  mutable std::mutex m_;
  std::uint8_t max_chunk_;
  core::Bytes blob_;
  std::optional<core::Bytes> staged_;
  std::uint32_t staged_crc_ = 0;
  int commits_ = 0;
  int fail_info_ = 0;
};

}  // namespace zv::testkit
