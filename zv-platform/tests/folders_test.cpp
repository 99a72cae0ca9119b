#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <zv/platform/credentials.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>
#include <zv/testkit/temp_home.hpp>

namespace zv::platform {
namespace folders_test {

namespace fs = std::filesystem;

class Env {
 public:
  Env(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~Env() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct Tmp {
  fs::path path;
  Tmp() {
    std::string t = (fs::temp_directory_path() / "zv-platform-test-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~Tmp() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One way of writing a file, named for the trace of a table of them.
struct NamedWrite {
  const char* why;
  bool (*write)(const fs::path&);
};
const NamedWrite private_write{
    "private", [](const fs::path& p) { return files::write_private_file_atomic(p, "new").has_value(); }};
const NamedWrite shared_write{"shared",
                              [](const fs::path& p) { return files::write_shared_file_atomic(p, "new").has_value(); }};
const NamedWrite user_write{"user",
                            [](const fs::path& p) { return files::write_user_file_atomic(p, "new").has_value(); }};

TEST(Folders, XdgVariablesCountOnlyWhenAbsolute) {
  struct Case {
    const char* why;
    std::optional<std::string> xdg;
    fs::path config;
  };
  const Case cases[] = {
      {"absolute value", std::string("/x/conf"), "/x/conf"},
      {"relative value is ignored", std::string("conf"), "/home/u/.config"},
      {"empty value is ignored", std::string(""), "/home/u/.config"},
      {"unset", std::nullopt, "/home/u/.config"},
  };
  Env home("HOME", "/home/u");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Env x("XDG_CONFIG_HOME", c.xdg);
    Env y("XDG_CACHE_HOME", c.xdg);
    EXPECT_EQ(*folders::config_dir(), c.config);
    EXPECT_EQ(*folders::cache_dir(), c.xdg && c.xdg->starts_with("/") ? c.config : fs::path("/home/u/.cache"));
  }
}

TEST(Folders, CreatePrivateDirsMakesOnlyMissingFolders0700) {
  Tmp t;
  ::chmod(t.path.c_str(), 0755);
  auto made = folders::create_private_dirs(t.path / "a" / "b" / "c");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode_of(t.path / "a"), 0700u);
  EXPECT_EQ(mode_of(t.path / "a" / "b" / "c"), 0700u);
  EXPECT_EQ(mode_of(t.path), 0755u);  // existing folders are left alone
  std::ofstream(t.path / "file") << "x";
  EXPECT_FALSE(folders::create_private_dirs(t.path / "file" / "sub"));
}

TEST(Files, AtomicWriteReplacesWholeAndNeverWritesThroughAnOwnLink) {
  Tmp t;
  fs::path target = t.path / "real.json";
  ASSERT_TRUE(files::write_private_file_atomic(target, "one"));
  EXPECT_EQ(slurp(target), "one");
  EXPECT_EQ(mode_of(target), 0600u);
  // A link planted where the program keeps its own file is replaced; what it points to stays.
  fs::create_symlink(target, t.path / "link.json");
  ASSERT_TRUE(files::write_private_file_atomic(t.path / "link.json", "two"));
  EXPECT_FALSE(fs::is_symlink(t.path / "link.json"));
  EXPECT_EQ(slurp(t.path / "link.json"), "two");
  EXPECT_EQ(mode_of(t.path / "link.json"), 0600u);
  EXPECT_EQ(slurp(target), "one");
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path)) ++n;
  EXPECT_EQ(n, 2u);  // no temporary file left behind
  EXPECT_FALSE(files::write_private_file_atomic(t.path / "missing-dir" / "x", "y"));
  EXPECT_FALSE(files::write_private_file_atomic("", "y"));
}

// A file the user names keeps the user's link: the file it points to is replaced.
TEST(Files, UserFilesAreReplacedBehindTheirLinks) {
  Tmp t;
  const fs::path target = t.path / "real.json";
  std::ofstream(target) << "zero";
  fs::create_symlink(target, t.path / "link.json");
  ASSERT_TRUE(files::write_shared_file_atomic(t.path / "link.json", "one"));
  EXPECT_TRUE(fs::is_symlink(t.path / "link.json"));
  EXPECT_EQ(slurp(target), "one");
  ASSERT_TRUE(files::write_user_file_atomic(t.path / "link.json", "two"));
  EXPECT_TRUE(fs::is_symlink(t.path / "link.json"));
  EXPECT_EQ(slurp(target), "two");
}

// A file the user keeps as a link (into a dotfiles folder, say) keeps its link when it holds a
// secret too: the file the link leads to is replaced whole, 0600, and the temporaries of
// killed saves are looked for beside it, where its saves make them.
TEST(Files, APrivateFileFollowedThroughTheUsersLinkKeepsTheLink) {
  struct Case {
    const char* why;
    const char* link_text;  // relative to the link's folder; none: the target's absolute path
    bool target_exists;
    bool through_a_second_link;
  };
  const Case cases[] = {
      {"absolute link to an existing file in another folder", nullptr, true, false},
      {"relative link", "../dotfiles/zv.json", true, false},
      {"a link to a link", nullptr, true, true},
      {"dangling link: the file it names is created", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Tmp t;
    const fs::path home = t.path / "home";
    const fs::path dotfiles = t.path / "dotfiles";
    fs::create_directories(home);
    fs::create_directories(dotfiles);
    const fs::path target = dotfiles / "zv.json";
    if (c.target_exists) {
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), 0644);
    }
    fs::path first = c.link_text ? fs::path(c.link_text) : target;
    if (c.through_a_second_link) {
      fs::create_symlink(target, dotfiles / "current.json");
      first = dotfiles / "current.json";
    }
    const fs::path link = home / "config.json";
    fs::create_symlink(first, link);
    const fs::path killed = dotfiles / ".zv.json.tmp-a1B2c3";
    std::ofstream(killed) << "{\"token\": \"secret\"}";

    auto written = files::write_private_file_atomic(link, "new", files::Links::follow);
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), first);
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), 0600u) << "it holds a secret";
    EXPECT_FALSE(fs::exists(killed));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dotfiles)) ++entries;
    EXPECT_EQ(entries, c.through_a_second_link ? 2u : 1u) << "no temporary left beside the target";
    entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home)) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing beside the link";
  }
}

