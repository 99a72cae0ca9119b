#pragma once
// The one-line debug notation of the adapter records and errors, where users see it: the
// variant names of small enumerations, and the mapping records when their JSON text cannot be
// produced.

#include <string>

#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>
#include <zv/protocol/ondrel_usb.hpp>

namespace zv::protocol::jc2 {
void debug_write(std::string& out, const Jc2MappingV7Entry& e);
void debug_write(std::string& out, const Jc2MappingV7Config& c);
void debug_write(std::string& out, const Jc2MappingConfig& c);
void debug_write(std::string& out, const Jc2ProtocolError& e);
}  // namespace zv::protocol::jc2

namespace zv::cli::output {

// The pretty JSON text of a mapping record, or its debug notation when no JSON text comes.
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingConfig& c);
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingV7Config& c);

}  // namespace zv::cli::output
