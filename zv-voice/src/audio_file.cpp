/*
 * Turns an audio file into 16-bit samples at a requested rate, cut into timed chunks, and writes
 * samples back out as WAV. load_file_stream drives the reading: a .wav file is decoded in this
 * process, while other files, and WAV data the reader refuses for a reason other than size, go to
 * ffmpeg. Both routes end in chunk_samples, and collect_samples joins the chunks again for
 * write_wav. The two file writers share wav_bytes for the format and differ in how they treat an
 * existing file. No state is kept between calls, and failures come back as VoiceError values.
 */
#include <zv/voice/audio_file.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/child_process.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::voice::audio_file {

namespace fs = std::filesystem;

namespace {

// Test audio is short; a file beyond this is refused rather than held in memory.
constexpr std::uintmax_t max_audio_bytes = 512u << 20;

VoiceError decode_error(std::string text) { return VoiceError::audio_decode(std::move(text)); }

// Multiplies, but stops at the 64-bit maximum instead of wrapping round to a small number. The
// division tests for overflow before the product is formed, and a zero first factor skips that
// test to avoid dividing by zero.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Reads two bytes in little-endian order whatever the host's own order is. There is no bounds
// check, so the caller must make sure that i + 1 lies inside the span.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
}
// Needs i + 3 inside the span. Each byte is widened to an unsigned 32-bit value before its shift,
// since a byte of 0x80 or more moved up by 24 would not fit in a signed int.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::uint32_t>(b[i]) | (static_cast<std::uint32_t>(b[i + 1]) << 8) |
         (static_cast<std::uint32_t>(b[i + 2]) << 16) | (static_cast<std::uint32_t>(b[i + 3]) << 24);
}

// Kept in one place because load_file_stream compares an error with this value to tell a refusal
// for size from other failures. A different wording used elsewhere would break that test.
VoiceError too_large() { return VoiceError::io("audio file is too large"); }

// The file's bytes, within the bound and without reading past it first: a file whose size is
// known (a regular file) and above the bound is refused before it is read, and one that does not
// begin with a RIFF/WAVE header is read no further than the header's 12 bytes. One without a known
// size (a pipe, a device) is bounded by the size its RIFF header declares, as a regular file is
// by its own size: it is refused at once when that is above the bound, and as soon as it runs
// past it, so that a header that understates its size never has the stream read on up to the
// bound. The declared size of a regular file is left to the decoder: a header written before
// its length was known may claim any size, and the file's own size already bounds the read.
std::expected<std::vector<std::uint8_t>, VoiceError> read_bytes(const fs::path& path) {
  std::error_code ec;
  // A failed status query also gives false here, so such a path is handled like a stream, and the
  // read itself reports what is wrong with it.
  const bool sized = fs::is_regular_file(path, ec);
  std::vector<std::uint8_t> data;
  // One allocation of the file's size, where growing by doubling could take twice the bound.
  if (const auto size = sized ? fs::file_size(path, ec) : 0; sized && !ec && size <= max_audio_bytes)
    data.reserve(static_cast<std::size_t>(size));
  // Pieces may be of any length, so the header test waits until 12 bytes have gathered in data.
  // This flag then keeps it from running again on later pieces.
  bool header_seen = false;
  std::optional<std::uint64_t> declared;  // a stream's whole size, by its RIFF header
  bool beyond_declared = false;
  // The callback returns false to end the read early, either for a missing header or for a stream
  // that is too long.
  auto read = zv::platform::files::read_file_pieces(path, max_audio_bytes, [&](std::string_view piece) {
    data.insert(data.end(), piece.begin(), piece.end());
    if (!header_seen && data.size() >= 12) {
      header_seen = true;
      // Without its RIFF/WAVE header, the decoder refuses the file whatever follows: these
      // bytes are enough for it to say so, and a stream is not read on up to the bound.
      if (std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) return false;
      // The RIFF size field leaves out the 4-byte tag and the field itself, hence the 8: a field
      // of 1036 means 1044 bytes in all. The sum is made in 64 bits, as a field of 0xFFFFFFFF
      // would wrap to 7 in 32.
      if (!sized) declared = std::uint64_t{u32_at(data, 4)} + 8;
    }
    beyond_declared = declared && (*declared > max_audio_bytes || data.size() > *declared);
    return !beyond_declared;
  });
  // Tested ahead of the read's own result, so that a stop made by the callback for this reason is
  // reported as too large whatever the reader returns for it.
  if (beyond_declared) return std::unexpected(too_large());
  if (read) return data;
  if (read.error().too_large) return std::unexpected(too_large());
  return std::unexpected(VoiceError::io(std::error_code(read.error().error, std::generic_category()).message()));
}

}  // namespace

