#pragma once

// Member checks shared by the document walk and the mappingV7 checks. Each
// appends at most one fault line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv::codec::actionset::detail {

using Faults = std::vector<std::string>;

const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
// Sets a member; a null (or, defensively, any non-object) becomes an object first.
void set_member(nlohmann::json& target, std::string_view key, nlohmann::json value);

// The integer test of the checks: the value as a double, truncated toward zero
// (saturating) to n, counts as an integer when |n - v| <= 2^-52.
struct IntegerTest {
  bool integral;
  std::int64_t n;
};
IntegerTest integer_test(const nlohmann::json& number);

void require_string_member(const nlohmann::json& object, std::string_view path,
                           std::string_view key, Faults& faults);
void require_bool_member(const nlohmann::json& object, std::string_view path,
                         std::string_view key, Faults& faults);
void check_optional_bool_member(const nlohmann::json& object, std::string_view path,
                                std::string_view key, Faults& faults);
void check_number_or_null_member(const nlohmann::json& object, std::string_view path,
                                 std::string_view key, Faults& faults);
void check_integer_member(const nlohmann::json& object, std::string_view path,
                          std::string_view key, std::int64_t min, std::int64_t max,
                          Faults& faults);
void check_press_type_member(const nlohmann::json& object, std::string_view path,
                             std::string_view key, Faults& faults);

std::string join_path(std::string_view path, std::string_view key);
std::string index_path(std::string_view path, std::string_view key, std::size_t index);

}  // namespace zv::codec::actionset::detail
