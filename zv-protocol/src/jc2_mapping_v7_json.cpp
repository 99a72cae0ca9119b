#include <nlohmann/json.hpp>

#include "zv/core/json.hpp"
#include "zv/core/json_record.hpp"
#include "zv/protocol/jc2_mapping_v7.hpp"

namespace zv::protocol::jc2 {

namespace cj = zv::core::json;

const cj::Record<Jc2MappingV7Entry>& json_record(cj::For<Jc2MappingV7Entry>) {
  using E = Jc2MappingV7Entry;
  static const cj::Record<E> r{"Jc2MappingV7Entry",
                               {
                                   cj::required("source_side", &E::source_side),
                                   cj::required("source_type", &E::source_type),
                                   cj::required("source_id", &E::source_id),
                                   cj::required("source_axis", &E::source_axis),
                                   cj::required("target_device", &E::target_device),
                                   cj::required("target_type", &E::target_type),
                                   cj::required("target_id", &E::target_id),
                                   cj::required("scale", &E::scale),
                                   cj::required("flags", &E::flags),
                                   cj::required("param", &E::param),
                               }};
  return r;
}

const cj::Record<Jc2MappingV7Config>& json_record(cj::For<Jc2MappingV7Config>) {
  using C = Jc2MappingV7Config;
  static const cj::Record<C> r{"Jc2MappingV7Config",
                               {
                                   cj::required("magic", &C::magic),
                                   cj::required("version", &C::version),
                                   cj::required("flags", &C::flags),
                                   cj::required("total_len", &C::total_len),
                                   cj::required("entry_count", &C::entry_count),
                                   cj::required("generation", &C::generation),
                                   cj::required("left_button_enable_mask", &C::left_button_enable_mask),
                                   cj::required("right_button_enable_mask", &C::right_button_enable_mask),
                                   cj::required("left_stick_enabled", &C::left_stick_enabled),
                                   cj::required("right_stick_enabled", &C::right_stick_enabled),
                                   cj::required("left_imu_enabled", &C::left_imu_enabled),
                                   cj::required("right_imu_enabled", &C::right_imu_enabled),
                                   cj::required("imu_priority", &C::imu_priority),
                                   cj::required("stick_deadzone_pct", &C::stick_deadzone_pct),
                                   cj::required("crc16", &C::crc16),
                                   cj::required("reserved", &C::reserved),
                                   cj::required("entries", &C::entries),
                               }};
  return r;
}

const cj::Record<Jc2MappingV7Info>& json_record(cj::For<Jc2MappingV7Info>) {
  using I = Jc2MappingV7Info;
  static const cj::Record<I> r{"Jc2MappingV7Info",
                               {
                                   cj::required("magic", &I::magic),
                                   cj::required("version", &I::version),
                                   cj::required("flags", &I::flags),
                                   cj::required("total_len", &I::total_len),
                                   cj::required("entry_count", &I::entry_count),
                                   cj::required("generation", &I::generation),
                                   cj::required("reserved16", &I::reserved16),
                                   cj::required("max_chunk", &I::max_chunk),
                                   cj::required("max_entries", &I::max_entries),
                               }};
  return r;
}

namespace {

template <class T>
record_json::ReadResult<T> to_read_result(cj::Result<T> r) {
  if (!r) return std::unexpected(record_json::ReadError{r.error().message()});
  return std::move(*r);
}

template <class T>
std::string text_of(const T& v, bool pretty) {
  auto t = cj::to_text(v, pretty ? cj::Style::pretty : cj::Style::compact);
  // Records of integers always write.
  return t ? *t : std::string{};
}

template <class T>
nlohmann::json value_of(const T& v) {
  auto t = cj::to_value(v);
  return t ? *t : nlohmann::json{};
}

}  // namespace

nlohmann::json Jc2MappingV7Entry::to_json_value() const { return value_of(*this); }
nlohmann::json Jc2MappingV7Info::to_json_value() const { return value_of(*this); }
std::string Jc2MappingV7Entry::write_json(bool pretty) const { return text_of(*this, pretty); }
record_json::ReadResult<Jc2MappingV7Entry> Jc2MappingV7Entry::deserialize_json(std::string_view text) {
  return to_read_result(cj::read<Jc2MappingV7Entry>(text));
}
record_json::ReadResult<Jc2MappingV7Entry> Jc2MappingV7Entry::from_json_value(const nlohmann::json& value) {
  return to_read_result(cj::from_value<Jc2MappingV7Entry>(value));
}
std::optional<std::size_t> Jc2MappingV7Entry::field_from_name(std::string_view name) {
  return json_record(cj::For<Jc2MappingV7Entry>{}).field_index(name);
}

nlohmann::json Jc2MappingV7Config::to_json_value() const { return value_of(*this); }
std::string Jc2MappingV7Config::write_json(bool pretty) const { return text_of(*this, pretty); }
record_json::ReadResult<Jc2MappingV7Config> Jc2MappingV7Config::deserialize_json(std::string_view text) {
  return to_read_result(cj::read<Jc2MappingV7Config>(text));
}
std::optional<std::size_t> Jc2MappingV7Config::field_from_name(std::string_view name) {
  return json_record(cj::For<Jc2MappingV7Config>{}).field_index(name);
}

}  // namespace zv::protocol::jc2

namespace zv::protocol::jc2 {
nlohmann::json Jc2MappingV7Config::serialize_to_value() const { return to_json_value(); }
}  // namespace zv::protocol::jc2
