#pragma once
// In-process stand-in for the system's audio stack: a fixed list of capture devices, or a
// failure to enumerate them.

#include <string>
#include <utility>

#include <zv/platform/audio.hpp>

namespace zv::testkit {

class FakeAudio final : public zv::platform::audio::AudioBackend {
 public:
  explicit FakeAudio(zv::platform::audio::AudioInputs inputs) : result_(std::move(inputs)) {}
  static FakeAudio failing(std::string text) { return FakeAudio(std::unexpected(std::move(text))); }

  std::expected<zv::platform::audio::AudioInputs, std::string> input_devices() override { return result_; }

 private:
  explicit FakeAudio(std::expected<zv::platform::audio::AudioInputs, std::string> r) : result_(std::move(r)) {}
  std::expected<zv::platform::audio::AudioInputs, std::string> result_;
};

}  // namespace zv::testkit
