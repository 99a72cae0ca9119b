#pragma once
// The record a family's reader makes of a line the root grammar parsed: what the root parse
// checks before the runtime starts and the family's runner reads again.

#include <expected>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <zv/cli/grammar/actionset.hpp>
#include <zv/cli/grammar/ble.hpp>
#include <zv/cli/grammar/community.hpp>
#include <zv/cli/grammar/config.hpp>
#include <zv/cli/grammar/daemon.hpp>
#include <zv/cli/grammar/developer.hpp>
#include <zv/cli/grammar/doctor.hpp>
#include <zv/cli/grammar/game_skills.hpp>
#include <zv/cli/grammar/games.hpp>
#include <zv/cli/grammar/hid.hpp>
#include <zv/cli/grammar/joycon.hpp>
#include <zv/cli/grammar/mock.hpp>
#include <zv/cli/grammar/monitor.hpp>
#include <zv/cli/grammar/my_games.hpp>
#include <zv/cli/grammar/oa.hpp>
#include <zv/cli/grammar/ondrel.hpp>
#include <zv/cli/grammar/perception.hpp>
#include <zv/cli/grammar/plugin.hpp>
#include <zv/cli/grammar/profile.hpp>
#include <zv/cli/grammar/sim.hpp>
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
  return family_record_of<T, rc::actionset::parse_actionset_command, rc::ble::parse_ble_command,
                          rc::community::parse_community_command, rc::config::parse_config_command,
                          rc::daemon::parse_daemon_command, rc::developer::parse_developer_command,
                          rc::doctor::parse_doctor_args, rc::game_skills::parse_game_skills_command,
                          rc::games::parse_games_command, rc::hid::read_hid_command,
                          rc::joycon::parse_joycon_command, rc::mock::parse_mock_command,
                          rc::monitor::parse_monitor_args, rc::my_games::parse_my_games_command,
                          rc::oa::parse_oa_command, rc::ondrel::parse_ondrel_command,
                          rc::perception::parse_perception_command, rc::plugin::parse_plugin_command,
                          rc::profile::parse_profile_command, rc::sim::read_sim_command>(o);
}

}  // namespace zv::cli::testing
