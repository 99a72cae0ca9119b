// Audio files: the WAV reader's formats, mix-down and resampling, chunking, the summary and the
// WAV writer; `ffmpeg` as the fallback.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zv/testkit/file_writes.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/voice/audio_file.hpp>

namespace zv::voice::audio_file {
namespace audio_file_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void chunk(Bytes& b, const char* id, const Bytes& body) {
  b.insert(b.end(), id, id + 4);
  put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}
Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes f;
  put16(f, tag);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * channels * bits / 8);
  put16(f, static_cast<std::uint16_t>(channels * bits / 8));
  put16(f, bits);
  return f;
}
Bytes riff(const Bytes& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, static_cast<std::uint32_t>(4 + chunks.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
Bytes wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
  Bytes c;
  chunk(c, "fmt ", fmt_body(tag, channels, rate, bits));
  chunk(c, "data", data);
  return riff(c);
}
Bytes i16_data(std::initializer_list<std::int16_t> samples) {
  Bytes d;
  for (auto s : samples) put16(d, static_cast<std::uint16_t>(s));
  return d;
}
Bytes f32_data(std::initializer_list<float> samples) {
  Bytes d;
  for (float f : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(d, bits);
  }
  return d;
}

using Samples = std::vector<std::int16_t>;

TEST(WavReader, FormatsMixDownAndResampling) {
  struct Case {
    const char* why;
    Bytes file;
    std::uint32_t target;
    Samples expected;
  };
  Bytes data_first;
  chunk(data_first, "LIST", {1, 2, 3});  // odd size: one pad byte follows
  chunk(data_first, "data", i16_data({7, -7}));
  chunk(data_first, "fmt ", fmt_body(1, 1, 8000, 16));
  const std::vector<Case> cases = {
      {"8-bit bytes around 128", wav(1, 1, 8000, 8, {128, 0, 255}), 8000, {0, -32768, 32512}},
      {"16-bit little-endian", wav(1, 1, 8000, 16, i16_data({1, -2, 32767})), 8000, {1, -2, 32767}},
      {"float clamps and rounds half away",
       wav(3, 1, 8000, 32, f32_data({1.5f, -1.0f, 0.5f, NAN})),
       8000,
       {32767, -32767, 16384, 0}},
      {"stereo 3 and -4 truncates toward zero; a half frame is dropped",
       wav(1, 2, 8000, 16, i16_data({3, -4, 10})),
       8000,
       {0}},
      {"upsampling takes the last sample past the end",
       wav(1, 1, 8000, 16, i16_data({0, 100, 200, 300})),
       16000,
       {0, 50, 100, 150, 200, 250, 300, 300}},
      {"data before fmt, unknown chunks skipped", riff(data_first), 8000, {7, -7}},
      {"no samples stay none", wav(1, 1, 8000, 16, {}), 16000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto s = decode_wav_bytes(c.file, c.target);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(*s, c.expected);
  }
  Bytes many(441 * 2, 0);
  auto resampled = decode_wav_bytes(wav(1, 1, 44100, 16, many), 16000);
  ASSERT_TRUE(resampled);
  EXPECT_EQ(resampled->size(), 160u);
}

TEST(WavReader, RefusalsCarryTheirTexts) {
  struct Case {
    const char* why;
    Bytes file;
    const char* text;
  };
  Bytes truncated = wav(1, 1, 8000, 16, i16_data({1}));
  Bytes skipped_but_truncated;
  chunk(skipped_but_truncated, "fmt ", fmt_body(1, 1, 8000, 16));
  skipped_but_truncated.insert(skipped_but_truncated.end(), {'j', 'u', 'n', 'k', 100, 0, 0, 0, 1});
  Bytes short_fmt;
  chunk(short_fmt, "fmt ", Bytes(14, 0));
  Bytes no_data;
  chunk(no_data, "fmt ", fmt_body(1, 1, 8000, 16));
  Bytes no_fmt;
  chunk(no_fmt, "data", i16_data({1}));
  truncated[40] = 99;  // the data chunk claims more than the file holds
  const std::vector<Case> cases = {
      {"too short", {'R', 'I', 'F', 'F'}, "not a RIFF/WAVE file"},
      {"not WAVE", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a RIFF/WAVE file"},
      {"header only", riff({}), "WAV fmt chunk not found"},
      {"no fmt", riff(no_fmt), "WAV fmt chunk not found"},
      {"no data", riff(no_data), "WAV data chunk not found"},
      {"data past the end", truncated, "truncated WAV chunk"},
      {"a skipped chunk past the end", riff(skipped_but_truncated), "truncated WAV chunk"},
      {"short fmt", riff(short_fmt), "short WAV fmt chunk"},
      {"zero channels", wav(1, 0, 8000, 16, {}), "WAV channel count is zero"},
      {"zero rate", wav(1, 1, 0, 16, {}), "WAV sample rate is zero"},
      {"odd i16 payload", wav(1, 1, 8000, 16, {1, 2, 3}), "odd WAV i16 payload"},
      {"f32 payload not whole", wav(3, 1, 8000, 32, {1, 2, 3}), "bad WAV f32 payload"},
      {"24-bit", wav(1, 1, 8000, 24, {}), "unsupported WAV format=1 bits_per_sample=24"},
      {"extensible", wav(0xFFFE, 1, 8000, 16, {}), "unsupported WAV format=65534 bits_per_sample=16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto s = decode_wav_bytes(c.file, 8000);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), VoiceError::audio_decode(c.text));
  }
}

TEST(AudioChunks, SizesStartsAndDuration) {
  Samples thousand(1000, 1);
  auto a = chunk_samples("x.wav", thousand, 16000, 1, 20);
  ASSERT_EQ(a.chunk_count, 4u);
  EXPECT_EQ(a.chunks[0].samples.size(), 320u);
  EXPECT_EQ(a.chunks[3].samples.size(), 40u);
  EXPECT_EQ(a.chunks[2].start_ms, 40u);
  EXPECT_EQ(a.duration_ms, 62u);
  EXPECT_EQ(chunk_samples("x", Samples(16, 0), 8000, 1, 1).chunks[0].samples.size(), 8u);
  EXPECT_EQ(chunk_samples("x", Samples(3, 0), 500, 1, 1).chunks[0].samples.size(), 1u) << "0.5 rounds up";
  auto empty = chunk_samples("x", {}, 16000, 1, 20);
  EXPECT_EQ(empty.chunk_count, 0u);
  EXPECT_EQ(empty.duration_ms, 0u);
  auto summary = a.summary_json();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->dump(),
            R"({"channels":1,"chunk_ms":20,"chunks":4,"duration_ms":62,"file":"x.wav","sample_rate":16000})");
  auto bad_name = chunk_samples(fs::path("bad\xff.wav"), {}, 16000, 1, 20).summary_json();
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error(), "path contains invalid UTF-8 characters");
}

// A WAV file is replaced whole: a disk that fills up during the write leaves the old file as it
// was, a file its user made private stays private, and a new one gets 0644 whatever the umask.
TEST(AudioFiles, AWavFileIsReplacedWhole) {
  const fs::path dir = zv::testkit::test_home().path() / "audio-whole";
  fs::create_directories(dir);
  const Samples samples(1000, 7);
  const fs::path full = dir / "full.wav";
  std::ofstream(full) << "precious";
  {
    zv::testkit::FileSizeLimit limit(64);
    EXPECT_FALSE(write_wav_file(full, 1, 16000, samples));
  }
  std::ifstream in(full);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious") << "the old file is kept";

  const fs::path private_file = dir / "private.wav";
  std::ofstream(private_file) << "old";
  ::chmod(private_file.c_str(), 0600);
  ASSERT_TRUE(write_wav_file(private_file, 1, 16000, samples));
  EXPECT_EQ(zv::testkit::file_mode(private_file.c_str()), 0600u);

  const fs::path fresh = dir / "new.wav";
  {
    zv::testkit::Umask open(0);
    ASSERT_TRUE(write_wav_file(fresh, 1, 16000, samples));
  }
  EXPECT_EQ(zv::testkit::file_mode(fresh.c_str()), 0644u);
  EXPECT_EQ(fs::file_size(fresh), 44u + 2000u);
}

TEST(AudioFiles, WriterAndLoaderAgree) {
  const fs::path dir = zv::testkit::test_home().path() / "audio";
  fs::create_directories(dir);
  const Samples samples{0, 1, -1, 32767, -32768};
  ASSERT_TRUE(write_wav_file(dir / "w.wav", 1, 16000, samples));
  const auto bytes = wav_bytes(1, 16000, samples);
  ASSERT_EQ(bytes.size(), 44u + 10u);
  EXPECT_EQ(bytes[28] | bytes[29] << 8 | bytes[30] << 16, 32000) << "byte rate";
  EXPECT_EQ(bytes[32], 2) << "block alignment";
  auto loaded = load_file_stream(dir / "w.wav", 16000, 1, 20);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(collect_samples(*loaded), samples);

  ASSERT_TRUE(write_wav(dir / "empty.wav", chunk_samples("e", {}, 16000, 1, 20)));
  EXPECT_EQ(fs::file_size(dir / "empty.wav"), 44u);
  EXPECT_FALSE(write_new_wav_file(dir / "w.wav", 1, 16000, samples)) << "an existing file is not replaced";

  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t chunk_ms;
    const char* text;
  };
  for (const auto& c : {Case{0, 1, 20, "target sample rate must be greater than 0"},
                        Case{16000, 2, 20, "file audio test stream currently supports mono output only"},
                        Case{16000, 1, 0, "chunk-ms must be greater than 0"}}) {
    auto r = load_file_stream(dir / "missing.wav", c.rate, c.channels, c.chunk_ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), VoiceError::audio_decode(c.text)) << "checked before the file is touched";
  }
}