// A link into a folder that does not exist cannot be written through: the write fails and the
// link stays as the user made it. The program's own files replace such a link, as any other.
TEST(Files, ALinkIntoAMissingFolderFailsAndStays) {
  Tmp t;
  const fs::path link = t.path / "config.json";
  fs::create_symlink(t.path / "missing" / "zv.json", link);
  EXPECT_FALSE(files::write_private_file_atomic(link, "new", files::Links::follow));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(t.path / "missing"));
  ASSERT_TRUE(files::write_private_file_atomic(link, "own"));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(slurp(link), "own");
}

// A file the user names keeps its mode when it is replaced, whichever writer replaces it, and
// through a link too; only a new file takes the writer's mode.
TEST(Files, NamedFilesKeepTheirMode) {
  const NamedWrite cases[] = {shared_write, user_write};
  const mode_t old_mask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Tmp t;
    const fs::path secret = t.path / "secret.json";
    std::ofstream(secret) << "old";
    ::chmod(secret.c_str(), 0600);
    ASSERT_TRUE(c.write(secret));
    EXPECT_EQ(slurp(secret), "new");
    EXPECT_EQ(mode_of(secret), 0600u);

    const fs::path shown = t.path / "shown.json";
    std::ofstream(shown) << "old";
    ::chmod(shown.c_str(), 0664);
    fs::create_symlink(shown, t.path / "link.json");
    ASSERT_TRUE(c.write(t.path / "link.json"));
    EXPECT_EQ(slurp(shown), "new");
    EXPECT_EQ(mode_of(shown), 0664u);

    ASSERT_TRUE(c.write(t.path / "fresh.json"));
    EXPECT_EQ(mode_of(t.path / "fresh.json"), 0644u);
  }
  ::umask(old_mask);
}

// A save killed before its rename leaves its temporary (which may hold a secret). Every atomic
// writer removes such leftovers of its file, and only those: a temporary whose writer is still
// at work (it holds it locked) and files of other names stay.
TEST(Files, EveryAtomicWriterRemovesTheTemporariesOfKilledSaves) {
  const NamedWrite cases[] = {private_write, shared_write, user_write};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Tmp t;
    const fs::path file = t.path / "bonds.json";
    const fs::path killed = t.path / ".bonds.json.tmp-a1B2c3";
    const fs::path working = t.path / ".bonds.json.tmp-Zz9Yy8";
    const fs::path others[] = {t.path / ".bonds.json.tmp-notmine", t.path / ".other.json.tmp-a1B2c3",
                               t.path / "bonds.json.tmp-a1B2c3"};
    std::ofstream(killed) << "{\"sessionKey\": \"0011223344556677\"}";
    std::ofstream(working) << "{";
    for (const auto& o : others) std::ofstream(o) << "x";
    const int held = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(c.write(file));
    ::close(held);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(working)) << "its writer still holds it";
    for (const auto& o : others) EXPECT_TRUE(fs::exists(o)) << o;
  }
}

