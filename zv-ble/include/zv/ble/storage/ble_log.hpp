#pragma once
// ble.log: the link layer's append-only JSON-lines trace. It never reports a failure.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <zv/core/bytes.hpp>
#include <zv/core/time.hpp>

namespace zv::ble::storage::ble_log {

enum class BleLogLevel : std::uint8_t { Debug, Info, Warn, Error };
enum class BleLogCategory : std::uint8_t {
  Connection,
  SessionKey,
  Binding,
  Scan,
  Advertising,
  Discovery,
  State,
  Role,
  Info,
  Hid,
  Dfu,
};
enum class BleLogDirection : std::uint8_t { Tx, Rx };

struct BleLogFrame {
  BleLogDirection direction = BleLogDirection::Tx;
  std::string hex;
};

inline constexpr std::uintmax_t rotate_at_bytes = 10 * 1024 * 1024;

void log_event(BleLogCategory category, std::string_view summary);
void log_rx_frame(BleLogCategory category, std::span<const std::uint8_t> bytes, std::string_view summary);
void log_tx_frame(BleLogCategory category, std::span<const std::uint8_t> bytes, std::string_view summary);
void log_reboot_ack(BleLogCategory category, BleLogLevel level, std::string_view summary);
// A received frame whose line is written later, stamped with the time it came: a caller on a
// latency-bound path keeps the file's work (and the line's formatting) out of it this way, and
// writes its frames before any later line so that their order stays.
struct HeldRxFrame {
  core::UtcTime at;
  core::Bytes bytes;
};
HeldRxFrame hold_rx_frame(std::span<const std::uint8_t> bytes);
// Lines gathered to go out in one write, in the order added: a firmware upload logs each
// request with the replies before it, and a write per line (with the look at the log's path
// before each) cost the upload more than the lines' own work. Nothing is gathered when the log is
// off or below Info. The whole batch goes into one file, rotated before it when it is full.
class LogBatch {
 public:
  void held_rx_frame(BleLogCategory category, const HeldRxFrame& frame, std::string_view summary);
  void tx_frame(BleLogCategory category, std::span<const std::uint8_t> bytes, std::string_view summary);
  // Appends what was gathered and empties the batch.
  void write();

 private:
  std::string lines_;
};
// `meta` is JSON text written as it stands.
void write_entry(BleLogCategory category, BleLogLevel level, std::string_view summary,
                 std::optional<std::string> detail, std::optional<BleLogFrame> frame, std::optional<std::string> meta);
std::filesystem::path log_settings();
void settings_from_env();

// The hex text logged for a frame: INFO frames that carry a session key keep their header and
// have the key bytes replaced by "**", so the log never holds a key.
std::string masked_frame_hex(BleLogCategory category, std::span<const std::uint8_t> bytes);

// One entry's line (with its line feed) as written, at a given time.
std::string format_entry(std::string_view ts, BleLogLevel level, BleLogCategory category, std::string_view summary,
                         const std::optional<std::string>& detail, const std::optional<BleLogFrame>& frame,
                         const std::optional<std::string>& meta);
// Appends `line` (one or more whole lines) to `path` in one write, rotating first when the file
// holds rotate_at_bytes or more.
// The folder is created 0700 and the file 0600.
void append_line(const std::filesystem::path& path, std::string_view line);

}  // namespace zv::ble::storage::ble_log
