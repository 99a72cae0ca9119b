// The local JC2 mapping cache (jc2-mapping-<id>.json) from arbitrary bytes, as `ble ondrel
// send-mapping` uses it: the base that the given fields are merged onto. Whatever the file holds,
// the merge yields a record that goes out with a checksum the adapter accepts, or a message; and
// the cache it writes after the adapter's acknowledgement reads back as the record that was sent.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble/ondrel/raw_info.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/core/fatal.hpp>
#include <zv/protocol/jc2_mapping.hpp>

#include "support/scratch.hpp"

namespace ondrel = zv::cli::commands::ble::ondrel;
namespace pj = zv::protocol::jc2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string id = "0011223344556677";
  const auto path = ondrel::saved_mapping_path(id);
  if (!path) zv::core::fatal("mapping cache fuzz: no cache path");
  zv::fuzz::write_file(*path, std::span(data, size));

  auto cached = ondrel::load_saved_mapping_json(id);
  nlohmann::json base = cached ? *cached : pj::Jc2MappingConfig::default_config().to_json_value();
  // One field given on the command line, as a user changes one setting.
  auto fields = zv::cli::commands::jc2::parse_mapping_fields({"gyro_r_sensitivity=7"});
  if (!fields) zv::core::fatal("mapping cache fuzz: field refused");
  nlohmann::json merged = zv::cli::commands::ble::ondrel::merge_object_into(std::move(base), *fields);
  auto record = pj::Jc2MappingConfig::from_json_value(merged);
  if (!record) return 0;
  record->checksum = record->compute_checksum();
  if (merged.is_object()) merged["checksum"] = record->checksum;
  const auto wire = record->copy_wire_bytes();
  auto decoded = pj::Jc2MappingConfig::parse_payload(wire);
  if (!decoded || *decoded != *record) zv::core::fatal("mapping cache fuzz: the adapter would refuse the record");
  if (!zv::ble::ondrel::encode_info_frame(0x20, wire)) zv::core::fatal("mapping cache fuzz: no frame");

  if (auto saved = ondrel::save_mapping_json(id, merged); !saved)
    zv::core::fatal("mapping cache fuzz: the cache does not save: " + saved.error());
  auto again = ondrel::load_saved_mapping_json(id);
  if (!again || *again != merged) zv::core::fatal("mapping cache fuzz: the saved cache reads back otherwise");
  auto resent = pj::Jc2MappingConfig::from_json_value(*again);
  if (!resent || *resent != *record) zv::core::fatal("mapping cache fuzz: the saved cache is another record");
  return 0;
}
