#include <zv/cli/printers/jc2_family.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::printers {

namespace pj = zv::protocol::jc2;
namespace out = zv::cli::app::output;
using nlohmann::json;

namespace {

std::string label_of_word(std::string_view word) {
  if (word == "original_path") return family_label_of(1);
  if (word == "third_party") return family_label_of(2);
  return family_label_of(0);
}

std::string connected_line(std::string_view side, const std::string& left, const std::string& right) {
  const std::string own = side == "left" ? left : side == "right" ? right : family_label_of(0);
  return fmt::format("JC2 {} connected: {}; left={}, right={}", side, own, left, right);
}

}  // namespace

void print_ble_jc2_family(bool as_json, const Jc2Families& f) {
  if (as_json) {
    out::print_json_value(f.to_json_value());
    return;
  }
  out::write_line_stdout(fmt::format("Left  family: {}", pj::name(f.left)));
  out::write_line_stdout(fmt::format("Right family: {}", pj::name(f.right)));
}

void print_usb_jc2_family(bool as_json, const Jc2Families& f) {
  if (as_json) {
    out::print_json_value(f.to_json_value());
    return;
  }
  out::write_line_stdout(out::cyan("JC2 Device Family:"));
  out::print_dim_str(fmt::format("  Left : {}", pj::name(f.left)));
  out::print_dim_str(fmt::format("  Right: {}", pj::name(f.right)));
}

std::string family_label_of(std::uint8_t code) {
  switch (code) {
    case 1:
      return "original_path (原装 Joy-Con 2 路径)";
    case 2:
      return "third_party (第三方兼容手柄)";
    default:
      return "unknown/not connected";
  }
}

std::string format_jc2_family(std::array<std::uint8_t, 2> codes) {
  return fmt::format("JC2 family: left={}, right={}", family_label_of(codes[0]), family_label_of(codes[1]));
}

std::string family_label(std::string_view side, std::array<std::uint8_t, 2> codes) {
  return connected_line(side, family_label_of(codes[0]), family_label_of(codes[1]));
}

std::string json_name_field(const json& object, std::string_view key) {
  if (!object.is_object()) return "unknown";
  const std::string name_key = std::string(key) + "_name";
  auto it = object.find(name_key);
  if (it == object.end()) it = object.find(key);
  if (it == object.end() || !it->is_string()) return "unknown";
  return it->get<std::string>();
}

std::optional<std::string> format_family_report(const json& reply) {
  if (!reply.is_object() || !reply.contains("family")) return std::nullopt;
  const auto& f = reply["family"];
  return fmt::format("JC2 family: left={}, right={}", label_of_word(json_name_field(f, "left")),
                     label_of_word(json_name_field(f, "right")));
}

std::optional<std::string> format_family_report_json(std::string_view side, const json& reply) {
  if (!reply.is_object() || !reply.contains("family")) return std::nullopt;
  const auto& f = reply["family"];
  return connected_line(side, label_of_word(json_name_field(f, "left")), label_of_word(json_name_field(f, "right")));
}

std::string jc2_family_detail(const Jc2Families& f) {
  const auto codes = f.to_bytes();
  return fmt::format("left_family={}, right_family={}", family_label_of(codes[0]), family_label_of(codes[1]));
}

}  // namespace zv::cli::commands::printers