// The program's own log is appended to, never through a link planted in its place.
TEST(Files, AppendedLinesNeverGoThroughALink) {
  Tmp t;
  const fs::path elsewhere = t.path / "elsewhere";
  std::ofstream(elsewhere) << "precious\n";
  const fs::path log = t.path / "ble.log";
  fs::create_symlink(elsewhere, log);
  ASSERT_TRUE(files::append_line(log, "one\n"));
  ASSERT_TRUE(files::append_line(log, "two\n"));
  EXPECT_FALSE(fs::is_symlink(log));
  EXPECT_EQ(slurp(log), "one\ntwo\n");
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(slurp(elsewhere), "precious\n");
  // A dangling link is no better.
  fs::remove(log);
  fs::create_symlink(t.path / "nowhere", log);
  ASSERT_TRUE(files::append_line(log, "three\n"));
  EXPECT_FALSE(fs::exists(t.path / "nowhere"));
  EXPECT_EQ(slurp(log), "three\n");
}

// A hard link planted as the log (another file of the user's under the log's name) is no
// better than a symbolic one: the name is given to a new file, and the other file is never
// written.
TEST(Files, AppendedLinesNeverGoIntoAHardLinkedFile) {
  const NamedWrite cases[] = {
      {"append_line", [](const fs::path& p) { return files::append_line(p, "line\n").has_value(); }},
      {"a log kept open",
       [](const fs::path& p) {
         auto file = files::WriteFile::open(p, files::WriteFile::Create::append_own, 0600);
         return file && file->write_all("line\n").has_value();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Tmp t;
    const fs::path elsewhere = t.path / "authorized_keys";
    std::ofstream(elsewhere) << "precious\n";
    const fs::path log = t.path / "ble.log";
    fs::create_hard_link(elsewhere, log);
    ASSERT_TRUE(c.write(log));
    EXPECT_EQ(slurp(elsewhere), "precious\n");
    EXPECT_EQ(fs::hard_link_count(elsewhere), 1u);
    EXPECT_EQ(slurp(log), "line\n");
    EXPECT_EQ(mode_of(log), 0600u);
    // The log itself, with its one name, is appended to.
    ASSERT_TRUE(c.write(log));
    EXPECT_EQ(slurp(log), "line\nline\n");
  }
}

// A writer that keeps a file open asks whether its name still leads to that file: not once the
// file was renamed away (rotated) and another took the name, nor when a link stands there.
TEST(Files, IdentityTellsWhetherANameStillLeadsToTheOpenFile) {
  Tmp t;
  const fs::path log = t.path / "ble.log";
  auto file = files::WriteFile::open(log, files::WriteFile::Create::append_own, 0600);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all("line\n"));
  const auto held = file->identity();
  ASSERT_TRUE(held);
  const auto named = files::regular_file_identity(log);
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->same_file(*held));
  EXPECT_EQ(named->size, 5u);

  fs::rename(log, t.path / "ble.log.1");
  std::ofstream(log) << "another\n";
  const auto renamed = files::regular_file_identity(log);
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(renamed->same_file(*held));

  fs::remove(log);
  fs::create_symlink(t.path / "ble.log.1", log);
  EXPECT_FALSE(files::regular_file_identity(log)) << "a link is not followed";
  EXPECT_FALSE(files::regular_file_identity(t.path / "missing"));
  EXPECT_FALSE(files::regular_file_identity(t.path)) << "a folder is no regular file";
  EXPECT_FALSE(files::WriteFile{}.identity());
}

TEST(Files, ReadsAreBoundedWhileReading) {
  Tmp t;
  const fs::path f = t.path / "f";
  std::ofstream(f) << std::string(100, 'x');
  auto at_limit = files::read_file_bounded(f, 100);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), 100u);
  auto over = files::read_file_bounded(f, 99);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().too_large);
  // A file without end is refused once past the bound, instead of taking all memory.
  auto endless = files::read_file_bounded("/dev/zero", 1 << 20);
  ASSERT_FALSE(endless);
  EXPECT_TRUE(endless.error().too_large);
  auto missing = files::read_file_bounded(t.path / "none", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, ENOENT);
}

