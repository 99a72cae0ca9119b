#include <zv/cli/ble_jc2/transfer.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/jc2/query.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace out = zv::cli::app::output;
namespace ops = zv::device_ondrel::operations;
namespace dev = zv::device_ondrel;
namespace adapter = zv::device_ondrel::client;
namespace me = zv::device_ondrel::mapping_edit;
using Sub = pj::Jc2SubCommand;
using zv::cli::commands::jc2::request_name;

asio::awaitable<Jc2Result<Jc2Ack>> request(const PeripheralSite& site, const Jc2CommonArgs& common,
                                           std::uint8_t sub_command, std::span<const std::uint8_t> params, bool json) {
  auto done = co_await exchange_jc2_request(site, common, sub_command, core::Bytes(params.begin(), params.end()), json);
  if (!done) co_return std::unexpected(done.error());
  // The adapter answered: what it did stands even when stopping the peripheral failed.
  if (!done->stop_error.empty()) out::warn(done->stop_error);
  co_return std::move(done->ack);
}

namespace {

// What a reply that does not decode is called, by the request it answers (the v7 table is
// decoded once its last chunk is in).
struct DecodeWord {
  Sub sub;
  std::string_view what;
};
constexpr DecodeWord decode_words[] = {
    {Sub::READ_MAPPING, "decode mapping"},
    {Sub::MAPPING_V7_INFO, "decode mapping v7 info"},
    {Sub::READ_MAPPING_V7_CHUNK, "decode mapping v7"},
    {Sub::QUERY_IMU_AIM_CONFIG, "decode IMU aim config"},
    {Sub::QUERY_IMU_MOUSE_CONFIG, "decode IMU mouse config"},
    {Sub::QUERY_IMU_GESTURE_CONFIG, "decode IMU gesture config"},
    {Sub::SET_IMU_AIM_CONFIG, "decode IMU aim config"},
    {Sub::SET_IMU_MOUSE_CONFIG, "decode IMU mouse config"},
    {Sub::SET_IMU_GESTURE_CONFIG, "decode IMU gesture config"},
};

// An operation's failure in `ble jc2`'s words: a refusal named by the sub-command refused, a
// reply that does not decode by what it holds, a transfer fault as the BLE front ends word it, a
// run's failure as run_failure words it.
std::string words_of(const dev::OndrelDeviceError& error, const adapter::RecordingExchange& sent) {
  const std::uint8_t sub = sent.last_code();
  switch (zv::adapter_words::operation_failure(error)) {
    case zv::adapter_words::OperationFailure::jc2_refused:
      return failed_status_message(request_name(sub), static_cast<std::uint8_t>(error.jc2_reject));
    case zv::adapter_words::OperationFailure::jc2_undecoded: {
      const auto* word = std::ranges::find(decode_words, static_cast<Sub>(sub), &DecodeWord::sub);
      const std::string what =
          word != std::ranges::end(decode_words) ? std::string(word->what) : "decode " + request_name(sub);
      return fmt::format("{}: {}", what, error.jc2.message());
    }
    case zv::adapter_words::OperationFailure::transfer:
      return zv::adapter_words::transfer_text(error.transfer);
    case zv::adapter_words::OperationFailure::other:
      break;
  }
  return run_failure(error, sent.last_request());
}

template <class T>
Jc2Result<T> worded(dev::DeviceResult<T> result, const adapter::RecordingExchange& sent) {
  if (!result) return std::unexpected(words_of(result.error(), sent));
  return std::move(*result);
}

Jc2Result<void> worded_done(const dev::DeviceResult<std::vector<std::uint8_t>>& result, const adapter::RecordingExchange& sent) {
  if (!result) return std::unexpected(words_of(result.error(), sent));
  return {};
}

std::chrono::milliseconds limit_of(Sub sub) { return adapter::jc2_ack_timeout(std::to_underlying(sub)); }

}  // namespace

asio::awaitable<Jc2Result<void>> ask_query(const PeripheralSite& site, const Jc2CommonArgs& common, Sub sub,
                                           zv::cli::commands::jc2::Show show, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto payload = co_await ops::jc2_query(sent, sub, {}, limit_of(sub));
  if (!payload) co_return std::unexpected(words_of(payload.error(), sent));
  auto shown = show(*payload, json);
  if (!shown) co_return std::unexpected(std::move(shown.error()));
  co_return Jc2Result<void>{};
}

asio::awaitable<Jc2Result<pj::Jc2MappingConfig>> read_legacy_mapping(const PeripheralSite& site,
                                                                     const Jc2CommonArgs& common, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto record = co_await ops::read_mapping(sent, limit_of(Sub::READ_MAPPING));
  co_return worded(std::move(record), sent);
}

asio::awaitable<Jc2Result<pj::Jc2MappingConfig>> write_legacy_mapping(const PeripheralSite& site,
                                                                      const Jc2CommonArgs& common,
                                                                      const pj::Jc2MappingConfig& record, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto written = co_await ops::write_mapping(sent, record, limit_of(Sub::WRITE_MAPPING));
  if (!written) co_return std::unexpected(words_of(written.error(), sent));
  auto back = worded(co_await ops::read_mapping(sent, limit_of(Sub::READ_MAPPING)), sent);
  if (!back) co_return back;
  if (back->copy_wire_bytes() != record.copy_wire_bytes())
    co_return std::unexpected(std::string("JC2 mapping readback did not match written config"));
  co_return back;
}