TEST(AudioFiles, OtherFilesGoThroughFfmpeg) {
  const fs::path dir = zv::testkit::test_home().path() / "audio-ffmpeg";
  fs::create_directories(dir);
  Bytes c;
  chunk(c, "fmt ", fmt_body(1, 1, 8000, 24));
  chunk(c, "data", {0, 0, 0});
  const Bytes b = riff(c);
  std::ofstream(dir / "deep.WAV", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  // No ffmpeg on the search path: the reader's own refusal is never shown.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.c_str(), 1);
  auto r = load_file_stream(dir / "deep.WAV", 16000, 1, 20);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "audio decode: failed to run ffmpeg: No such file or directory");

  // A stand-in ffmpeg that checks its arguments and answers with raw samples.
  const fs::path fake = dir / "ffmpeg";
  std::ofstream(fake) << "#!/bin/sh\n"
                         "[ \"$*\" = \"-hide_banner -loglevel error -i $ZV_EXPECT_INPUT -f s16le -acodec pcm_s16le "
                         "-ac 1 -ar 16000 pipe:1\" ] || { echo \"bad args: $*\" >&2; exit 1; }\n"
                         "printf '\\001\\000\\377\\377'\n";
  fs::permissions(fake, fs::perms::owner_all);
  ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  ::setenv("ZV_EXPECT_INPUT", (dir / "clip.ogg").c_str(), 1);
  auto ok = load_file_stream(dir / "clip.ogg", 16000, 1, 20);
  ::setenv("ZV_EXPECT_INPUT", "other", 1);
  auto failed = load_file_stream(dir / "clip.ogg", 16000, 1, 20);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(collect_samples(*ok), (Samples{1, -1}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("audio decode: ffmpeg decode failed for " +
                                                   (dir / "clip.ogg").string() + ": bad args:"))
      << failed.error().message();
}

// A WAV file larger than the reader's bound is said to be too large before it is read, and is
// not handed to ffmpeg instead (whose output would be as large): a regular file by its size, a
// stream by the size its header declares. A small file whose header claims more (written before
// its length was known) is the decoder's business, as before.
TEST(AudioFiles, AWavBeyondTheBoundIsTooLargeUnread) {
  const fs::path dir = zv::testkit::test_home().path() / "audio-too-large";
  fs::create_directories(dir);
  // The header of a 16-bit mono WAV whose data chunk claims `data_size` bytes.
  auto header = [](std::uint32_t data_size) {
    Bytes h{'R', 'I', 'F', 'F'};
    put32(h, 36 + data_size);
    h.insert(h.end(), {'W', 'A', 'V', 'E'});
    chunk(h, "fmt ", fmt_body(1, 1, 16000, 16));
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, data_size);
    return h;
  };
  auto write = [](const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  };
  const std::uint32_t huge = std::uint32_t{2000} << 20;

  // Really that large: a hole after the header, which costs no disk.
  const fs::path big = dir / "big.wav";
  write(big, header(huge));
  fs::resize_file(big, 44 + std::uint64_t{huge});
  // A small file whose header claims the same.
  const fs::path claims = dir / "claims.wav";
  write(claims, header(huge));
  // A stream whose header claims the same and that then ends: the read end of a pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const Bytes streamed = header(huge);
  ASSERT_EQ(::write(pipe_fds[1], streamed.data(), streamed.size()), static_cast<ssize_t>(streamed.size()));
  ::close(pipe_fds[1]);
  const fs::path stream = dir / "stream.wav";
  fs::remove(stream);
  fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_fds[0]), stream);

  struct Case {
    const char* why;
    fs::path file;
    std::string message;
  };
  const Case cases[] = {
      {"a file larger than the bound", big, "io: audio file is too large"},
      {"a stream whose header declares more than the bound", stream, "io: audio file is too large"},
      {"a small file whose header claims more goes to the decoder, then to ffmpeg", claims,
       "audio decode: failed to run ffmpeg: No such file or directory"},
  };
  // No ffmpeg on the search path: its failure shows wherever it was asked.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = load_file_stream(c.file, 16000, 1, 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  ::setenv("PATH", old_path.c_str(), 1);
  ::close(pipe_fds[0]);
}