std::int16_t f32_to_i16(float x) {
  if (std::isnan(x)) return 0;
  const float clamped = std::clamp(x, -1.0f, 1.0f);
  const double scaled = std::round(static_cast<double>(clamped) * 32767.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Eight-bit WAV samples are unsigned with silence at 128, so the middle is moved to zero before
// scaling: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
std::vector<std::int16_t> pcm_u8_to_i16(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> out;
  out.reserve(bytes.size());
  for (auto b : bytes) out.push_back(static_cast<std::int16_t>((static_cast<int>(b) - 128) * 256));
  return out;
}

// A last odd byte is dropped without an error. The WAV and ffmpeg decoders therefore refuse an odd
// length before they call this.
std::vector<std::int16_t> le_bytes_to_i16(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<std::int16_t>(u16_at(bytes, i)));
  return out;
}

// Each value is put together as a little-endian integer and its bits are then copied into a float.
// Copying with memcpy avoids reading the integer through a float pointer, which the language does
// not allow. One to three bytes left over at the end are ignored.
std::vector<std::int16_t> f32_bytes_to_i16(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> out;
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const std::uint32_t bits = u32_at(bytes, i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    out.push_back(f32_to_i16(f));
  }
  return out;
}

// Averages each group of interleaved samples into one. The division drops the fraction towards
// zero, so 3 and -6 give -1. A 32-bit sum is wide enough even for 65535 channels at -32768 each,
// which come to -2147450880. An incomplete group at the end is left out, and a channel count of 0
// or 1 just copies the input.
std::vector<std::int16_t> mix_down(std::span<const std::int16_t> interleaved, std::uint16_t channels) {
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  std::vector<std::int16_t> out;
  out.reserve(interleaved.size() / channels);
  for (std::size_t i = 0; i + channels <= interleaved.size(); i += channels) {
    std::int32_t sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[i + c];
    out.push_back(static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels)));
  }
  return out;
}

// Draws straight lines between neighbouring samples and reads them off at the new rate. The output
// length is the input length times the rate ratio, rounded to nearest. With 0, 100, 200 going from
// 8000 to 16000, the length is (48000 + 4000) / 8000 = 6 and the result is 0, 50, 100, 150, 200,
// 200. The input has to be a single channel, or neighbours from different channels would be
// blended. An empty input or a zero rate gives a plain copy.
std::vector<std::int16_t> resample_linear(std::span<const std::int16_t> samples, std::uint32_t from_rate,
                                          std::uint32_t to_rate) {
  if (from_rate == to_rate || samples.empty() || from_rate == 0 || to_rate == 0)
    return {samples.begin(), samples.end()};
  const std::uint64_t n = samples.size();
  // (n × target + r / 2) / r, the product saturating.
  const std::uint64_t product = sat_mul(n, to_rate);
  // Adding half the divisor makes the integer division round to nearest. The addition is skipped
  // when it would itself overflow.
  const std::uint64_t rounded =
      (product > std::numeric_limits<std::uint64_t>::max() - from_rate / 2 ? product : product + from_rate / 2) /
      from_rate;
  std::vector<std::int16_t> out;
  // The cap limits only the memory asked for in advance, so an extreme ratio of rates does not
  // demand it all at once. The loop still produces the full length.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(rounded, 1u << 28)));
  const std::int16_t last = samples.back();
  for (std::uint64_t i = 0; i < rounded; ++i) {
    // The position is worked out afresh from i each time; adding a fixed step would let rounding
    // errors build up over a long file.
    const double p = static_cast<double>(i) * static_cast<double>(from_rate) / static_cast<double>(to_rate);
    const double jf = std::floor(p);
    const std::uint64_t j = static_cast<std::uint64_t>(jf);
    // Positions past the final sample hold its value, which is why the example above ends in a
    // second 200.
    const double a = j < n ? samples[j] : last;
    const double b = j + 1 < n ? samples[j + 1] : last;
    const double v = std::round((b - a) * (p - jf) + a);
    out.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
  }
  return out;
}

