#include <zv/cli/jc2/mapping_text.hpp>

#include <zv/core/debug.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::jc2 {

namespace {

template <class R>
std::string json_or_debug(const R& record) {
  std::string text = record.write_json(true);
  if (!text.empty()) return text;
  return zv::core::to_debug(record);
}

}  // namespace

std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingConfig& c) { return json_or_debug(c); }
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingV7Config& c) { return json_or_debug(c); }

}  // namespace zv::cli::commands::jc2
