#pragma once

// The words whose records `ble jc2` and `ondrel jc2` share: their arguments and readers, written
// once over the link record of either tree. A tree gives its link's grammar as a specialisation
// of LinkGrammar in its grammar source, includes jc2_words_impl.hpp there and instantiates
// `template struct SharedWords<Link>;` once; its rows then name `SharedWords<Link>::read_rumble`
// and the like.

#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/jc2/grammar/jc2_records.hpp>

namespace zv::cli::commands::jc2::records {

// How one tree's records reach the adapter:
//   static zv::args::Command around(std::string group, zv::args::Command own,
//                                   zv::args::Command (*middle)(zv::args::Command));
//     the link's arguments around what `middle` adds (the mapping writes and rumble);
//   static zv::args::Command around_settings(...the same...);  the same for the IMU settings;
//   template <class Record> static void read(zv::args::Reader& r, Record& record);
//     the link's values into any record that has them.
template <class Link>
struct LinkGrammar;

template <class Link>
struct SharedWords {
  using Command = zv::args::Command;
  using Matches = zv::args::ArgMatches;
  template <class T>
  using Read = std::expected<T, zv::args::ReadError>;

  static Command rumble_arguments(Command own);
  static Read<RumbleArgs<Link>> read_rumble(const Matches& own);
  static Read<DisconnectArgs<Link>> read_disconnect(const Matches& own);
  static Read<WriteMappingArgs<Link>> read_write_mapping(const Matches& own);

  // Below `mapping` (export and diff take the file record).
  static Command mapping_file_arguments(Command own);
  static Read<MappingFileArgs<Link>> read_mapping_file(const Matches& own);
  static Command mapping_import_arguments(Command own);
  static Read<MappingImportArgs<Link>> read_mapping_import(const Matches& own);
  static Read<MappingPresetArgs<Link>> read_mapping_preset(const Matches& own);
  static Command mapping_set_arguments(Command own);
  static Read<MappingSetArgs<Link>> read_mapping_set(const Matches& own);
  static Command mapping_bind_arguments(Command own);
  static Read<MappingBindArgs<Link>> read_mapping_bind(const Matches& own);
  static Command mapping_vector_arguments(Command own);
  static Read<MappingVectorArgs<Link>> read_mapping_vector(const Matches& own);

  // `set` below `imu-channel`, `imu-aim` and `imu-mouse`.
  static Command imu_channel_set_arguments(Command own);
  static Read<ImuChannelSetArgs<Link>> read_imu_channel_set(const Matches& own);
  static Command imu_aim_set_arguments(Command own);
  static Read<ImuAimSetArgs<Link>> read_imu_aim_set(const Matches& own);
  static Command imu_mouse_set_arguments(Command own);
  static Read<ImuMouseSetArgs<Link>> read_imu_mouse_set(const Matches& own);
};

}  // namespace zv::cli::commands::jc2::records
