/*
 * Answers the JC2 control requests that the virtual adapter passes on and keeps the state they
 * change. handle checks the configured silence and refusals first, then routes the sub-command to
 * the IMU records, the V7 mapping tables or the switch for the rest, logging the request on
 * whichever path it takes. m_ guards the log and the records; it is released around the call into
 * the V7 tables, while imu expects handle to hold it already. The accessors return copies made
 * under the same lock.
 */
#include <zv/testkit/virtual_adapter_jc2.hpp>

#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::testkit {

namespace jc2 = zv::protocol::jc2;
using jc2::Jc2State;
using Sub = jc2::Jc2SubCommand;

namespace {

// The three IMU settings records, each asked for and set by a sub-command of its own.
enum class ImuRecord : std::uint8_t { gesture, aim, mouse };
struct ImuRequest {
  ImuRecord record;
  bool set;
};
// An empty result marks a sub-command outside the three records, which handle uses as its test for
// the IMU path.
std::optional<ImuRequest> imu_record_of(Sub sub) {
  switch (sub) {
    case Sub::QUERY_IMU_GESTURE_CONFIG: return ImuRequest{ImuRecord::gesture, false};
    case Sub::SET_IMU_GESTURE_CONFIG: return ImuRequest{ImuRecord::gesture, true};
    case Sub::QUERY_IMU_AIM_CONFIG: return ImuRequest{ImuRecord::aim, false};
    case Sub::SET_IMU_AIM_CONFIG: return ImuRequest{ImuRecord::aim, true};
    case Sub::QUERY_IMU_MOUSE_CONFIG: return ImuRequest{ImuRecord::mouse, false};
    case Sub::SET_IMU_MOUSE_CONFIG: return ImuRequest{ImuRecord::mouse, true};
    default: return std::nullopt;
  }
}

}  // namespace

// Builds a 23-byte input record that varies with k, so successive pushes can be told apart. Even k
// gives side 0 and odd k side 1. For k = 1 it begins 01 01 00 08 00 65 00 38 FF: side, counter,
// buttons 0x000800, stick_x 101 and stick_y -200, low byte first.
core::Bytes input_state_push(std::size_t k) {
  const bool left = k % 2 == 0;
  // Stays between 100 and 1099, so it fits 16 bits for any k.
  const auto stick_x = static_cast<std::int16_t>(100 + k % 1000);
  const std::int16_t stick_y = -200;
  auto le = [](core::Bytes& b, std::int16_t v) {
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF));
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  };
  core::Bytes p{static_cast<std::uint8_t>(left ? 0 : 1), static_cast<std::uint8_t>(k % 256)};
  const std::uint32_t buttons = left ? 0x000042 : 0x000800;
  for (int i = 0; i < 3; ++i) p.push_back(static_cast<std::uint8_t>(buttons >> (8 * i)));
  le(p, stick_x);
  le(p, stick_y);
  p.push_back(static_cast<std::uint8_t>(k % 256));
  p.push_back(7);
  for (std::int16_t v : {10, -20, 4096, 1, 2, 3}) le(p, v);
  return p;
}

VirtualJc2Server::VirtualJc2Server(VirtualJc2Config config)
    : config_(config), tables_(config.v7_max_chunk, config.v7_write_limit) {
  const auto wire = jc2::Jc2MappingConfig::default_config().copy_wire_bytes();
  legacy_.assign(wire.begin(), wire.end());
}

