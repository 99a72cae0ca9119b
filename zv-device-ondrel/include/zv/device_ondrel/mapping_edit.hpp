#pragma once
// The one procedure of every edit of the adapter's v7 mapping table, whichever front end asks
// (the sessions, the daemon, the one-shot commands): read the table, change it (a setting, a
// switch, entries in place of those of their key), finalize it, then show it (a dry run) or
// write it and, with a readback, read it again. A front end runs it over its carrier through a
// client::RecordingExchange, words a failure of the adapter by the request that failed, and
// shows what happened with its own printer and texts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::device_ondrel::mapping_edit {

using Table = protocol::jc2::Jc2MappingV7Config;
using Entry = protocol::jc2::Jc2MappingV7Entry;

// How a front end moves the table: the limit of each request.
struct Transfer {
  std::chrono::milliseconds limit{};
};

// What follows the change.
struct Store {
  bool dry_run = false;   // the edited table is shown and nothing is sent
  bool readback = false;  // after the write, the table is read again and shown
};

// What happened, and the table a front end shows of it: the edited table of a dry run, the
// table read again after the write, or the table written (none after a reset).
struct Outcome {
  enum class Kind : std::uint8_t { dry_run, written, read_back };
  Kind kind = Kind::written;
  Table table;
};

// The request that failed belongs to one step; a failure of the readback comes after the
// adapter has taken the new table.
enum class Step : std::uint8_t { read, write, read_back, reset };
struct DeviceFailure {
  Step step = Step::read;
  OndrelDeviceError error;
};
// The change's own refusal, in the front end's words: a setting or a switch the table refused,
// a table that would be too full. Nothing has been written.
struct Refusal {
  std::string text;
};
using Failure = std::variant<DeviceFailure, Refusal>;
using EditResult = std::expected<Outcome, Failure>;

// A change of the table read, or its refusal's text. The procedure finalizes the table after it.
using Change = std::function<std::expected<void, std::string>(Table&)>;

// `added` at the end of the entries, in its order; unless `append`, every entry of the first
// added one's key (source and target device) goes first, the others keeping their order. False,
// and the entries as they were, when they would then be more than the table's 96.
bool add_entries(std::vector<Entry>& entries, std::vector<Entry> added, bool append);
// The same as a change, refused with `full`.
Change adding(std::vector<Entry> added, bool append, std::string full);

// Read, change, finalize, then as `store` below. Nothing is written after a failed step.
asio::awaitable<EditResult> edit(client::Exchange& exchange, Change change, Store store, Transfer transfer);
// The table as it is (a loaded file): shown on a dry run, else written and, with a readback,
// read again.
asio::awaitable<EditResult> store(client::Exchange& exchange, Table table, Store store, Transfer transfer);
// RESET_MAPPING_V7 (the adapter's own default table), then with a readback the table read.
asio::awaitable<EditResult> reset(client::Exchange& exchange, bool readback, Transfer transfer);

}  // namespace zv::device_ondrel::mapping_edit
