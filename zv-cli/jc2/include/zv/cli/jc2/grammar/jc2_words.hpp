#pragma once

// The words of `ble jc2` and `ondrel jc2`: their arguments and readers, declared once over the
// link record of either tree. A word whose record both trees read alike is also written once
// (jc2_words_impl.hpp); a word each tree reads its own way is written by the tree, in its
// specialisation of LinkGrammar. A tree names the records it reads its own way in a
// specialisation of TreeRecords in its header, gives LinkGrammar in its grammar source, includes
// jc2_words_impl.hpp there and instantiates `template struct SharedWords<Link>;` once; its rows
// then name `SharedWords<Link>::read_rumble` and the like.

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
//     the link's values into any record that has them;
// and the arguments and readers of the words the tree reads its own way, under the names of
// SharedWords.
template <class Link>
struct LinkGrammar;

// The records whose fields differ between the trees, which a tree names as
//   template <> struct TreeRecords<Link> : RecordsOf<Activate, SetMapping, ...> {};
template <class Link>
struct TreeRecords;

template <class ActivateArgs, class SetMappingArgs, class PassthroughArgs, class ImuArgs, class MappingValidateArgs>
struct RecordsOf {
  using Activate = ActivateArgs;
  using SetMapping = SetMappingArgs;
  using Passthrough = PassthroughArgs;
  using Imu = ImuArgs;
  using MappingValidate = MappingValidateArgs;
};

template <class Link>
struct SharedWords {
  using Command = zv::args::Command;
  using Matches = zv::args::ArgMatches;
  template <class T>
  using Read = std::expected<T, zv::args::ReadError>;

  using Own = TreeRecords<Link>;

  // The link alone: the words that send the bare request (deactivate, status, detail, family,
  // stop-scan, resume-scan, read-mapping, and get and off of the IMU settings), and mapping get
  // and reset.
  static Command link_arguments(Command own);
  static Command mapping_link_arguments(Command own);
  static Read<Link> read_link(const Matches& own);

  // Read by each tree its own way.
  static Command activate_arguments(Command own);
  static Read<typename Own::Activate> read_activate(const Matches& own);
  static Command disconnect_arguments(Command own);
  static Command write_mapping_arguments(Command own);
  static Command set_mapping_arguments(Command own);
  static Read<typename Own::SetMapping> read_set_mapping(const Matches& own);
  static Command passthrough_arguments(Command own);
  static Read<typename Own::Passthrough> read_passthrough(const Matches& own);
  static Command imu_arguments(Command own);
  static Read<typename Own::Imu> read_imu(const Matches& own);
  static Command mapping_validate_arguments(Command own);
  static Read<typename Own::MappingValidate> read_mapping_validate(const Matches& own);
  static Command mapping_preset_arguments(Command own);

  // Read alike by both trees.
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
