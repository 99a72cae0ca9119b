#pragma once
// Audio files for voice tests: decoded to mono signed 16-bit samples at a chosen rate and cut
// into chunks as a microphone would deliver them; and the WAV writer. WAV files (8/16-bit
// integer PCM, 32-bit float) are read here; anything else goes through `ffmpeg`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/voice/error.hpp>

namespace zv::voice::audio_file {

struct AudioChunk {
  std::vector<std::int16_t> samples;
  std::uint64_t index = 0;
  std::uint64_t start_ms = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
};

struct DecodedAudio {
  std::filesystem::path file;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  std::uint64_t chunk_ms = 0;
  std::uint64_t chunk_count = 0;
  std::uint64_t duration_ms = 0;
  std::vector<AudioChunk> chunks;

  // {channels, chunk_ms, chunks, duration_ms, file, sample_rate}; fails with "path contains
  // invalid UTF-8 characters".
  std::expected<nlohmann::json, std::string> summary_json() const;
};

// Checks the arguments before touching the file, reads a ".wav" (any case) with read_wav and
// falls back to ffmpeg when that fails, decodes anything else with ffmpeg, then chunks.
std::expected<DecodedAudio, VoiceError> load_file_stream(const std::filesystem::path& path, std::uint32_t target_rate,
                                                         std::uint16_t channels, std::uint64_t chunk_ms);

// Mono samples at `target_rate`, mixed down and linearly resampled.
std::expected<std::vector<std::int16_t>, VoiceError> read_wav(const std::filesystem::path& path,
                                                              std::uint32_t target_rate);
// The same from the file's bytes.
std::expected<std::vector<std::int16_t>, VoiceError> decode_wav_bytes(std::span<const std::uint8_t> bytes,
                                                                      std::uint32_t target_rate);

// `ffmpeg` from PATH, raw s16le on its standard output, waited for without a limit.
std::expected<std::vector<std::int16_t>, VoiceError> decode_with_ffmpeg(const std::filesystem::path& path,
                                                                        std::uint32_t target_rate,
                                                                        std::uint16_t channels);

DecodedAudio chunk_samples(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                           std::uint32_t sample_rate, std::uint16_t channels, std::uint64_t chunk_ms);

std::vector<std::int16_t> collect_samples(const DecodedAudio& audio);
std::expected<void, VoiceError> write_wav(const std::filesystem::path& path, const DecodedAudio& audio);
std::expected<void, VoiceError> write_wav_file(const std::filesystem::path& path, std::uint16_t channels,
                                               std::uint32_t sample_rate, std::span<const std::int16_t> samples);
// The same, for a file that must not exist yet (a temporary in a shared folder): an existing
// file or link at the path is an Io error and is left alone.
std::expected<void, VoiceError> write_new_wav_file(const std::filesystem::path& path, std::uint16_t channels,
                                                   std::uint32_t sample_rate, std::span<const std::int16_t> samples);
// The 44-byte header and the samples, as write_wav_file writes them.
std::vector<std::uint8_t> wav_bytes(std::uint16_t channels, std::uint32_t sample_rate,
                                    std::span<const std::int16_t> samples);

std::vector<std::int16_t> pcm_u8_to_i16(std::span<const std::uint8_t> bytes);
std::vector<std::int16_t> le_bytes_to_i16(std::span<const std::uint8_t> bytes);
std::vector<std::int16_t> f32_bytes_to_i16(std::span<const std::uint8_t> bytes);
std::int16_t f32_to_i16(float x);

std::vector<std::int16_t> mix_down(std::span<const std::int16_t> interleaved, std::uint16_t channels);
std::vector<std::int16_t> resample_linear(std::span<const std::int16_t> samples, std::uint32_t from_rate,
                                          std::uint32_t to_rate);

}  // namespace zv::voice::audio_file