asio::awaitable<Jc2Result<pj::Jc2MappingV7Config>> read_mapping_v7(const PeripheralSite& site,
                                                                   const Jc2CommonArgs& common, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto table = co_await ops::read_mapping_v7(sent, limit_of(Sub::READ_MAPPING_V7_CHUNK));
  co_return worded(std::move(table), sent);
}

namespace {

const me::Transfer table_transfer{.limit = limit_of(Sub::READ_MAPPING_V7_CHUNK)};

Jc2Result<me::Outcome> worded_edit(me::EditResult result, const adapter::RecordingExchange& sent) {
  if (result) return std::move(*result);
  if (const auto* refused = std::get_if<me::Refusal>(&result.error())) return std::unexpected(refused->text);
  return std::unexpected(words_of(std::get<me::DeviceFailure>(result.error()).error, sent));
}

}  // namespace

asio::awaitable<Jc2Result<me::Outcome>> edit_mapping_v7(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                        me::Change change, me::Store store, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto outcome = co_await me::edit(sent, std::move(change), store, table_transfer);
  co_return worded_edit(std::move(outcome), sent);
}

asio::awaitable<Jc2Result<me::Outcome>> store_mapping_v7(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                         pj::Jc2MappingV7Config table, me::Store store, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto outcome = co_await me::store(sent, std::move(table), store, table_transfer);
  co_return worded_edit(std::move(outcome), sent);
}

asio::awaitable<Jc2Result<void>> reset_mapping_v7(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto done = co_await ops::reset_mapping_v7(sent, limit_of(Sub::RESET_MAPPING_V7));
  co_return worded_done(done, sent);
}

namespace {
template <class Record>
asio::awaitable<Jc2Result<Record>> query(const PeripheralSite& site, const Jc2CommonArgs& common, Sub sub, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto record = co_await ops::imu_settings<Record>(sent, limit_of(sub));
  co_return worded(std::move(record), sent);
}

template <class Record>
asio::awaitable<Jc2Result<Record>> store(const PeripheralSite& site, const Jc2CommonArgs& common, Record record,
                                         Sub sub, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  auto echo = co_await ops::set_imu_settings<Record>(sent, record, limit_of(sub));
  co_return worded(std::move(echo), sent);
}
}  // namespace

asio::awaitable<Jc2Result<pj::ImuAimConfig>> set_imu_aim_config(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                                const pj::ImuAimConfig& record, bool json) {
  return store(site, common, record, Sub::SET_IMU_AIM_CONFIG, json);
}
asio::awaitable<Jc2Result<pj::ImuMouseConfig>> set_imu_mouse_config(const PeripheralSite& site,
                                                                    const Jc2CommonArgs& common,
                                                                    const pj::ImuMouseConfig& record, bool json) {
  return store(site, common, record, Sub::SET_IMU_MOUSE_CONFIG, json);
}
asio::awaitable<Jc2Result<pj::ImuGestureConfig>> set_imu_gesture_config(const PeripheralSite& site,
                                                                        const Jc2CommonArgs& common,
                                                                        const pj::ImuGestureConfig& record, bool json) {
  return store(site, common, record, Sub::SET_IMU_GESTURE_CONFIG, json);
}

asio::awaitable<Jc2Result<void>> send_imu_mouse_config(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                       const pj::ImuMouseConfig& record, bool json) {
  PeripheralRuns runs(site, common, json);
  adapter::RecordingExchange sent(runs);
  const auto bytes = record.to_bytes();
  auto done = co_await ops::jc2_command(sent, Sub::SET_IMU_MOUSE_CONFIG, bytes, limit_of(Sub::SET_IMU_MOUSE_CONFIG));
  co_return worded_done(done, sent);
}

asio::awaitable<Jc2Result<pj::ImuAimConfig>> query_imu_aim_config(const PeripheralSite& site,
                                                                  const Jc2CommonArgs& common, bool json) {
  return query<pj::ImuAimConfig>(site, common, Sub::QUERY_IMU_AIM_CONFIG, json);
}
asio::awaitable<Jc2Result<pj::ImuMouseConfig>> query_imu_mouse_config(const PeripheralSite& site,
                                                                      const Jc2CommonArgs& common, bool json) {
  return query<pj::ImuMouseConfig>(site, common, Sub::QUERY_IMU_MOUSE_CONFIG, json);
}
asio::awaitable<Jc2Result<pj::ImuGestureConfig>> query_imu_gesture_config(const PeripheralSite& site,
                                                                          const Jc2CommonArgs& common, bool json) {
  return query<pj::ImuGestureConfig>(site, common, Sub::QUERY_IMU_GESTURE_CONFIG, json);
}

}  // namespace zv::cli::commands::ble::jc2
