#pragma once

// The result of a successful parse: per command level, the values of every
// argument the level defines (given, defaulted or absent) and the selected
// subcommand. Typed getters turn it into plain records:
//
//   zv::args::Reader r{m};
//   Hot hot{.size = r.get<std::uint32_t>("size")};
//   if (auto e = r.error()) return std::unexpected(*e);
//
// Asking for an id the level does not define, or with a type other than the
// one the definition declares, is a broken invariant of the program and ends
// it (zv::core::fatal); user mistakes never reach here.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>

namespace zv::args {

enum class ValueSource : std::uint8_t { absent, default_value, command_line };

using Value = std::variant<bool, std::string, std::int64_t, std::uint64_t>;

struct MatchedArg {
  std::string id;
  ValueKind kind = ValueKind::text;
  IntKind int_kind = IntKind::i64;
  ValueSource source = ValueSource::absent;
  bool global = false;
  std::vector<Value> values;
};

// Errors of the readers that turn matches into records. They only arise when
// a grammar and its record disagree.
enum class ReadErrorKind : std::uint8_t { missing_subcommand, unrecognized_subcommand, missing_argument };
struct ReadError {
  ReadErrorKind kind;
  std::string message;
};
ReadError missing_subcommand_error();
ReadError unrecognized_subcommand_error(std::string_view name);
ReadError missing_argument_error(std::string_view id);

class ArgMatches {
 public:
  // The argument with this id; ends the program when the level does not define it.
  const MatchedArg& arg(std::string_view id) const;
  // True when given on the command line or filled from a default.
  bool contains(std::string_view id) const { return arg(id).source != ValueSource::absent; }
  ValueSource source(std::string_view id) const { return arg(id).source; }
  // True when the switch was given. Ends the program when `id` is not a switch.
  bool get_flag(std::string_view id) const;

  // The value of `id` as T: std::string, bool or an integer type for a single
  // value (std::nullopt when absent), std::vector<...> through get_many.
  template <class T>
  std::optional<T> get_one(std::string_view id) const;
  template <class T>
  std::vector<T> get_many(std::string_view id) const;

  // Empty when no subcommand was selected.
  std::string_view subcommand_name() const { return sub_name_; }
  // The matches of the selected subcommand; ends the program when there is none.
  const ArgMatches& subcommand_matches() const;

  // Used by the parser.
  MatchedArg& add(MatchedArg a);
  MatchedArg* find(std::string_view id);
  const MatchedArg* find(std::string_view id) const;
  void set_subcommand(std::string name, ArgMatches m);
  ArgMatches* subcommand_ptr() { return sub_.empty() ? nullptr : &sub_.front(); }
  const std::vector<MatchedArg>& args() const { return args_; }

 private:
  std::vector<MatchedArg> args_;
  std::string sub_name_;
  std::vector<ArgMatches> sub_;  // zero or one
};

namespace detail {
[[noreturn]] void mismatch(const MatchedArg& a, std::string_view wanted);
template <class T>
constexpr bool is_int = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <class T>
constexpr IntKind int_kind() {
  if constexpr (std::is_same_v<T, std::int8_t>) return IntKind::i8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return IntKind::i16;
  else if constexpr (std::is_same_v<T, std::int32_t>) return IntKind::i32;
  else if constexpr (std::is_same_v<T, std::int64_t>) return IntKind::i64;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return IntKind::u8;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return IntKind::u16;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return IntKind::u32;
  else return IntKind::u64;
}
template <class T>
constexpr std::string_view type_name() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, std::string>) return "string";
  else return name(int_kind<T>());
}
template <class T>
void check_type(const MatchedArg& a) {
  if constexpr (std::is_same_v<T, bool>) {
    if (a.kind != ValueKind::flag) mismatch(a, "bool");
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (a.kind != ValueKind::text && a.kind != ValueKind::path) mismatch(a, "string");
  } else {
    static_assert(is_int<T>, "get<T>: T must be bool, std::string or an integer type");
    if (a.kind != ValueKind::integer || a.int_kind != int_kind<T>()) mismatch(a, type_name<T>());
  }
}
template <class T>
T convert(const Value& v) {
  if constexpr (std::is_same_v<T, bool>) return std::get<bool>(v);
  else if constexpr (std::is_same_v<T, std::string>) return std::get<std::string>(v);
  else if constexpr (std::is_signed_v<T>) return static_cast<T>(std::get<std::int64_t>(v));
  else return static_cast<T>(std::get<std::uint64_t>(v));
}
}  // namespace detail

template <class T>
std::optional<T> ArgMatches::get_one(std::string_view id) const {
  const MatchedArg& a = arg(id);
  detail::check_type<T>(a);
  if (a.values.empty()) return std::nullopt;
  return detail::convert<T>(a.values.front());
}

template <class T>
std::vector<T> ArgMatches::get_many(std::string_view id) const {
  const MatchedArg& a = arg(id);
  detail::check_type<T>(a);
  std::vector<T> out;
  out.reserve(a.values.size());
  for (const Value& v : a.values) out.push_back(detail::convert<T>(v));
  return out;
}

// Reads the values of one level into a record, remembering the first failure
// so that a record can be filled in one expression and checked once.
class Reader {
 public:
  explicit Reader(const ArgMatches& m) : m_(m) {}

  // T is a scalar (std::string, bool, integer), std::optional<scalar> or
  // std::vector<scalar>. A scalar that is absent records the missing-argument
  // error naming `id` and gives T{}; a switch is never absent.
  template <class T>
  T get(std::string_view id) {
    if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string>) {
      if constexpr (std::is_same_v<T, std::optional<typename T::value_type>>) {
        return m_.get_one<typename T::value_type>(id);
      } else {
        return m_.get_many<typename T::value_type>(id);
      }
    } else {
      auto v = m_.get_one<T>(id);
      if (!v) {
        if (!error_) error_ = missing_argument_error(id);
        return T{};
      }
      return std::move(*v);
    }
  }

  // The selected subcommand's name; records the missing-subcommand error when none.
  std::string_view subcommand() {
    if (m_.subcommand_name().empty() && !error_) error_ = missing_subcommand_error();
    return m_.subcommand_name();
  }

  void fail(ReadError e) {
    if (!error_) error_ = std::move(e);
  }
  const std::optional<ReadError>& error() const { return error_; }

 private:
  const ArgMatches& m_;
  std::optional<ReadError> error_;
};

}  // namespace zv::args