// A file of `size` bytes that ends with `end`, the rest a hole that costs no disk.
fs::path sparse_file(const fs::path& p, std::uint64_t size, const std::string& end) {
  std::ofstream(p) << "";
  fs::resize_file(p, size - end.size());
  std::ofstream(p, std::ios::app) << end;
  return p;
}

// A file over the bound is refused before it is read: nothing is read, so no progress is told
// (a reader that found out at the bound would have read it all first).
TEST(Files, AFileOverTheBoundIsRefusedUnread) {
  Tmp t;
  const auto big = sparse_file(t.path / "big", std::uint64_t{8} << 20, "end");
  std::vector<std::size_t> told;
  auto read = files::read_file_bounded(big, std::size_t{1} << 20, [&](std::size_t n) { told.push_back(n); });
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().too_large);
  EXPECT_TRUE(told.empty()) << told.size() << " reads happened before the refusal";

  std::size_t pieces = 0;
  auto streamed = files::read_file_pieces(big, std::size_t{1} << 20, [&](std::string_view) {
    ++pieces;
    return true;
  });
  ASSERT_FALSE(streamed);
  EXPECT_TRUE(streamed.error().too_large);
  EXPECT_EQ(pieces, 0u);

  // Within the bound the pieces come in order and add up to the file; false stops early.
  std::string whole;
  ASSERT_TRUE(files::read_file_pieces(big, std::uint64_t{8} << 20, [&](std::string_view piece) {
    EXPECT_LE(piece.size(), 65536u);
    whole.append(piece);
    return true;
  }));
  EXPECT_EQ(whole.size(), std::size_t{8} << 20);
  EXPECT_TRUE(whole.ends_with("end"));
  pieces = 0;
  ASSERT_TRUE(files::read_file_pieces(big, std::uint64_t{8} << 20, [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);

  // Without a size the bound is found by reading, as before.
  auto endless = files::read_file_pieces("/dev/zero", 1 << 20, [](std::string_view) { return true; });
  ASSERT_FALSE(endless);
  EXPECT_TRUE(endless.error().too_large);
  auto folder = files::read_file_pieces(t.path, 10, [](std::string_view) { return true; });
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error, EISDIR);
}

// A name that must lead to a regular file: anything else is refused at once, and a FIFO nobody
// writes to is not waited for (opening it plainly would wait for a writer forever).
TEST(Files, ReadersOfRegularFilesRefuseEverythingElseAtOnce) {
  Tmp t;
  const fs::path file = t.path / "file";
  std::ofstream(file) << "abc";
  const fs::path fifo = t.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sock = t.path / "sock";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    const char* why;
    fs::path path;
    std::optional<std::string> content;  // none: refused
    files::ReadFailure failure{};
  };
  const Case cases[] = {
      {"a regular file is read", file, "abc"},
      {"a FIFO without a writer", fifo, std::nullopt, {.not_regular = true, .kind = "FIFO"}},
      {"a device", "/dev/null", std::nullopt, {.not_regular = true, .kind = "character device"}},
      {"a socket, which cannot be opened at all", sock, std::nullopt, {.not_regular = true, .kind = "socket"}},
      {"a folder, as the other readers refuse it", t.path, std::nullopt, {.error = EISDIR}},
      {"a missing file", t.path / "none", std::nullopt, {.error = ENOENT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto whole = files::read_regular_file_bounded(c.path, 100);
    std::string pieces;
    auto piecewise = files::read_regular_file_pieces(c.path, 100, [&](std::string_view piece) {
      pieces.append(piece);
      return true;
    });
    // The descriptor handed to a library is the same file, blocking again, or the same refusal.
    auto opened = files::open_regular_file(c.path);
    if (opened) {
      EXPECT_EQ(::fcntl(*opened, F_GETFL) & O_NONBLOCK, 0);
      char got[8] = {};
      EXPECT_EQ(::read(*opened, got, sizeof got), 3);
      ::close(*opened);
    }
    EXPECT_EQ(opened.has_value(), c.content.has_value());
    if (!opened) {
      EXPECT_EQ(files::read_failure_reason(opened.error()), files::read_failure_reason(c.failure));
    }
    if (c.content) {
      ASSERT_TRUE(whole);
      EXPECT_EQ(*whole, *c.content);
      ASSERT_TRUE(piecewise);
      EXPECT_EQ(pieces, *c.content);
      continue;
    }
    for (const auto& failure :
         {whole ? files::ReadFailure{} : whole.error(), piecewise ? files::ReadFailure{} : piecewise.error()}) {
      EXPECT_EQ(failure.not_regular, c.failure.not_regular);
      // The refusal can name what stands there.
      EXPECT_EQ(std::string(failure.kind ? failure.kind : ""), std::string(c.failure.kind ? c.failure.kind : ""));
      EXPECT_EQ(failure.error, c.failure.error);
      EXPECT_FALSE(failure.too_large);
    }
    EXPECT_FALSE(whole);
    EXPECT_FALSE(piecewise);
    EXPECT_EQ(pieces, "");
  }
  EXPECT_EQ(files::read_failure_reason({.not_regular = true, .kind = "FIFO"}), "a FIFO, not a regular file");
  EXPECT_EQ(files::read_failure_reason({.error = ENOENT}), "No such file or directory");
  // The bound still holds.
  auto over = files::read_regular_file_bounded(file, 2);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().too_large);
  ::close(listening);
}

