#pragma once
// The mapping records where users see them.

#include <string>

namespace zv::protocol::jc2 {
struct Jc2MappingConfig;
struct Jc2MappingV7Config;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::jc2 {

// The pretty JSON text of a mapping record, or its debug notation when no JSON text comes.
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingConfig& c);
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingV7Config& c);

}  // namespace zv::cli::commands::jc2
