// Request lines of any shape to a running BLE daemon: the daemon of this process (its socket
// server, `read_request`, the dispatcher and every method body) on the test kit's in-process GATT
// server, with the virtual adapter connected to it as central and answering its INFO exchanges
// as the firmware does. Each input is one line a client writes on a fresh connection; the daemon
// answers it with one reply line that reads as a response of the request's id, and goes on
// serving the next client.
//
// Only time is taken out of the input: a request that asks for long waits or many repeats gets
// them shortened (members that end in "_ms" to at most 20, "repeat" to at most 16, a typed text
// to 64 bytes, hid.kbm's interval to 0 when it names none), so that a run stays fast; a request
// that is still running after 3 s is left by its client, as a user's Ctrl+C leaves it.
// `shutdown` would stop the daemon for the inputs after it, and is not sent. Methods read and
// write the files a request names: the program works in its scratch folder, where relative
// names land (the folders and files it is given are made whole before it moves there), and a
// line that could name a path elsewhere (a '/', also escaped) is not sent.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/ble_daemon/run.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

#include "support/scratch.hpp"

namespace bd = zv::ble_daemon;
using nlohmann::json;
using Socket = asio::local::stream_protocol::socket;

namespace {

struct Daemon {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble;
  std::shared_ptr<zv::testkit::FakeGattServer> gatt;
  std::shared_ptr<zv::testkit::VirtualAdapterHost> adapter;
  bool finished = false;
  std::string path;

  template <class F>
  bool run_until(F done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(20));
    return done();
  }
};

Daemon* daemon_ = nullptr;

void start() {
  auto* d = new Daemon;  // lives as long as the process: the daemon serves every input
  d->ble = std::make_shared<zv::testkit::FakeBle>(d->io.get_executor());
  d->gatt = std::static_pointer_cast<zv::testkit::FakeGattServer>(d->ble->gatt_server());
  d->adapter = std::make_shared<zv::testkit::VirtualAdapterHost>(d->gatt, d->io.get_executor(), zv::ble::DeviceMode::Kbm);
  bd::server::RunEnvironment env;
  env.gatt_server = [g = d->gatt] { return g; };
  env.watch_ctrl_c = false;
  // The daemon's log lines, to see what a reproduced input did.
  if (std::getenv("ZV_FUZZ_VERBOSE"))
    env.log = [](bd::server::LogLevel, std::string line) { std::fprintf(stderr, "daemon: %s\n", line.c_str()); };
  // Far more clients than one input holds; none is idle long.
  bd::state::DaemonOptions options{.local_name = "zv-fuzz", .device_id = std::nullopt, .auto_reconnect = true,
                                   .session_key = "0x0102030405060708"};
  asio::co_spawn(d->io, bd::server::run(std::move(options), std::move(env)),
                 [d](std::exception_ptr, std::expected<void, std::string>) { d->finished = true; });
  if (!d->run_until([d] { return d->finished || d->gatt->advertising(); }, std::chrono::seconds(20)) || d->finished)
    zv::core::fatal("daemon fuzz: the daemon does not start");
  d->adapter->connect();
  auto path = bd::paths::socket_path();
  if (!path) zv::core::fatal("daemon fuzz: no socket path");
  d->path = path->string();
  daemon_ = d;
}

// Waits and repeats shortened, as the file's comment says; true when anything changed.
bool shorten(json& v, std::string_view key) {
  bool changed = false;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) changed |= shorten(it.value(), it.key());
  } else if (v.is_array()) {
    for (auto& item : v) changed |= shorten(item, key);
  } else if (v.is_number()) {
    const double bound = key.ends_with("_ms") ? 20 : key == "repeat" ? 16 : -1;
    if (bound >= 0 && !(v.get<double>() <= bound)) {
      v = static_cast<std::uint64_t>(bound);
      changed = true;
    }
  } else if (v.is_string() && key == "text" && v.get_ref<const std::string&>().size() > 64) {
    v = v.get<std::string>().substr(0, 64);
    changed = true;
  }
  return changed;
}

// The line the client sends: the input itself unless it asks for time.
std::optional<std::string> request_line(std::string_view input) {
  const std::string lower = zv::core::to_ascii_lowercase(input);
  if (lower.find('/') != std::string::npos || lower.find("\\u002f") != std::string::npos) return std::nullopt;
  auto r = bd::rpc::read_request(input);
  if (!r) return std::string(input);
  if (r->method == "shutdown") return std::nullopt;
  auto doc = json::parse(input, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::string(input);
  bool changed = false;
  if (auto p = doc.find("params"); p != doc.end()) {
    changed = shorten(*p, "");
    if (r->method == "hid.kbm" && p->is_object() && !p->contains("interval_ms")) {
      (*p)["interval_ms"] = 0;
      changed = true;
    }
  }
  return changed ? doc.dump(-1, ' ', false, json::error_handler_t::replace) : std::string(input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zv::fuzz::work_in_scratch(argc, argv);
  zv::fuzz::quiet_console(argc, argv);
  start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // One line; a blank one is skipped by the daemon without a reply.
  if (size > 64 * 1024 || input.find('\n') != std::string_view::npos || zv::core::trim(input).empty()) return 0;
  auto line = request_line(input);
  if (!line) return 0;
  auto& d = *daemon_;

  auto socket = std::make_shared<Socket>(d.io);
  asio::error_code ec;
  socket->connect(asio::local::stream_protocol::endpoint(d.path), ec);
  if (ec) zv::core::fatal("daemon fuzz: the daemon takes no connection: " + ec.message());
  *line += '\n';
  asio::write(*socket, asio::buffer(*line), ec);
  if (ec) zv::core::fatal("daemon fuzz: the request cannot be written: " + ec.message());

  auto buffer = std::make_shared<asio::streambuf>();
  std::optional<asio::error_code> read;
  asio::async_read_until(*socket, *buffer, '\n', [&read](asio::error_code e, std::size_t) { read = e; });
  const bool answered = d.run_until([&] { return read.has_value() || d.finished; }, std::chrono::seconds(3));
  if (d.finished) zv::core::fatal("daemon fuzz: the daemon stopped");
  // A line that is no UTF-8 ends the connection without a reply: no request is read from it.
  if (!zv::core::is_valid_utf8(*line)) {
    if (answered && !*read) zv::core::fatal("daemon fuzz: a reply to a line that is no UTF-8");
    socket->close(ec);
    return 0;
  }
  if (!answered) {
    // Left by its client: the daemon ends the request.
    socket->close(ec);
    d.run_until([&] { return read.has_value(); }, std::chrono::seconds(1));
    return 0;
  }
  if (*read) zv::core::fatal("daemon fuzz: the connection ended without a reply: " + read->message());
  std::string reply(asio::buffers_begin(buffer->data()), asio::buffers_end(buffer->data()));
  reply.resize(reply.find('\n'));
  if (std::getenv("ZV_FUZZ_VERBOSE")) std::fprintf(stderr, "reply: %s\n", reply.c_str());
  auto response = bd::rpc::read_response(reply);
  if (!response) zv::core::fatal("daemon fuzz: the reply is no response: " + reply);
  if (response->result.has_value() == response->error.has_value())
    zv::core::fatal("daemon fuzz: a reply with both or neither of result and error: " + reply);
  if (auto request = bd::rpc::read_request(*line); request && request->id && !request->id->is_null() && response->id != request->id)
    zv::core::fatal("daemon fuzz: a reply to another id: " + reply);
  socket->close(ec);
  // Lets the daemon see the connection end before the next input.
  for (int i = 0; i < 20 && d.io.poll_one(); ++i) {
  }
  return 0;
}
