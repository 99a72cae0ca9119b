/*
 * Keeps the table of joint names and reads poses from JSON. Record tables describe a joint and a
 * pose, and the parse functions return either the value or the reader's message as text. Rules
 * refer to joints by name, and joint_from_name turns such a name into an index.
 */
#include <zv/perception/pose.hpp>

#include <limits>

#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>

namespace zv::perception::pose {

namespace j = zv::core::json;

// The position in this list is the joint's index, so changing the order changes which joint a name
// refers to.
const std::array<std::string_view, joint_count> joint_names{
    "nose",          "neck",          "leftShoulder", "rightShoulder", "leftElbow",
    "rightElbow",    "leftWrist",     "rightWrist",   "leftHand",      "rightHand",
    "leftHip",       "rightHip",      "hipCenter",    "torsoCenter",   "leftKnee",
    "rightKnee",     "leftAnkle",     "rightAnkle",   "leftHeel",      "rightHeel",
    "leftFootIndex", "rightFootIndex", "leftEye",     "rightEye",      "leftEar",
    "rightEar",
};

// Compares exactly, including case: "nose" gives 0 and "rightEar" gives 25. Callers must check for
// unknown_joint before using the result as an index.
std::uint8_t joint_from_name(std::string_view name) {
  for (std::size_t i = 0; i < joint_count; ++i) {
    if (joint_names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return unknown_joint;
}

Pose26 empty_pose() {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  Pose26 p;
  // NaN coordinates keep an unfilled joint from passing for one at the origin.
  p.joints.fill(JointPoint{nan, nan, nan, 0.0F});
  return p;
}

const j::Record<JointPoint>& json_record(j::For<JointPoint>) {
  static const j::Record<JointPoint> r{"JointPoint", {
      j::required("x", &JointPoint::x),
      j::required("y", &JointPoint::y),
      j::required("z", &JointPoint::z),
      j::required("score", &JointPoint::score),
  }};
  return r;
}

const j::Record<Pose26>& json_record(j::For<Pose26>) {
  static const j::Record<Pose26> r{"Pose26", {
      j::required("joints", &Pose26::joints),
      j::required("frame_id", &Pose26::frame_id),
      j::required("timestamp_ns", &Pose26::timestamp_ns),
  }};
  return r;
}

std::expected<JointPoint, std::string> JointPoint::deserialize_json(std::string_view text) {
  auto r = j::read<JointPoint>(text);
  if (!r) return std::unexpected(r.error().message());
  return *r;
}

std::expected<Pose26, std::string> Pose26::deserialize_json(std::string_view text) {
  auto r = j::read<Pose26>(text);
  if (!r) return std::unexpected(r.error().message());
  return *r;
}

// One pose that cannot be read fails the whole dump; no partial list is returned.
std::expected<std::vector<Pose26>, std::string> parse_pose_dump(std::string_view text) {
  auto r = j::read<std::vector<Pose26>>(text);
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

}  // namespace zv::perception::pose
