#pragma once
// The printers of the Joy-Con 2 messages on the INFO channel: the control acknowledgement and
// the link events, as a frame description shows them. Each returns the text and prints nothing;
// the JSON forms are the records' own.

#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::cli::commands::printers {

// What a frame description shows of a query record's answer: the status's "state=…, left=…",
// the families' "left_family=…", any other record's JSON form (compact).
template <class Record>
std::string query_answer_detail(const Record& record) {
  return record.to_json_value().dump();
}
inline std::string query_answer_detail(const protocol::jc2::Jc2Status& s) { return jc2_status_detail(s); }
inline std::string query_answer_detail(const protocol::jc2::Jc2Families& f) { return jc2_family_detail(f); }

// " (status=0x{:02x}, sub=0x{:02x})", and before the ")" what the sub-command answered with:
// ", state={NAME}" for a link state, or the answer of the query record of `Records` whose
// `query` the sub-command is, read and shown by query_answer_detail.
std::string jc2_control_ack_text(const protocol::ondrel_info::Jc2ControlAck& a, std::string answer);
template <class... Records>
std::string jc2_control_ack_detail_of(const protocol::ondrel_info::Jc2ControlAck& a,
                                      protocol::jc2::QueryRecordList<Records...>) {
  std::string answer;
  const auto read = [&a, &answer]<class Record>(std::type_identity<Record>) {
    if (a.sub != std::to_underlying(Record::query)) return false;
    if (auto record = a.template answer<Record>()) answer = query_answer_detail(*record);
    return true;
  };
  (void)(read(std::type_identity<Records>{}) || ...);
  return jc2_control_ack_text(a, std::move(answer));
}
// The same for the query records the protocol knows.
inline std::string jc2_control_ack_detail(const protocol::ondrel_info::Jc2ControlAck& a) {
  return jc2_control_ack_detail_of(a, protocol::jc2::QueryRecords{});
}
// " (state={NAME})".
std::string jc2_state_changed_detail(const protocol::ondrel_info::Jc2StateChanged& e);
// " (side={left|right|both|unknown})".
std::string jc2_connected_detail(const protocol::ondrel_info::Jc2Connected& e);
// " (side={}, reason=0x{:02x})".
std::string jc2_disconnected_detail(const protocol::ondrel_info::Jc2Disconnected& e);

}  // namespace zv::cli::commands::printers