// A daemon's standard output and error, pointed at its log, keep the log to two files of about
// the limit: past it, the log becomes log.1 (the older one goes) and both descriptors write to
// a new log. Output sent to another file, or a log within the limit, is left as it is.
TEST(Files, ALogOutputPastItsLimitMovesAsideOnce) {
  Tmp t;
  const fs::path log = t.path / "daemon.log";
  const fs::path older = t.path / "daemon.log.1";
  auto out = files::WriteFile::open(log, files::WriteFile::Create::append_own, 0600);
  ASSERT_TRUE(out);
  // A second descriptor for the same file, as standard error is one for standard output.
  const int err = ::dup(out->descriptor());
  ASSERT_GE(err, 0);
  const int fds[] = {out->descriptor(), err};
  auto write = [&](int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };

  write(fds[0], "first 10b\n");
  auto within = files::rotate_log_output(log, 10, fds);
  ASSERT_TRUE(within);
  EXPECT_FALSE(*within) << "10 bytes are not past a limit of 10";
  write(fds[1], "x");
  auto moved = files::rotate_log_output(log, 10, fds);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  EXPECT_EQ(slurp(older), "first 10b\nx");
  EXPECT_EQ(slurp(log), "");
  EXPECT_EQ(mode_of(log), 0600u);
  write(fds[0], "second ");
  write(fds[1], "generation\n");
  EXPECT_EQ(slurp(log), "second generation\n") << "both descriptors write to the new log";

  auto again = files::rotate_log_output(log, 10, fds);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  EXPECT_EQ(slurp(older), "second generation\n") << "one old file is kept";
  EXPECT_FALSE(fs::exists(t.path / "daemon.log.2"));
  ::close(err);

  // Output that goes to another file than the log is the user's: it never moves.
  const fs::path mine = t.path / "mine.txt";
  auto other = files::WriteFile::open(mine, files::WriteFile::Create::truncate, 0600);
  ASSERT_TRUE(other);
  write(other->descriptor(), "a long line of the user's own output\n");
  const int other_fd[] = {other->descriptor()};
  auto untouched = files::rotate_log_output(log, 10, other_fd);
  ASSERT_TRUE(untouched);
  EXPECT_FALSE(*untouched);
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_EQ(slurp(older), "second generation\n");
}

TEST(Files, TheTailOfAFileIsReadFromWhereItStarts) {
  Tmp t;
  // Far larger than the tail asked for: only the tail is read, wherever the file ends.
  const auto log = sparse_file(t.path / "log", std::uint64_t{1} << 30, "last line\n");
  auto tail = files::read_file_tail(log, 16);
  ASSERT_TRUE(tail) << tail.error().error;
  EXPECT_EQ(tail->offset, (std::uint64_t{1} << 30) - 16);
  EXPECT_EQ(tail->text, std::string(6, '\0') + "last line\n");

  std::ofstream(t.path / "short") << "abc";
  auto whole = files::read_file_tail(t.path / "short", 16);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->offset, 0u);
  EXPECT_EQ(whole->text, "abc");

  auto missing = files::read_file_tail(t.path / "none", 16);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, ENOENT);
  // A device cannot seek: it is read from its start with the count as its bound.
  auto endless = files::read_file_tail("/dev/zero", 1 << 20);
  ASSERT_FALSE(endless);
  EXPECT_TRUE(endless.error().too_large);
}

