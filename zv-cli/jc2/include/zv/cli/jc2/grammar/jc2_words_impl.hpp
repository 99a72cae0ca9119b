#pragma once

// The definitions of SharedWords (jc2_words.hpp), for the one grammar source of each tree that
// instantiates them after specialising LinkGrammar for its link.

#include <utility>

#include <zv/cli/jc2/grammar/jc2_options.hpp>
#include <zv/cli/jc2/grammar/jc2_words.hpp>

namespace zv::cli::commands::jc2::records {

namespace words_detail {

using namespace zv::cli::grammar_kit;

// The record that `fill` reads from `own`, then its link.
template <class Link, class T, class Fill>
std::expected<T, ReadError> read_linked(const ArgMatches& own, Fill&& fill) {
  Reader r{own};
  T v = fill(r);
  LinkGrammar<Link>::read(r, v);
  return finish(r, std::move(v));
}

inline Command file_only(Command c) { return std::move(c).arg(jc2_options::file()); }
inline Command import_options(Command c) {
  return std::move(c).arg(jc2_options::file()).arg(jc2_options::flag("dry_run")).arg(jc2_options::flag("readback"));
}

}  // namespace words_detail

// The words each tree reads its own way: its LinkGrammar's.
template <class Link>
zv::args::Command SharedWords<Link>::link_arguments(Command own) {
  return LinkGrammar<Link>::link_arguments(std::move(own));
}
template <class Link>
zv::args::Command SharedWords<Link>::mapping_link_arguments(Command own) {
  return LinkGrammar<Link>::mapping_link_arguments(std::move(own));
}
template <class Link>
auto SharedWords<Link>::read_link(const Matches& own) -> Read<Link> {
  return words_detail::read_linked<Link, Link>(own, [](zv::args::Reader&) { return Link{}; });
}
template <class Link>
zv::args::Command SharedWords<Link>::activate_arguments(Command own) {
  return LinkGrammar<Link>::activate_arguments(std::move(own));
}
template <class Link>
auto SharedWords<Link>::read_activate(const Matches& own) -> Read<typename Own::Activate> {
  return LinkGrammar<Link>::read_activate(own);
}
template <class Link>
zv::args::Command SharedWords<Link>::disconnect_arguments(Command own) {
  return LinkGrammar<Link>::disconnect_arguments(std::move(own));
}
template <class Link>
zv::args::Command SharedWords<Link>::write_mapping_arguments(Command own) {
  return LinkGrammar<Link>::write_mapping_arguments(std::move(own));
}
template <class Link>
zv::args::Command SharedWords<Link>::set_mapping_arguments(Command own) {
  return LinkGrammar<Link>::set_mapping_arguments(std::move(own));
}
template <class Link>
auto SharedWords<Link>::read_set_mapping(const Matches& own) -> Read<typename Own::SetMapping> {
  return LinkGrammar<Link>::read_set_mapping(own);
}
template <class Link>
zv::args::Command SharedWords<Link>::passthrough_arguments(Command own) {
  return LinkGrammar<Link>::passthrough_arguments(std::move(own));
}
template <class Link>
auto SharedWords<Link>::read_passthrough(const Matches& own) -> Read<typename Own::Passthrough> {
  return LinkGrammar<Link>::read_passthrough(own);
}
template <class Link>
zv::args::Command SharedWords<Link>::imu_arguments(Command own) {
  return LinkGrammar<Link>::imu_arguments(std::move(own));
}
template <class Link>
auto SharedWords<Link>::read_imu(const Matches& own) -> Read<typename Own::Imu> {
  return LinkGrammar<Link>::read_imu(own);
}
template <class Link>
zv::args::Command SharedWords<Link>::mapping_validate_arguments(Command own) {
  return LinkGrammar<Link>::mapping_validate_arguments(std::move(own));
}
template <class Link>
auto SharedWords<Link>::read_mapping_validate(const Matches& own) -> Read<typename Own::MappingValidate> {
  return LinkGrammar<Link>::read_mapping_validate(own);
}
template <class Link>
zv::args::Command SharedWords<Link>::mapping_preset_arguments(Command own) {
  return LinkGrammar<Link>::mapping_preset_arguments(std::move(own));
}

template <class Link>
zv::args::Command SharedWords<Link>::rumble_arguments(Command own) {
  return LinkGrammar<Link>::around("Jc2RumbleArgs", std::move(own), grammar_kit::jc2_options::rumble_options);
}

template <class Link>
auto SharedWords<Link>::read_rumble(const Matches& own) -> Read<RumbleArgs<Link>> {
  return words_detail::read_linked<Link, RumbleArgs<Link>>(own, [](zv::args::Reader& r) {
    RumbleArgs<Link> v{};
    v.effect = r.get<std::string>("effect");
    v.side = r.get<std::string>("side");
    return v;
  });
}

template <class Link>
auto SharedWords<Link>::read_disconnect(const Matches& own) -> Read<DisconnectArgs<Link>> {
  return words_detail::read_linked<Link, DisconnectArgs<Link>>(own, [](zv::args::Reader& r) {
    DisconnectArgs<Link> v{};
    v.side = r.get<std::string>("side");
    return v;
  });
}

template <class Link>
auto SharedWords<Link>::read_write_mapping(const Matches& own) -> Read<WriteMappingArgs<Link>> {
  return words_detail::read_linked<Link, WriteMappingArgs<Link>>(own, [](zv::args::Reader& r) {
    WriteMappingArgs<Link> v{};
    v.file = r.get<std::string>("file");
    return v;
  });
}

template <class Link>
zv::args::Command SharedWords<Link>::mapping_file_arguments(Command own) {
  return LinkGrammar<Link>::around("Jc2MappingFileArgs", std::move(own), words_detail::file_only);
}

template <class Link>
auto SharedWords<Link>::read_mapping_file(const Matches& own) -> Read<MappingFileArgs<Link>> {
  return words_detail::read_linked<Link, MappingFileArgs<Link>>(own, [](zv::args::Reader& r) {
    MappingFileArgs<Link> v{};
    v.file = r.get<std::string>("file");
    return v;
  });
}

template <class Link>
zv::args::Command SharedWords<Link>::mapping_import_arguments(Command own) {
  return LinkGrammar<Link>::around("Jc2MappingImportArgs", std::move(own), words_detail::import_options);
}

template <class Link>
auto SharedWords<Link>::read_mapping_import(const Matches& own) -> Read<MappingImportArgs<Link>> {
  return words_detail::read_linked<Link, MappingImportArgs<Link>>(own, [](zv::args::Reader& r) {
    MappingImportArgs<Link> v{};
    v.file = r.get<std::string>("file");
    v.dry_run = r.get<bool>("dry_run");
    v.readback = r.get<bool>("readback");
    return v;
  });
}

template <class Link>
auto SharedWords<Link>::read_mapping_preset(const Matches& own) -> Read<MappingPresetArgs<Link>> {
  return words_detail::read_linked<Link, MappingPresetArgs<Link>>(own, [](zv::args::Reader& r) {
    MappingPresetArgs<Link> v{};
    v.name = r.get<std::string>("name");
    v.dry_run = r.get<bool>("dry_run");
    v.readback = r.get<bool>("readback");
    return v;
  });
}

template <class Link>
zv::args::Command SharedWords<Link>::mapping_set_arguments(Command own) {
  return LinkGrammar<Link>::around("Jc2MappingSetArgs", std::move(own), grammar_kit::jc2_options::mapping_set_options);
}

template <class Link>
auto SharedWords<Link>::read_mapping_set(const Matches& own) -> Read<MappingSetArgs<Link>> {
  return words_detail::read_linked<Link, MappingSetArgs<Link>>(
      own, grammar_kit::jc2_options::read_mapping_set<MappingSetArgs<Link>>);
}

template <class Link>
zv::args::Command SharedWords<Link>::mapping_bind_arguments(Command own) {
  return LinkGrammar<Link>::around("Jc2MappingBindArgs", std::move(own),
                                   grammar_kit::jc2_options::mapping_bind_options);
}

template <class Link>
auto SharedWords<Link>::read_mapping_bind(const Matches& own) -> Read<MappingBindArgs<Link>> {
  return words_detail::read_linked<Link, MappingBindArgs<Link>>(
      own, grammar_kit::jc2_options::read_mapping_bind<MappingBindArgs<Link>>);
}

template <class Link>
zv::args::Command SharedWords<Link>::mapping_vector_arguments(Command own) {
  return LinkGrammar<Link>::around("Jc2MappingVectorArgs", std::move(own),
                                   grammar_kit::jc2_options::mapping_vector_options);
}

template <class Link>
auto SharedWords<Link>::read_mapping_vector(const Matches& own) -> Read<MappingVectorArgs<Link>> {
  return words_detail::read_linked<Link, MappingVectorArgs<Link>>(
      own, grammar_kit::jc2_options::read_mapping_vector<MappingVectorArgs<Link>>);
}

template <class Link>
zv::args::Command SharedWords<Link>::imu_channel_set_arguments(Command own) {
  return LinkGrammar<Link>::around_settings("Jc2ImuChannelSetArgs", std::move(own),
                                            grammar_kit::jc2_options::imu_channel_set_options);
}

template <class Link>
auto SharedWords<Link>::read_imu_channel_set(const Matches& own) -> Read<ImuChannelSetArgs<Link>> {
  return words_detail::read_linked<Link, ImuChannelSetArgs<Link>>(
      own, grammar_kit::jc2_options::read_imu_channel_set<ImuChannelSetArgs<Link>>);
}

template <class Link>
zv::args::Command SharedWords<Link>::imu_aim_set_arguments(Command own) {
  return LinkGrammar<Link>::around_settings("Jc2ImuAimSetArgs", std::move(own),
                                            grammar_kit::jc2_options::imu_aim_set_options);
}

template <class Link>
auto SharedWords<Link>::read_imu_aim_set(const Matches& own) -> Read<ImuAimSetArgs<Link>> {
  return words_detail::read_linked<Link, ImuAimSetArgs<Link>>(
      own, grammar_kit::jc2_options::read_imu_aim_set<ImuAimSetArgs<Link>>);
}

template <class Link>
zv::args::Command SharedWords<Link>::imu_mouse_set_arguments(Command own) {
  return LinkGrammar<Link>::around_settings("Jc2ImuMouseSetArgs", std::move(own),
                                            grammar_kit::jc2_options::imu_mouse_set_options);
}

template <class Link>
auto SharedWords<Link>::read_imu_mouse_set(const Matches& own) -> Read<ImuMouseSetArgs<Link>> {
  return words_detail::read_linked<Link, ImuMouseSetArgs<Link>>(
      own, grammar_kit::jc2_options::read_imu_mouse_set<ImuMouseSetArgs<Link>>);
}

}  // namespace zv::cli::commands::jc2::records
