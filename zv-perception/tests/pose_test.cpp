/*
 * Checks joint name lookup, the rule for when a joint counts as present, and the JSON reader that
 * turns a pose dump into frames. joints_json builds the joint arrays that go into the frame texts.
 * The reader returns either a value or an error text, and the tests settle which one they hold
 * before they look inside. Cases in tables carry a label that SCOPED_TRACE prints with a failure.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <zv/perception/pose.hpp>

namespace zv::perception::pose {
namespace pose_test {

// Joins `count` copies of `joint` with commas: 2 and "7" give "[7,7]", 0 gives "[]". The count is
// not held to 26, so the refusal cases can ask for 25 or 27.
std::string joints_json(int count, const std::string& joint = "[1, 2, 3, 1]") {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + joint;
  return s + "]";
}

TEST(PoseJoints, NamesAreLookedUpExactly) {
  EXPECT_EQ(joint_from_name("nose"), 0);
  EXPECT_EQ(joint_from_name("torsoCenter"), 13);
  EXPECT_EQ(joint_from_name("rightEar"), 25);
  for (const char* bad : {"Nose", "nose ", " nose", "", "tail"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(joint_from_name(bad), unknown_joint);
  }
  for (std::size_t i = 0; i < joint_count; ++i) EXPECT_EQ(joint_from_name(joint_names[i]), i);
}

TEST(PoseJoints, Presence) {
  const float nan = std::nanf("");
  struct C {
    const char* why;
    JointPoint j;
    bool present;
  };
  // Presence takes a score above zero, however small, and an x and y that are numbers. NaN has
  // rows of its own because `NaN <= 0` is false: a check written that way would let it through.
  const C cases[] = {
      {"valid", {1, 2, 3, 0.5F}, true},
      {"score 0", {1, 2, 3, 0}, false},
      {"negative score", {1, 2, 3, -1}, false},
      {"NaN score", {1, 2, 3, nan}, false},
      {"NaN x", {nan, 2, 3, 1}, false},
      {"NaN y", {1, nan, 3, 1}, false},
      {"NaN z does not matter", {1, 2, nan, 0.01F}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_present(c.j), c.present);
  }
  const Pose26 e = empty_pose();
  for (const auto& j : e.joints) EXPECT_FALSE(is_present(j));
  EXPECT_EQ(e.frame_id, 0U);
  EXPECT_EQ(e.timestamp_ns, 0U);
}

TEST(PoseDump, ReadsBothFormsOfFramesAndJoints) {
  auto empty = parse_pose_dump(" [ ] \n");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->empty());

  const std::string obj_joint = R"({"score": 0.5, "x": 1, "y": 2.5, "z": -3})";
  // The first frame is an object whose members stand in another order than the array form, so they
  // must be matched by name. The second is read by position: joints, frame id 4, timestamp 1023.
  const std::string text = "[" + std::string(R"({"confidence": 1, "timestamp_ns": 990, "frame_id": 3, "joints": )") +
                           joints_json(26, obj_joint) + "}, [" + joints_json(26) + ", 4, 1023]]";
  auto frames = parse_pose_dump(text);
  ASSERT_TRUE(frames.has_value()) << frames.error();
  ASSERT_EQ(frames->size(), 2U);
  EXPECT_EQ((*frames)[0].frame_id, 3U);
  EXPECT_EQ((*frames)[0].timestamp_ns, 990U);
  EXPECT_EQ((*frames)[0].joints[25].x, 1.0F);
  EXPECT_EQ((*frames)[0].joints[25].y, 2.5F);
  EXPECT_EQ((*frames)[0].joints[25].z, -3.0F);
  EXPECT_EQ((*frames)[0].joints[25].score, 0.5F);
  EXPECT_EQ((*frames)[1].frame_id, 4U);
  EXPECT_EQ((*frames)[1].timestamp_ns, 1023U);
  EXPECT_EQ((*frames)[1].joints[0].z, 3.0F);
  EXPECT_EQ((*frames)[1].joints[0].score, 1.0F);
}

TEST(PoseDump, ReadsSingleJointsAndFrames) {
  auto j = JointPoint::deserialize_json("[1, 2, 3, 1]");
  ASSERT_TRUE(j.has_value()) << j.error();
  EXPECT_EQ(j->x, 1.0F);
  EXPECT_EQ(j->y, 2.0F);
  EXPECT_EQ(j->z, 3.0F);
  EXPECT_EQ(j->score, 1.0F);
  // Numbers are narrowed to float: 1e-50 is too small and becomes 0, while 16777217 (2^24 + 1)
  // lies halfway between two floats and rounds to 16777216. A score of -0 parses, but is not above
  // zero, so the joint is absent.
  auto rounded = JointPoint::deserialize_json(R"({"x": 0.1, "y": 1e-50, "z": 16777217, "score": -0})");
  ASSERT_TRUE(rounded.has_value()) << rounded.error();
  EXPECT_EQ(rounded->x, 0.1F);
  EXPECT_EQ(rounded->y, 0.0F);
  EXPECT_EQ(rounded->z, 16777216.0F);
  EXPECT_FALSE(is_present(*rounded));
  auto f = Pose26::deserialize_json("[" + joints_json(26) + ", 3, 990]");
  ASSERT_TRUE(f.has_value()) << f.error();
  EXPECT_EQ(f->frame_id, 3U);
  EXPECT_EQ(f->timestamp_ns, 990U);
  EXPECT_FALSE(Pose26::deserialize_json("[" + joints_json(26) + ", 3]").has_value());
}

TEST(PoseDump, RefusesMalformedDumpsWithTheReaderText) {
  const std::string j26 = joints_json(26);
  struct C {
    const char* why;
    std::string text;
    std::string message;
  };
  // Too few and too many joints fail differently: 25 is an invalid length, while a 27th element is
  // met as trailing characters. A null coordinate is refused even with score 0, where the joint
  // would be absent anyway.
  const C cases[] = {
      {"not an array", "{}", "invalid type: map, expected a sequence"},
      {"frame is a string", R"(["x"])", "invalid type: string \"x\", expected struct Pose26"},
      {"joint is a number", "[[" + joints_json(26, "7") + ", 1, 2]]", "invalid type: integer `7`, expected struct JointPoint"},
      {"joints are an object", R"([{"joints": {}, "frame_id": 1, "timestamp_ns": 2}])",
       "invalid type: map, expected an array of length 26"},
      {"25 joints", "[[" + joints_json(25) + ", 1, 2]]", "invalid length 25, expected an array of length 26"},
      {"27 joints", "[[" + joints_json(27) + ", 1, 2]]", "trailing characters"},
      {"missing timestamp", R"([{"joints": )" + j26 + R"(, "frame_id": 1}])", "missing field `timestamp_ns`"},
      {"first missing member is named", R"([{"timestamp_ns": 1}])", "missing field `joints`"},
      {"joint object missing score", "[[" + joints_json(26, R"({"x":1,"y":2,"z":3})") + ",1,2]]",
       "missing field `score`"},
      {"repeated member", R"([{"frame_id": 1, "frame_id": 2}])", "duplicate field `frame_id`"},
      {"frame array too short", "[[" + j26 + ", 1]]", "invalid length 2, expected struct Pose26 with 3 elements"},
      {"frame array too long", "[[" + j26 + ", 1, 2, 3]]", "trailing characters"},
      {"joint array too short", "[[" + joints_json(26, "[1,2,3]") + ", 1, 2]]",
       "invalid length 3, expected struct JointPoint with 4 elements"},
      {"null coordinate", "[[" + joints_json(26, "[1,null,3,0]") + ", 1, 2]]", "invalid type: null, expected f32"},
      {"negative frame id", "[[" + j26 + ", -1, 2]]", "invalid value: integer `-1`, expected u64"},
      {"fractional timestamp", "[[" + j26 + ", 1, 2.5]]", "invalid type: floating point `2.5`, expected u64"},
      {"text after the array", "[] x", "trailing characters"},
      {"truncated", "[[", "EOF while parsing a list"},
      {"empty text", "", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_pose_dump(c.text);
    // Must be an ASSERT: error() may not be called on a result that holds a value. It ends the
    // whole loop at the first text accepted.
    ASSERT_FALSE(r.has_value());
    // Compares only the start of the message; the position after it must be there, but its numbers
    // are not checked.
    EXPECT_EQ(r.error().substr(0, c.message.size()), c.message) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

}  // namespace pose_test
}  // namespace zv::perception::pose
