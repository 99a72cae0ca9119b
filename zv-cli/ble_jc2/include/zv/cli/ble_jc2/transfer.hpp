#pragma once
// Requests that read or change the adapter's Joy-Con 2 records, each a complete exchange: the
// legacy 45-byte mapping record, the v0.07 table (read in chunks, written begin / chunks /
// commit, reset), and the three IMU settings records (queried and set).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/ble_jc2/exchange.hpp>
#include <zv/cli/jc2/query.hpp>
#include <zv/device_ondrel/mapping_edit.hpp>

namespace zv::protocol::jc2 {
struct Jc2MappingConfig;
struct Jc2MappingV7Config;
struct ImuAimConfig;
struct ImuMouseConfig;
struct ImuGestureConfig;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::ble::jc2 {

template <class T>
using Jc2Result = std::expected<T, std::string>;

// One request with its sub-command's acknowledgement bound; a stop failure after an answer is
// warned about and the answer kept.
asio::awaitable<Jc2Result<Jc2Ack>> request(const PeripheralSite& site, const Jc2CommonArgs& common,
                                           std::uint8_t sub_command, std::span<const std::uint8_t> params, bool json);

// A query with a record (the query rows): the sub-command with its acknowledgement bound, its
// answer shown by `show`. A refusal is "JC2 {NAME} failed (status=0x..)", a payload `show`
// refuses in its words, a failed run as run_failure words it.
asio::awaitable<Jc2Result<void>> ask_query(const PeripheralSite& site, const Jc2CommonArgs& common,
                                           protocol::jc2::Jc2SubCommand sub, zv::cli::commands::jc2::Show show,
                                           bool json);

asio::awaitable<Jc2Result<protocol::jc2::Jc2MappingConfig>> read_legacy_mapping(const PeripheralSite& site,
                                                                                const Jc2CommonArgs& common,
                                                                                bool json);
// Sends the record as it stands (the caller has set its checksum), reads it back and compares.
asio::awaitable<Jc2Result<protocol::jc2::Jc2MappingConfig>> write_legacy_mapping(
    const PeripheralSite& site, const Jc2CommonArgs& common, const protocol::jc2::Jc2MappingConfig& record, bool json);

asio::awaitable<Jc2Result<protocol::jc2::Jc2MappingV7Config>> read_mapping_v7(const PeripheralSite& site,
                                                                              const Jc2CommonArgs& common, bool json);
// The one table edit over runs of the peripheral: the table read, changed, finalized and
// stored (written in 96-byte chunks between BEGIN and COMMIT, then read back when asked); a
// refusal of the change or the adapter's failure in `ble jc2`'s words.
asio::awaitable<Jc2Result<zv::device_ondrel::mapping_edit::Outcome>> edit_mapping_v7(
    const PeripheralSite& site, const Jc2CommonArgs& common, zv::device_ondrel::mapping_edit::Change change,
    zv::device_ondrel::mapping_edit::Store store, bool json);
// A table as it is (a loaded file) stored so.
asio::awaitable<Jc2Result<zv::device_ondrel::mapping_edit::Outcome>> store_mapping_v7(
    const PeripheralSite& site, const Jc2CommonArgs& common, protocol::jc2::Jc2MappingV7Config table,
    zv::device_ondrel::mapping_edit::Store store, bool json);
asio::awaitable<Jc2Result<void>> reset_mapping_v7(const PeripheralSite& site, const Jc2CommonArgs& common, bool json);

asio::awaitable<Jc2Result<protocol::jc2::ImuAimConfig>> query_imu_aim_config(const PeripheralSite& site,
                                                                            const Jc2CommonArgs& common, bool json);
asio::awaitable<Jc2Result<protocol::jc2::ImuMouseConfig>> query_imu_mouse_config(const PeripheralSite& site,
                                                                                const Jc2CommonArgs& common,
                                                                                bool json);
asio::awaitable<Jc2Result<protocol::jc2::ImuGestureConfig>> query_imu_gesture_config(const PeripheralSite& site,
                                                                                    const Jc2CommonArgs& common,
                                                                                    bool json);

// Each sends the whole record and returns the one the adapter holds afterwards (its echo).
asio::awaitable<Jc2Result<protocol::jc2::ImuAimConfig>> set_imu_aim_config(const PeripheralSite& site,
                                                                           const Jc2CommonArgs& common,
                                                                           const protocol::jc2::ImuAimConfig& record,
                                                                           bool json);
asio::awaitable<Jc2Result<protocol::jc2::ImuMouseConfig>> set_imu_mouse_config(
    const PeripheralSite& site, const Jc2CommonArgs& common, const protocol::jc2::ImuMouseConfig& record, bool json);
asio::awaitable<Jc2Result<protocol::jc2::ImuGestureConfig>> set_imu_gesture_config(
    const PeripheralSite& site, const Jc2CommonArgs& common, const protocol::jc2::ImuGestureConfig& record, bool json);
// The mouse record sent whole, its echo left unread (switching off shows no record in text).
asio::awaitable<Jc2Result<void>> send_imu_mouse_config(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                       const protocol::jc2::ImuMouseConfig& record, bool json);

}  // namespace zv::cli::commands::ble::jc2
