#include <zv/device_ondrel/mapping_edit.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace zv::device_ondrel::mapping_edit {

namespace ops = zv::device_ondrel::operations;
namespace pj = zv::protocol::jc2;
using Kind = Outcome::Kind;

namespace {

std::unexpected<Failure> failed(Step step, OndrelDeviceError error) {
  return std::unexpected(Failure{DeviceFailure{step, std::move(error)}});
}

// The write of `store` below; `max_chunk` is the one the edit's read got, none for a table
// that was not read first (the write asks it then).
asio::awaitable<EditResult> store_table(client::Exchange& exchange, Table table, Store store, Transfer transfer,
                                        std::optional<std::uint8_t> max_chunk) {
  if (store.dry_run) co_return Outcome{Kind::dry_run, std::move(table)};
  auto written = co_await ops::write_mapping_v7(exchange, table, transfer.limit, max_chunk);
  if (!written) co_return failed(Step::write, std::move(written.error()));
  if (!store.readback) co_return Outcome{Kind::written, std::move(table)};
  auto back = co_await ops::read_mapping_v7(exchange, transfer.limit);
  if (!back) co_return failed(Step::read_back, std::move(back.error()));
  co_return Outcome{Kind::read_back, std::move(*back)};
}

}  // namespace

bool add_entries(std::vector<Entry>& entries, std::vector<Entry> added, bool append) {
  if (added.empty()) return true;
  const auto replaced = [&](const Entry& e) { return !append && e.same_replacement_key(added.front()); };
  const auto kept = entries.size() - static_cast<std::size_t>(std::ranges::count_if(entries, replaced));
  if (kept + added.size() > pj::mapping_v7_max_entries) return false;
  std::erase_if(entries, replaced);
  pj::append_v7_entries(entries, std::move(added));
  return true;
}

Change adding(std::vector<Entry> added, bool append, std::string full) {
  return [added = std::move(added), append, full = std::move(full)](Table& t) -> std::expected<void, std::string> {
    if (!add_entries(t.entries, added, append)) return std::unexpected(full);
    return {};
  };
}

asio::awaitable<EditResult> store(client::Exchange& exchange, Table table, Store store, Transfer transfer) {
  const std::optional<std::uint8_t> not_read;
  co_return co_await store_table(exchange, std::move(table), store, transfer, not_read);
}

asio::awaitable<EditResult> edit(client::Exchange& exchange, Change change, Store store_as, Transfer transfer) {
  auto read = co_await ops::read_mapping_v7_with_info(exchange, transfer.limit);
  if (!read) co_return failed(Step::read, std::move(read.error()));
  auto& table = read->table;
  if (auto changed = change(table); !changed) co_return std::unexpected(Failure{Refusal{std::move(changed.error())}});
  table.finalize();
  co_return co_await store_table(exchange, std::move(table), store_as, transfer, read->max_chunk);
}

asio::awaitable<EditResult> reset(client::Exchange& exchange, bool readback, Transfer transfer) {
  auto done = co_await ops::reset_mapping_v7(exchange, transfer.limit);
  if (!done) co_return failed(Step::reset, std::move(done.error()));
  if (!readback) co_return Outcome{Kind::written, {}};
  auto back = co_await ops::read_mapping_v7(exchange, transfer.limit);
  if (!back) co_return failed(Step::read_back, std::move(back.error()));
  co_return Outcome{Kind::read_back, std::move(*back)};
}

}  // namespace zv::device_ondrel::mapping_edit