// A stream (here a FIFO that a writer keeps feeding) is read no further than its RIFF header
// declares, and one without that header no further than the header's place: one whose header
// understates its size is refused as soon as it runs past it, and
// the writer finds the reader gone long before it has written all it had, where the reader
// used to hold the whole stream, up to the bound, before it said anything.
TEST(AudioFiles, AStreamIsReadNoFurtherThanItsHeaderDeclares) {
  const fs::path dir = zv::testkit::test_home().path() / "audio-stream";
  fs::create_directories(dir);
  // A 16-bit mono header whose RIFF and data chunk sizes are given.
  auto header = [](std::uint32_t riff_size, std::uint32_t data_size) {
    Bytes h{'R', 'I', 'F', 'F'};
    put32(h, riff_size);
    h.insert(h.end(), {'W', 'A', 'V', 'E'});
    chunk(h, "fmt ", fmt_body(1, 1, 16000, 16));
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, data_size);
    return h;
  };
  const std::uint64_t more = std::uint64_t{8} << 20;  // what a lying stream goes on with
  struct Case {
    const char* why;
    Bytes head;           // written first
    std::uint64_t extra;  // bytes of silence after it
    std::string error;    // empty: read and decoded
  };
  const Case cases[] = {
      {"a header that tells its size", header(36 + 100, 100), 100, ""},
      {"a header that understates its size", header(36 + 100, 100), 100 + more, "io: audio file is too large"},
      {"a data chunk of unknown size in a RIFF that claims only its header", header(36, 0xFFFFFFFF), more,
       "io: audio file is too large"},
      // Its first 12 bytes already tell that the WAV reader refuses it, so it is read no further
      // and goes on to ffmpeg, as every stream it refuses does.
      {"a stream without a RIFF header", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'}, more,
       "audio decode: failed to run ffmpeg: No such file or directory"},
  };
  // No ffmpeg on the search path: a stream handed to it would show its failure. The reader
  // stopping early leaves the writer with a broken pipe, which must not end the test program.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.c_str(), 1);
  const auto old_sigpipe = std::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path fifo = dir / "stream.wav";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::uint64_t written = 0;
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);  // once the reader has opened it
      if (fd < 0) return;
      Bytes piece = c.head;
      std::uint64_t left = c.extra;
      while (!piece.empty()) {
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n <= 0) break;  // the reader is gone
        written += static_cast<std::uint64_t>(n);
        piece.erase(piece.begin(), piece.begin() + n);
        if (piece.empty() && left > 0) {
          piece.assign(static_cast<std::size_t>(std::min<std::uint64_t>(left, 65536)), 0);
          left -= piece.size();
        }
      }
      ::close(fd);
    });
    auto r = load_file_stream(fifo, 16000, 1, 20);
    // A writer still waiting for a reader (had the file not been opened) is let go.
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    writer.join();
    const std::uint64_t fed = c.head.size() + c.extra;
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->duration_ms, 3u) << "50 samples at 16 kHz";
      EXPECT_EQ(written, fed);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_LT(written, fed / 2) << "the reader went on after the stream ran past its declared size";
    }
  }
  std::signal(SIGPIPE, old_sigpipe);
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace audio_file_test
}  // namespace zv::voice::audio_file
