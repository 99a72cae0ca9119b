#pragma once
// The record a family's reader makes of a line the root grammar parsed: what the root parse
// checks before the runtime starts and the family's runner reads again. For the families whose
// words below are rows, each row has a record of its own (row_record.hpp).

#include <expected>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <zv/cli/doctor/grammar.hpp>
#include <zv/cli/monitor/grammar.hpp>
#include <zv/cli/program.hpp>

namespace zv::cli::testing {

namespace rc = zv::cli::commands;

// The record of the first reader in the list that makes a T.
template <class T, auto Read, auto... Rest>
T family_record_of(const zv::cli::ParseOutcome& o) {
  const zv::args::ArgMatches& m = o.matches.subcommand_matches();
  if constexpr (std::is_same_v<decltype(Read(m)), std::expected<T, zv::args::ReadError>>) {
    // The selected row checks its matches with the same reader.
    if (o.family->read != &zv::cli::app::check_with<Read>) throw std::runtime_error("another command was selected");
    auto record = Read(m);
    if (!record) throw std::runtime_error("unreadable: " + record.error().message);
    return std::move(*record);
  } else {
    static_assert(sizeof...(Rest) > 0, "no reader makes this record");
    return family_record_of<T, Rest...>(o);
  }
}

// The family record T of a line that parsed; throws when the line was refused or selected a
// family whose record is not T.
template <class T>
T family_record(const zv::cli::ParseOutcome& o) {
  if (!o.family) throw std::runtime_error("refused: " + o.text);
  return family_record_of<T, rc::doctor::parse_doctor_args, rc::monitor::parse_monitor_args>(o);
}

}  // namespace zv::cli::testing
