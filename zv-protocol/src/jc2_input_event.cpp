/*
 * Turns decoded controller input into JSON along two parallel paths: write_json streams text into
 * a Writer, while to_json_value builds a nlohmann tree. A Jc2InputEventRecord holds raw report
 * values plus a list of JoyconInput events, and on both paths it hands each event to the matching
 * JoyconInput method. The keys are spelled out by hand in each path, so a field added to one must
 * be added to the other. to_json_text on either type wraps write_json around a fresh Writer.
 */
#include "zv/protocol/jc2_input_event.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "zv/core/json.hpp"

namespace zv::protocol::jc2 {

namespace {

using nlohmann::json;
namespace cj = zv::core::json;

// Only 1 reads as right; 0 and every other value come out as "left".
std::string_view side_text(std::uint8_t side) { return side == 1 ? "right" : "left"; }
// Codes 0 and 1 have their own names; 2 and up all read "fallback".
std::string_view side_source_text(std::uint8_t s) { return s == 0 ? "arg" : s == 1 ? "name" : "fallback"; }

// A value tree keeps doubles; take the f32's shortest text so that printing shows "0.1",
// not the widened double.
json f32_value(float v) {
  // JSON has no NaN or infinity, so they become null here and never reach the number parse below.
  if (!std::isfinite(v)) return nullptr;
  const std::string text = cj::format_f32(v);
  // For 0.1f the text "0.1" parses to the double nearest 0.1, where a plain cast would give
  // 0.10000000149011612.
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

void write_f32s(cj::Writer& w, const std::array<float, 3>& a) {
  w.begin_array();
  for (float f : a) w.f32(f);
  w.end_array();
}

void write_texts(cj::Writer& w, const std::vector<std::string>& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

}  // namespace

// Produces an object with a single key, the event's kind, whose value holds that kind's fields,
// for example {"Stick":{"side":"Left","x":-5,"y":12}}. Each branch opens the inner object and the
// shared end_object after the branches closes it, so a new branch must leave exactly one object
// open.
void JoyconInput::write_json(cj::Writer& w) const {
  w.begin_object();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Button>) {
          w.key("Button").begin_object();
          w.key("mask").unsigned_integer(e.mask);
          w.key("pressed").unsigned_integer(e.pressed);
          w.key("released").unsigned_integer(e.released);
        } else if constexpr (std::is_same_v<E, Stick>) {
          w.key("Stick").begin_object();
          w.key("side").string(e.side == 1 ? "Right" : "Left");
          w.key("x").integer(e.x);
          w.key("y").integer(e.y);
        } else if constexpr (std::is_same_v<E, Imu>) {
          w.key("Imu").begin_object();
          w.key("accel");
          write_f32s(w, e.accel);
          w.key("gyro");
          write_f32s(w, e.gyro);
        } else if constexpr (std::is_same_v<E, OpticalMouse>) {
          w.key("OpticalMouse").begin_object();
          w.key("dx").integer(e.dx);
          w.key("dy").integer(e.dy);
          w.key("surface").unsigned_integer(e.surface);
        } else {
          // The last alternative is caught by else with no type test; another type added to the
          // variant would land here and needs its own branch above.
          w.key("NsoGcTrigger").begin_object();
          w.key("l").unsigned_integer(e.l);
          w.key("r").unsigned_integer(e.r);
        }
        w.end_object();
      },
      event);
  w.end_object();
}

std::string JoyconInput::to_json_text() const {
  cj::Writer w;
  write_json(w);
  return w.take();
}

// The visitor fills in the kind name and the fields, and the one-key object is put together after
// it returns. nlohmann::json keeps object keys sorted, so dumped text can differ in key order from
// to_json_text.
json JoyconInput::to_json_value() const {
  json fields = json::object();
  std::string variant;
  // Each value is made as a json before it is assigned: given a braced list inside this generic
  // lambda, clang (14 to 16) never destroys the value that the assignment swaps out, and leaks it.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Button>) {
          variant = "Button";
          fields = json{{"mask", e.mask}, {"pressed", e.pressed}, {"released", e.released}};
        } else if constexpr (std::is_same_v<E, Stick>) {
          variant = "Stick";
          fields = json{{"side", e.side == 1 ? "Right" : "Left"}, {"x", e.x}, {"y", e.y}};
        } else if constexpr (std::is_same_v<E, Imu>) {
          variant = "Imu";
          json accel = json::array(), gyro = json::array();
          for (float f : e.accel) accel.push_back(f32_value(f));
          for (float f : e.gyro) gyro.push_back(f32_value(f));
          fields = json{{"accel", accel}, {"gyro", gyro}};
        } else if constexpr (std::is_same_v<E, OpticalMouse>) {
          variant = "OpticalMouse";
          fields = json{{"dx", e.dx}, {"dy", e.dy}, {"surface", e.surface}};
        } else {
          variant = "NsoGcTrigger";
          fields = json{{"l", e.l}, {"r", e.r}};
        }
      },
      event);
  json out = json::object();
  out[variant] = std::move(fields);
  return out;
}

void Jc2InputEventRecord::write_json(cj::Writer& w) const {
  w.begin_object();
  w.key("side").string(side_text(side));
  w.key("side_source").string(side_source_text(side_source));
  w.key("seq").unsigned_integer(seq);
  w.key("button_mask").unsigned_integer(button_mask);
  w.key("pressed").unsigned_integer(pressed);
  w.key("released").unsigned_integer(released);
  w.key("buttons");
  write_texts(w, buttons);
  w.key("pressed_buttons");
  write_texts(w, pressed_buttons);
  w.key("released_buttons");
  write_texts(w, released_buttons);
  w.key("stick_x").integer(stick_x);
  w.key("stick_y").integer(stick_y);
  w.key("accel").begin_array();
  for (auto v : accel) w.integer(v);
  w.end_array();
  w.key("gyro").begin_array();
  for (auto v : gyro) w.integer(v);
  w.end_array();
  w.key("gyro_valid").boolean(gyro_valid);
  w.key("raw_len").unsigned_integer(raw_len);
  w.key("raw_hex").string(raw_hex);
  w.key("events").begin_array();
  // Each event writes one complete object into the open array, in list order.
  for (const auto& e : events) e.write_json(w);
  w.end_array();
  w.end_object();
}

std::string Jc2InputEventRecord::to_json_text() const {
  cj::Writer w;
  write_json(w);
  return w.take();
}

json Jc2InputEventRecord::to_json_value() const {
  json j = json::object();
  j["side"] = std::string(side_text(side));
  j["side_source"] = std::string(side_source_text(side_source));
  j["seq"] = seq;
  j["button_mask"] = button_mask;
  j["pressed"] = pressed;
  j["released"] = released;
  j["buttons"] = buttons;
  j["pressed_buttons"] = pressed_buttons;
  j["released_buttons"] = released_buttons;
  j["stick_x"] = stick_x;
  j["stick_y"] = stick_y;
  j["accel"] = accel;
  j["gyro"] = gyro;
  j["gyro_valid"] = gyro_valid;
  j["raw_len"] = raw_len;
  j["raw_hex"] = raw_hex;
  // Starting from an array and not a null value makes an empty event list come out as [].
  json events_value = json::array();
  for (const auto& e : events) events_value.push_back(e.to_json_value());
  j["events"] = std::move(events_value);
  return j;
}

}  // namespace zv::protocol::jc2