VirtualJc2Server::Answer VirtualJc2Server::handle(std::uint8_t sub, const core::Bytes& params) {
  {
    std::lock_guard lk(m_);
    // A sub-command in both sets is silent. Either way it is logged, but its parameters do not
    // reach last_.
    if (config_.silent.contains(sub) || config_.refuse.contains(sub)) {
      requests_.push_back(sub);
      return {0x05, {}, config_.silent.contains(sub)};
    }
  }
  const auto named = jc2::sub_command_from_byte(sub);
  if (named && imu_record_of(*named)) {
    std::lock_guard lk(m_);
    requests_.push_back(sub);
    if (sub < last_.size()) last_[sub] = params;
    // imu takes no lock of its own and relies on the one held here.
    return imu(sub, params);
  }
  if (VirtualMappingV7Server::serves(sub)) {
    {
      std::lock_guard lk(m_);
      requests_.push_back(sub);
    }
    auto a = tables_.handle(sub, params);
    if (named == Sub::READ_MAPPING_V7_CHUNK && config_.shift_chunk_echo && a.payload.size() >= 2) {
      // Misreports the chunk offset by 96 and leaves the data as it is: an echoed 0x0100 becomes
      // 0x0160, sent as 60 01. The sum wraps at 16 bits.
      const auto shifted = static_cast<std::uint16_t>((a.payload[0] | (a.payload[1] << 8)) + 96);
      a.payload[0] = static_cast<std::uint8_t>(shifted & 0xFF);
      a.payload[1] = static_cast<std::uint8_t>(shifted >> 8);
    }
    const bool record = named == Sub::MAPPING_V7_INFO || named == Sub::READ_MAPPING_V7_CHUNK;
    return {.status = a.status, .payload = std::move(a.payload), .record = record};
  }
  std::lock_guard lk(m_);
  requests_.push_back(sub);
  if (sub < last_.size()) last_[sub] = params;
  // An unnamed sub-command is accepted and its parameters echoed, just as the default case does
  // for named ones.
  if (!named) return {0, params};
  switch (*named) {
    case Sub::DEACTIVATE:
      config_.status.state = Jc2State::Off;
      return {0, {state_byte()}};
    case Sub::ACTIVATE: {  // both, left, right
      config_.status.state = params.empty() || params[0] == 0 ? Jc2State::Scanning : Jc2State::OneScanning;
      Answer a{0, {state_byte()}};
      if (config_.connect_events) {
        // No parameter or 0 means both sides (0xFF), 1 means left (0x00) and any other value right
        // (0x01).
        const std::uint8_t side = params.empty() || params[0] == 0 ? 0xFF : params[0] == 1 ? 0x00 : 0x01;
        a.then.push_back(
            {zv::protocol::ondrel_info::JC2_CONNECTED, zv::protocol::ondrel_info::Jc2Connected{side}.to_bytes()});
      }
      return a;
    }
    case Sub::QUERY_DETAIL:
      return Answer::of_record(config_.status.to_bytes());
    case Sub::DISCONNECT:  // one side or both
      // Disconnecting one side gives OneIdle whatever the state was before. A missing parameter
      // counts as both, like 0xFF.
      config_.status.state = params.empty() || params[0] == 0xFF ? Jc2State::Off : Jc2State::OneIdle;
      return {0, {state_byte()}};
    case Sub::STOP_SCAN:
    case Sub::RESUME_SCAN:
      return {0, {state_byte()}};
    case Sub::SET_PASSTHROUGH: {
      config_.status.passthrough_enabled = !params.empty() && params[0] != 0;
      return {0, {state_byte()}};
    }
    case Sub::RUMBLE:          // effect, side
    case Sub::SET_IMU_ENABLE:  // switch, side
      return {0, {state_byte()}};
    case Sub::READ_MAPPING:
      return Answer::of_record(legacy_);
    case Sub::WRITE_MAPPING: {
      auto record = jc2::Jc2MappingConfig::parse_payload(params);
      // The old mapping stays in force after a refusal, though last_ already holds the rejected
      // bytes.
      if (!record) return {0x03, {}};
      legacy_ = params;
      if (config_.alter_writes) {
        // A changed setting with a matching checksum: a record that reads back valid but different.
        legacy_[5] = static_cast<std::uint8_t>(legacy_[5] + 1);
        legacy_[44] = static_cast<std::uint8_t>(legacy_[44] + 1);
      }
      return {0, {}};
    }
    case Sub::QUERY_DEVICE_FAMILY: {
      const auto codes = config_.family.to_bytes();
      return Answer::of_record(core::Bytes(codes.begin(), codes.end()));
    }
    default:
      return {0, params};
  }
}

// Call with m_ held, and only for a sub-command that imu_record_of knows, as both lookups are
// dereferenced without a test.
VirtualJc2Server::Answer VirtualJc2Server::imu(std::uint8_t sub, const core::Bytes& params) {
  const auto which = *imu_record_of(*jc2::sub_command_from_byte(sub));
  core::Bytes& record = which.record == ImuRecord::gesture ? gesture_ : which.record == ImuRecord::aim ? aim_ : mouse_;
  // A set stores its record and echoes it; a query answers with it.
  if (which.set) {
    // The record's present size is the length required, so extra bytes are cut off and the size
    // never changes. For a 4-byte record, 3 bytes are refused and 6 bytes store the first 4.
    if (params.size() < record.size()) return {0x03, {}};
    record.assign(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(record.size()));
  }
  return Answer::of_record(record);
}

// Accepts a record's set sub-command as well as its query; any other gives an empty result.
core::Bytes VirtualJc2Server::imu_record(Sub query) const {
  const auto which = imu_record_of(query);
  std::lock_guard lk(m_);
  if (!which) return {};
  return which->record == ImuRecord::gesture ? gesture_ : which->record == ImuRecord::aim ? aim_ : mouse_;
}

// Lists sub-commands in the order they were logged, refused and silent ones included.
std::vector<std::uint8_t> VirtualJc2Server::requests() const {
  std::lock_guard lk(m_);
  return requests_;
}

core::Bytes VirtualJc2Server::legacy_mapping() const {
  std::lock_guard lk(m_);
  return legacy_;
}

// Empty for a sub-command beyond the range of last_. Refused, silent and V7 requests leave an
// earlier entry in place.
core::Bytes VirtualJc2Server::last_params(std::uint8_t sub) const {
  std::lock_guard lk(m_);
  return sub < last_.size() ? last_[sub] : core::Bytes{};
}

}  // namespace zv::testkit