TEST(Files, SharedAtomicWriteFollowsTheUmask) {
  Tmp t;
  const fs::path f = t.path / "out.json";
  const mode_t old = ::umask(022);
  ASSERT_TRUE(files::write_shared_file_atomic(f, "one"));
  EXPECT_EQ(mode_of(f), 0644u);
  ::umask(old);
  EXPECT_EQ(files::write_shared_file_atomic(t.path / "missing-dir" / "x", "y").error(), ENOENT);
}

// A shared file the program keeps for itself: a link in its place goes, and the file that
// replaces it is readable by others as a new file is, whatever the link led to.
TEST(Files, ASharedOwnFileReplacesItsLink) {
  Tmp t;
  const fs::path victim = t.path / "victim.txt";
  std::ofstream(victim) << "precious";
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path own = t.path / "manifest.json";
  fs::create_symlink(victim, own);
  const mode_t old = ::umask(022);
  ASSERT_TRUE(files::write_shared_file_atomic(own, "new", files::Links::replace));
  EXPECT_FALSE(fs::is_symlink(own));
  EXPECT_EQ(slurp(own), "new");
  EXPECT_EQ(mode_of(own), 0644u);
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_EQ(mode_of(victim), 0600u);
  // A file of its own that is already there keeps its mode.
  fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(files::write_shared_file_atomic(own, "newer", files::Links::replace));
  EXPECT_EQ(mode_of(own), 0640u);
  ::umask(old);
}

// An output named anywhere: its missing folders are made, and a failure says whether it was
// the folders or the file.
TEST(Files, ASharedFileInMissingFoldersGetsThem) {
  Tmp t;
  const fs::path deep = t.path / "a" / "b" / "out.json";
  ASSERT_TRUE(files::write_shared_file_in_folders(deep, "one"));
  EXPECT_EQ(slurp(deep), "one");
  std::ofstream(t.path / "file") << "not a folder";
  auto under_file = files::write_shared_file_in_folders(t.path / "file" / "sub" / "out.json", "y");
  ASSERT_FALSE(under_file);
  EXPECT_TRUE(under_file.error().making_folders);
  EXPECT_NE(under_file.error().error, 0);
  auto onto_folder = files::write_shared_file_in_folders(t.path / "a", "y");
  ASSERT_FALSE(onto_folder);
  EXPECT_FALSE(onto_folder.error().making_folders);
  EXPECT_EQ(onto_folder.error().error, EISDIR);
}

TEST(Credentials, SecretServiceWithoutSessionBusAnswersAtOnce) {
  Env bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  Env runtime("XDG_RUNTIME_DIR", std::nullopt);
  auto store = credentials::make_secret_service_store(std::chrono::seconds(30));
  auto start = std::chrono::steady_clock::now();
  auto entry = store->open("zentravoke-cli", "token");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().kind, credentials::CredentialError::Kind::unavailable);
  // Well below the limit: nothing was contacted.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Credentials, SecretServiceOnADeadBusIsBounded) {
  Tmp t;
  Env bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (t.path / "no-bus").string());
  auto store = credentials::make_secret_service_store(std::chrono::milliseconds(2000));
  auto entry = store->open("zentravoke-cli", "token");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().kind, credentials::CredentialError::Kind::unavailable);
}

// libsecret is opened by the first store that is used; a machine without it has no store,
// which the caller hears as `unavailable` with the reason, not as an abort. Checked in a fresh
// process (a re-executed copy of this program), where libsecret has not been opened yet.
TEST(Credentials, SecretServiceWithoutLibsecretIsUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Not a folder of its own: the re-executed copy runs this body too and ends with exit(),
  // which would leave such a folder behind. The program's home is removed by the program.
  const std::string bus = "unix:path=" + (zv::testkit::test_home().path() / "no-bus-here").string();
  EXPECT_EXIT(
      {
        ::setenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES", "libsecret", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        auto entry = credentials::make_secret_service_store(std::chrono::seconds(30))->open("zentravoke-cli", "token");
        if (entry) std::exit(0);
        std::fprintf(stderr, "%s\n", entry.error().message().c_str());
        std::exit(entry.error().kind == credentials::CredentialError::Kind::unavailable ? 1 : 2);
      },
      ::testing::ExitedWithCode(1), "the credential store cannot be reached: cannot load libsecret");
}

}  // namespace folders_test
}  // namespace zv::platform