// Walks the RIFF chunks, notes the format and the data, then converts to 16-bit, mixes down to one
// channel and resamples. The checks on the format wait until the walk is over, so "fmt " and
// "data" may come in either order. Chunks with other tags are skipped, and when a tag is repeated
// the later chunk wins.
std::expected<std::vector<std::int16_t>, VoiceError> decode_wav_bytes(std::span<const std::uint8_t> b,
                                                                      std::uint32_t target_rate) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return std::unexpected(decode_error("not a RIFF/WAVE file"));
  if (b.size() < 20) return std::unexpected(decode_error("WAV fmt chunk not found"));
  bool have_fmt = false;
  std::uint16_t tag = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::optional<std::span<const std::uint8_t>> payload;
  std::size_t pos = 12;
  // The subtraction cannot wrap: pos starts at 12 in a buffer of at least 20 bytes and is moved
  // only to places no further than the end.
  while (b.size() - pos >= 8) {
    const std::uint32_t size = u32_at(b, pos + 4);
    const std::size_t body = pos + 8;
    // Comparing with the bytes that remain avoids a sum that could overflow where size_t has 32
    // bits. A header that claims more data than is present stops here, and load_file_stream then
    // gives the file to ffmpeg.
    if (size > b.size() - body) return std::unexpected(decode_error("truncated WAV chunk"));
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (size < 16) return std::unexpected(decode_error("short WAV fmt chunk"));
      have_fmt = true;
      tag = u16_at(b, body);
      channels = u16_at(b, body + 2);
      rate = u32_at(b, body + 4);
      bits = u16_at(b, body + 14);
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      // This is a view into the caller's bytes, not a copy, so they must stay alive until the
      // samples have been converted below.
      payload = b.subspan(body, size);
    }
    // RIFF pads a chunk of odd size to an even length: a body at 20 with size 5 puts the next
    // chunk at 26. If the file ends without the pad byte, the walk stops but keeps the chunk just
    // recorded.
    const std::size_t next = body + size + (size & 1u);
    if (next > b.size()) break;
    pos = next;
  }
  if (!have_fmt) return std::unexpected(decode_error("WAV fmt chunk not found"));
  if (!payload) return std::unexpected(decode_error("WAV data chunk not found"));
  if (channels == 0) return std::unexpected(decode_error("WAV channel count is zero"));
  if (rate == 0) return std::unexpected(decode_error("WAV sample rate is zero"));
  std::vector<std::int16_t> samples;
  // The format tag and the bit width have to match as a pair. Other pairs, such as tag 1 with 24
  // bits, are refused here and can still be decoded by ffmpeg through load_file_stream.
  if (tag == 1 && bits == 8) {
    samples = pcm_u8_to_i16(*payload);
  } else if (tag == 1 && bits == 16) {
    if (payload->size() % 2 != 0) return std::unexpected(decode_error("odd WAV i16 payload"));
    samples = le_bytes_to_i16(*payload);
  } else if (tag == 3 && bits == 32) {
    if (payload->size() % 4 != 0) return std::unexpected(decode_error("bad WAV f32 payload"));
    samples = f32_bytes_to_i16(*payload);
  } else {
    return std::unexpected(
        decode_error("unsupported WAV format=" + std::to_string(tag) + " bits_per_sample=" + std::to_string(bits)));
  }
  // Mixing comes before resampling because resample_linear treats its input as one channel.
  if (channels > 1) samples = mix_down(samples, channels);
  if (rate != target_rate && !samples.empty()) samples = resample_linear(samples, rate, target_rate);
  return samples;
}

std::expected<std::vector<std::int16_t>, VoiceError> read_wav(const fs::path& path, std::uint32_t target_rate) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_wav_bytes(*bytes, target_rate);
}

