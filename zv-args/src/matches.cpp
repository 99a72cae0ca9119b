/*
 * Stores the arguments matched for one command, with the selected subcommand's matches nested
 * inside, and makes the errors readers report. Lookups go by id; asking for an id the command does
 * not have is a programming error and ends in fatal.
 */
#include <zv/args/matches.hpp>

#include <zv/core/fatal.hpp>

namespace zv::args {

ReadError missing_subcommand_error() {
  return {ReadErrorKind::missing_subcommand, "a subcommand is required but one was not provided"};
}

ReadError unrecognized_subcommand_error(std::string_view name) {
  return {ReadErrorKind::unrecognized_subcommand, "unrecognized subcommand '" + std::string(name) + "'"};
}

ReadError missing_argument_error(std::string_view id) {
  return {ReadErrorKind::missing_argument, "the following required argument was not provided: " + std::string(id)};
}

// Returns null for an unknown id, and the first entry if an id occurs twice.
const MatchedArg* ArgMatches::find(std::string_view id) const {
  for (const auto& a : args_)
    if (a.id == id) return &a;
  return nullptr;
}

MatchedArg* ArgMatches::find(std::string_view id) {
  for (auto& a : args_)
    if (a.id == id) return &a;
  return nullptr;
}

const MatchedArg& ArgMatches::arg(std::string_view id) const {
  const MatchedArg* a = find(id);
  // The dereference below relies on fatal not returning.
  if (!a) zv::core::fatal("`" + std::string(id) + "` is not the id of an argument of this command");
  return *a;
}

// A switch without a value reads as false.
bool ArgMatches::get_flag(std::string_view id) const { return get_one<bool>(id).value_or(false); }

const ArgMatches& ArgMatches::subcommand_matches() const {
  if (sub_.empty()) zv::core::fatal("no subcommand was selected");
  return sub_.front();
}

// Does not look for an existing entry with the same id.
MatchedArg& ArgMatches::add(MatchedArg a) {
  args_.push_back(std::move(a));
  return args_.back();
}

void ArgMatches::set_subcommand(std::string name, ArgMatches m) {
  sub_name_ = std::move(name);
  // Clearing first keeps at most one nested entry, which subcommand_matches reads from the front.
  sub_.clear();
  sub_.push_back(std::move(m));
}

namespace detail {

[[noreturn]] void mismatch(const MatchedArg& a, std::string_view wanted) {
  std::string_view held;
  switch (a.kind) {
    case ValueKind::flag: held = "bool"; break;
    // Text and path are both reported as "string"; integers are named by their exact type, such as
    // "i32".
    case ValueKind::text:
    case ValueKind::path: held = "string"; break;
    case ValueKind::integer: held = name(a.int_kind); break;
  }
  zv::core::fatal("Mismatch between definition and access of `" + a.id + "`: it holds " + std::string(held) +
                  ", read as " + std::string(wanted));
}

}  // namespace detail

}  // namespace zv::args
