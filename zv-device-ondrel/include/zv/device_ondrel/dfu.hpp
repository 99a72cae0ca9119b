#pragma once
// Firmware update over USB: the package reader and the SMP image-management operations carried
// over the vendor channel by usb_control::smp_transact.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/dfu.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/smp.hpp>

namespace zv::device_ondrel::dfu {

// The whole content of the package's first entry, in directory order, whose name ends in
// ".bin" (case counts). Errors (Dfu): "open zip: …", "invalid zip: …", "zip entry: …",
// "read bin: …", "no .bin file in DFU zip".
DeviceResult<std::vector<std::uint8_t>> extract_firmware_from_zip(const std::filesystem::path& path);
// The hash an image slot reports: the SHA-256 of the MCUboot TLV area, else the digest of the
// whole image.
std::array<std::uint8_t, 32> image_hash(std::span<const std::uint8_t> image);
// Refuses, with the DFU error "Invalid image (…)", an image that bears the MCUboot magic but is
// not laid out as its header says (ble::dfu::read_image_tlvs): one cut short would otherwise be
// named by the digest of its bytes and uploaded. Bytes without the magic are not judged here.
DeviceResult<void> check_image_layout(std::span<const std::uint8_t> image);

// The error of an image list that names no active image.
inline constexpr std::string_view no_active_image_text = "the adapter's image list names no active image";

inline constexpr std::size_t min_chunk = 64;
inline constexpr std::size_t max_chunk = 4096;

// Called after each upload reply with the offset reached (never past the total).
using Progress = std::function<void(std::uint64_t offset, std::uint64_t total)>;
// "\r  Progress: 49.8% (131072/263168)" on stderr.
void print_progress(std::uint64_t offset, std::uint64_t total);

class UsbDfuClient {
 public:
  // `chunk_size` clamped to 64..4096.
  UsbDfuClient(usb_control::UsbControlClient& client, std::size_t chunk_size);
  std::size_t chunk_size() const { return chunk_; }

  // The image slots the adapter reports, in its order. A list without the active image (the one
  // the adapter runs) is a Dfu error (no_active_image_text).
  asio::awaitable<DeviceResult<std::vector<protocol::smp::SmpImageSlot>>> list_images();
  // Uploads `image` from offset 0. Refuses an empty image and one whose SHA-256 TLV does not
  // match it, before sending anything. Follows the offsets the adapter answers with
  // (zv::protocol::smp::UploadOffsets: a chunk asked again is sent again, an upload sent back
  // goes on from there). Every answer that is no clean acceptance ends it with an error, after an
  // erase of the secondary slot (the data went out), and the error says whether the slot was
  // erased (ble::dfu::unverified_slot_text): a refusal, a reply that does not read, a "match"
  // that is not true, one without an integer offset, an offset before the start or past the end,
  // and an adapter that never lets the upload move.
  // A stop of the command (Ctrl+C, a signal) ends it at once, as Cancelled: nothing more goes to
  // the adapter, no erase either, and slot_may_hold_unverified() tells what it may have left.
  asio::awaitable<DeviceResult<void>> upload(std::span<const std::uint8_t> image, const Progress& progress);
  // Whether the secondary slot may hold data of the last upload that nothing verified: data went
  // out, and neither an answer accepting the whole image nor an erase answered as done came.
  bool slot_may_hold_unverified() const { return unverified_; }
  // Why the upload sent the erase that went out last when the stop came before its answer (the
  // slot may or may not have been erased), else nothing.
  const std::optional<std::string>& erase_unanswered() const { return erase_unanswered_; }
  // What the test mark, the confirmation and the reset may have left the adapter holding
  // (ble::dfu::MarkLeft): a mark it took, or that went out without a clean answer, until a reset
  // it answered.
  ble::dfu::MarkLeft mark_left() const { return mark_left_; }
  // Erases the secondary slot.
  asio::awaitable<DeviceResult<void>> erase();
  asio::awaitable<DeviceResult<void>> mark_test(std::span<const std::uint8_t, 32> hash);
  asio::awaitable<DeviceResult<void>> confirm();
  // The reset request and its reply (rc checked). A refusal, or a reply that does not read, is a
  // Dfu error; the reply not coming is a Timeout.
  asio::awaitable<DeviceResult<void>> reset();

  // Time limits of the operations; tests shorten them.
  struct Limits {
    std::chrono::nanoseconds query = std::chrono::seconds(10);
    std::chrono::nanoseconds first_chunk = std::chrono::seconds(30);
    std::chrono::nanoseconds chunk = std::chrono::seconds(10);
    std::chrono::nanoseconds reset = std::chrono::seconds(2);
    // Erasing a slot takes the adapter's flash a while.
    std::chrono::nanoseconds erase = std::chrono::seconds(30);
  };
  Limits limits;

 private:
  // `refused`, when given, is set when the adapter answered but not with a clean acceptance (a
  // refusal, or a reply of no shape a clean answer has).
  asio::awaitable<DeviceResult<protocol::smp::SmpUploadResponse>> rc_request(std::vector<std::uint8_t> request,
                                                                             std::chrono::nanoseconds limit,
                                                                             bool* refused = nullptr);
  asio::awaitable<OndrelDeviceError> erased_after(std::string why, std::chrono::nanoseconds limit);
  // Notes what a request whose frames went out from `sent_before` on leaves the adapter holding:
  // `taken` once its answer accepted it, `unanswered` when no clean answer came (a refusal, a Nack
  // or a reply of a shape no clean answer has leaves it as it was).
  template <class T>
  void note_mark(std::uint64_t sent_before, const DeviceResult<T>& r, ble::dfu::MarkLeft taken,
                 ble::dfu::MarkLeft unanswered);
  usb_control::UsbControlClient& client_;
  std::size_t chunk_;
  bool unverified_ = false;
  std::optional<std::string> erase_unanswered_;
  ble::dfu::MarkLeft mark_left_ = ble::dfu::MarkLeft::none;
};

}  // namespace zv::device_ondrel::dfu