// Has ffmpeg decode, mix and resample in one run, and takes headerless little-endian samples from
// its standard output. The log level limits its messages to errors, so the text quoted on failure
// is the reason and not a banner. With more than one channel the result would be interleaved.
std::expected<std::vector<std::int16_t>, VoiceError> decode_with_ffmpeg(const fs::path& path, std::uint32_t target_rate,
                                                                        std::uint16_t channels) {
  zv::platform::child_process::RunRequest req{
      .argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path.string(), "-f", "s16le", "-acodec",
               "pcm_s16le", "-ac", std::to_string(channels), "-ar", std::to_string(target_rate), "pipe:1"},
      .max_capture = static_cast<std::size_t>(max_audio_bytes)};
  auto run = zv::platform::child_process::run(req);
  if (!run) return std::unexpected(decode_error("failed to run ffmpeg: " + run.error()));
  if (!run->success)
    return std::unexpected(decode_error("ffmpeg decode failed for " + zv::platform::folders::display(path) + ": " +
                                        std::string(zv::core::trim(zv::core::from_utf8_lossy(run->err)))));
  // Output cut off at the capture limit is refused, as the samples kept would otherwise pass for
  // the whole recording.
  if (run->out_truncated) return std::unexpected(decode_error("ffmpeg output is too large"));
  if (run->out.size() % 2 != 0) return std::unexpected(decode_error("ffmpeg returned odd-length s16le payload"));
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(run->out.data()), run->out.size());
  return le_bytes_to_i16(raw);
}

// Cuts the samples into consecutive chunks, the last of which may be shorter, and stamps each with
// its start time. Times are worked out from sample counts alone, which fits the mono data that
// load_file_stream supplies. sample_rate must not be zero, as it is a divisor below.
DecodedAudio chunk_samples(const fs::path& path, std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                           std::uint16_t channels, std::uint64_t chunk_ms) {
  DecodedAudio a;
  a.file = path;
  a.sample_rate = sample_rate;
  a.channels = channels;
  a.chunk_ms = chunk_ms;
  const std::uint64_t product = sat_mul(chunk_ms, sample_rate);
  // The size is rounded up to whole samples: 30 ms at 11025 Hz is 330.75 samples and becomes 331.
  // The minimum of 1 matters when the product is zero, because a chunk of no samples would leave
  // pos where it is and the loop would never end.
  const std::uint64_t chunk_size = std::max<std::uint64_t>(
      1, (product > std::numeric_limits<std::uint64_t>::max() - 999 ? product : product + 999) / 1000);
  std::uint64_t index = 0;
  for (std::size_t pos = 0; pos < samples.size(); ++index) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, samples.size() - pos));
    AudioChunk c;
    c.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(pos),
                     samples.begin() + static_cast<std::ptrdiff_t>(pos + take));
    c.index = index;
    // The start comes from the real sample position and not from index times chunk_ms. With chunks
    // of 331 samples at 11025 Hz, chunk 100 starts at 3002 ms, not 3000.
    c.start_ms = sat_mul(sat_mul(index, chunk_size), 1000) / sample_rate;
    c.sample_rate = sample_rate;
    c.channels = channels;
    a.chunks.push_back(std::move(c));
    pos += take;
  }
  a.chunk_count = a.chunks.size();
  a.duration_ms = sat_mul(samples.size(), 1000) / sample_rate;
  return a;
}

// Checks the arguments before touching the file, since chunk_samples divides by the rate and takes
// its input as one channel. An empty decoded file is not an error and gives a result with no
// chunks.
std::expected<DecodedAudio, VoiceError> load_file_stream(const fs::path& path, std::uint32_t target_rate,
                                                         std::uint16_t channels, std::uint64_t chunk_ms) {
  if (target_rate == 0) return std::unexpected(decode_error("target sample rate must be greater than 0"));
  if (channels != 1) return std::unexpected(decode_error("file audio test stream currently supports mono output only"));
  if (chunk_ms == 0) return std::unexpected(decode_error("chunk-ms must be greater than 0"));
  const std::string ext = path.extension().string();
  // The type needs some starting state; both branches below assign a real result before it is
  // read.
  std::expected<std::vector<std::int16_t>, VoiceError> samples = std::unexpected(decode_error(""));
  // The suffix only decides which decoder goes first. If ffmpeg is tried after the reader, its
  // result replaces the reader's error, so the caller sees ffmpeg's message.
  if (zv::core::is_valid_utf8(ext) && zv::core::eq_ignore_ascii_case(ext, ".wav")) {
    samples = read_wav(path, target_rate);
    // A file too large for the reader is too large for ffmpeg's output as well: say so.
    if (!samples && samples.error() != too_large()) samples = decode_with_ffmpeg(path, target_rate, channels);
  } else {
    samples = decode_with_ffmpeg(path, target_rate, channels);
  }
  if (!samples) return std::unexpected(samples.error());
  return chunk_samples(path, *samples, target_rate, channels, chunk_ms);
}

