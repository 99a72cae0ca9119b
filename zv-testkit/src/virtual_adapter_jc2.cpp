#include <zv/testkit/virtual_adapter_jc2.hpp>

#include <zv/protocol/jc2_mapping.hpp>

namespace zv::testkit {

namespace jc2 = zv::protocol::jc2;

VirtualJc2Server::VirtualJc2Server(VirtualJc2Config config) : config_(config), tables_(config.v7_max_chunk) {
  const auto wire = jc2::Jc2MappingConfig::default_config().copy_wire_bytes();
  legacy_.assign(wire.begin(), wire.end());
}

VirtualJc2Server::Answer VirtualJc2Server::handle(std::uint8_t sub, const core::Bytes& params) {
  if (VirtualMappingV7Server::serves(sub)) {
    {
      std::lock_guard lk(m_);
      requests_.push_back(sub);
    }
    auto a = tables_.handle(sub, params);
    return {a.status, std::move(a.payload)};
  }
  std::lock_guard lk(m_);
  requests_.push_back(sub);
  if (sub < last_.size()) last_[sub] = params;
  switch (sub) {
    case 0:  // deactivate
      config_.state = 0;
      return {0, {config_.state}};
    case 1:  // activate: both, left, right
      config_.state = params.empty() || params[0] == 0 ? 1 : 2;
      return {0, {config_.state}};
    case 3: {  // status and detail
      core::Bytes d{config_.state};
      d.insert(d.end(), config_.detail.begin(), config_.detail.end());
      return {0, d};
    }
    case 4:  // disconnect one side or both
      config_.state = params.empty() || params[0] == 0xFF ? 0 : 3;
      return {0, {config_.state}};
    case 5:
    case 6:
      return {0, {config_.state}};
    case 9:  // passthrough on/off
      config_.detail[12] = params.empty() ? 0 : params[0];
      return {0, {config_.state}};
    case 10:  // rumble effect, side
    case 12:  // IMU switch, side
      return {0, {config_.state}};
    case 7:
      return {0, legacy_};
    case 8: {
      auto record = jc2::Jc2MappingConfig::parse_payload(params);
      if (!record) return {0x03, {}};
      legacy_ = params;
      return {0, {}};
    }
    case 19:
      return {0, {config_.family[0], config_.family[1]}};
    default:
      return {0, params};
  }
}

std::vector<std::uint8_t> VirtualJc2Server::requests() const {
  std::lock_guard lk(m_);
  return requests_;
}

core::Bytes VirtualJc2Server::legacy_mapping() const {
  std::lock_guard lk(m_);
  return legacy_;
}

core::Bytes VirtualJc2Server::last_params(std::uint8_t sub) const {
  std::lock_guard lk(m_);
  return sub < last_.size() ? last_[sub] : core::Bytes{};
}

}  // namespace zv::testkit
