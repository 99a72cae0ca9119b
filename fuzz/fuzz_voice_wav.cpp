// A WAV file from arbitrary bytes, read as `voice feed-file` reads it: samples at the asked rate,
// or a message. What reads cuts into chunks that hold every sample once, and the samples written
// as a WAV file (as the external recogniser gets them) read back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zv/core/fatal.hpp>
#include <zv/voice/audio_file.hpp>

#include "support/scratch.hpp"

namespace af = zv::voice::audio_file;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = zv::fuzz::scratch() / "audio.wav";
  zv::fuzz::write_file(path, std::span(data, size));
  for (std::uint32_t rate : {16000u, 44100u}) {
    auto samples = af::read_wav(path, rate);
    if (!samples) {
      if (samples.error().message().empty()) zv::core::fatal("wav fuzz: refusal without a message");
      continue;
    }
    const auto audio = af::chunk_samples(path, *samples, rate, 1, 20);
    if (audio.chunk_count != audio.chunks.size() || af::collect_samples(audio) != *samples)
      zv::core::fatal("wav fuzz: the chunks do not hold the samples");
    const auto written = af::wav_bytes(1, rate, *samples);
    auto back = af::decode_wav_bytes(written, rate);
    if (!back || *back != *samples) zv::core::fatal("wav fuzz: written samples do not read back");
  }
  return 0;
}
