#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zv::perception::pose {

// One joint as the pose source gives it; no unit or range is imposed.
struct JointPoint {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
  float score = 0.0F;

  // One joint from JSON text: {x, y, z, score} or [x, y, z, score].
  static std::expected<JointPoint, std::string> deserialize_json(std::string_view text);
};

inline constexpr std::size_t joint_count = 26;

// The value joint_from_name returns for a name outside the joint table.
inline constexpr std::uint8_t unknown_joint = 26;

using Joints = std::array<JointPoint, joint_count>;

// One body pose; the joint count is part of the type.
struct Pose26 {
  Joints joints{};
  std::uint64_t frame_id = 0;
  std::uint64_t timestamp_ns = 0;

  // One frame from JSON text, by the pose-dump rules below.
  static std::expected<Pose26, std::string> deserialize_json(std::string_view text);
};

// The joint names in index order.
extern const std::array<std::string_view, joint_count> joint_names;

// Index of the joint named exactly `name` (no case folding, no trimming),
// or unknown_joint.
std::uint8_t joint_from_name(std::string_view name);

// A joint is present when x and y are numbers and the score is above 0;
// z takes no part.
inline bool is_present(const JointPoint& j) {
  return j.x == j.x && j.y == j.y && j.score > 0.0F;
}

// Every joint NaN with score 0; frame id and time 0.
Pose26 empty_pose();

// Reads a pose-dump file's text: one JSON array of frames, each an object
// {joints, frame_id, timestamp_ns} or the array [joints, frame_id, timestamp_ns],
// each joint an object {x, y, z, score} or an array of four numbers.
// The error is the reader's message followed by " at line L column C".
std::expected<std::vector<Pose26>, std::string> parse_pose_dump(std::string_view text);

}  // namespace zv::perception::pose