std::expected<nlohmann::json, std::string> DecodedAudio::summary_json() const {
  const std::string text = file.string();
  // Refused here because nlohmann::json throws when it writes out a string that is not valid
  // UTF-8.
  if (!zv::core::is_valid_utf8(text)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  nlohmann::json j = nlohmann::json::object();
  j["file"] = text;
  j["sample_rate"] = sample_rate;
  j["channels"] = channels;
  j["chunk_ms"] = chunk_ms;
  j["chunks"] = chunk_count;
  j["duration_ms"] = duration_ms;
  return j;
}

// Undoes chunk_samples: its chunks are in order with no gap or overlap, so joining them gives back
// the same samples.
std::vector<std::int16_t> collect_samples(const DecodedAudio& audio) {
  std::vector<std::int16_t> out;
  for (const auto& c : audio.chunks) out.insert(out.end(), c.samples.begin(), c.samples.end());
  return out;
}

// Builds a complete 16-bit PCM file in memory: a 44-byte header, then the samples in little-endian
// order. Several channels must already be interleaved, as channels is only written to the header
// and the samples are not rearranged.
std::vector<std::uint8_t> wav_bytes(std::uint16_t channels, std::uint32_t sample_rate,
                                    std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> b;
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples.size() * 2);
  b.reserve(44 + data_size);
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  tag("RIFF");
  // The size counts what follows this field, that is 36 header bytes and the data. For 1000 mono
  // samples the data is 2000 bytes and this holds 2036.
  u32(36 + data_size);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(sample_rate);
  // Bytes per second, then bytes for one sample of each channel: 32000 and 2 for mono at 16000 Hz.
  u32(sample_rate * channels * 2u);
  u16(static_cast<std::uint16_t>(channels * 2u));
  u16(16);
  tag("data");
  u32(data_size);
  for (auto s : samples) u16(static_cast<std::uint16_t>(s));
  return b;
}

std::expected<void, VoiceError> write_wav_file(const fs::path& path, std::uint16_t channels, std::uint32_t sample_rate,
                                               std::span<const std::int16_t> samples) {
  const auto bytes = wav_bytes(channels, sample_rate, samples);
  // Replaced whole: a write that fails (a full disk) leaves the old file as it was.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto written = platform::files::write_shared_file_atomic(path, text);
  if (!written) return std::unexpected(VoiceError::io(std::error_code(written.error(), std::generic_category()).message()));
  return {};
}

// Creates the file only if nothing is at the path yet. The noreplace flag makes the test and the
// creation one step, so a file that appears in between is not overwritten.
std::expected<void, VoiceError> write_new_wav_file(const fs::path& path, std::uint16_t channels,
                                                   std::uint32_t sample_rate, std::span<const std::int16_t> samples) {
  const auto bytes = wav_bytes(channels, sample_rate, samples);
  std::ofstream out(path, std::ios::binary | std::ios::noreplace);
  // A stream is not bound to set errno when opening fails, so a general I/O error stands in when
  // it is zero.
  if (!out)
    return std::unexpected(VoiceError::io(std::error_code(errno ? errno : EIO, std::generic_category()).message()));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a full disk may show up only here. The state is
  // therefore tested after the close.
  out.close();
  if (!out) return std::unexpected(VoiceError::io(std::error_code(EIO, std::generic_category()).message()));
  return {};
}

std::expected<void, VoiceError> write_wav(const fs::path& path, const DecodedAudio& audio) {
  const auto samples = collect_samples(audio);
  return write_wav_file(path, audio.channels, audio.sample_rate, samples);
}

}  // namespace zv::voice::audio_file
