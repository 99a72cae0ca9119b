// The write flows of the macro commands, shared by both transports.
#include <zv/cli/device_common/macro_cmd.hpp>

namespace zv::cli::commands::device_common {

namespace {

WriteFailure failure(WriteFailure::Step step, std::string text) { return WriteFailure{step, std::move(text), {}}; }
WriteFailure link_failure(WriteFailure::Step step, LinkError e) { return WriteFailure{step, {}, std::move(e)}; }

}  // namespace

asio::awaitable<std::expected<void, WriteFailure>> write_flow(MacroLink& link, const Config& incoming, WriteMode mode,
                                                              const std::optional<std::string>& name) {
  using Step = WriteFailure::Step;
  std::optional<Config> current;
  if (mode != WriteMode::replace) {
    auto read = co_await link.read();
    // Without what the adapter holds there is nothing to merge into: writing the new macros
    // alone would erase every other macro, so a merge stops here.
    if (!read && mode == WriteMode::merge) co_return std::unexpected(link_failure(Step::read, std::move(read.error())));
    if (read) current = std::move(*read);
  }
  auto names = MacroNames::load(link.adapter_key());
  if (name && current) {
    if (auto refused = names.collision(*current, *name)) co_return std::unexpected(failure(Step::collision, *refused));
  }
  Config to_write = incoming;
  if (mode == WriteMode::merge) {
    auto merged = om::merge_macro_configs(*current, incoming);
    if (!merged) co_return std::unexpected(failure(Step::merge, merged.error()));
    to_write = std::move(*merged);
  }
  if (current) {
    auto supported = om::check_macro_capabilities(to_write, current->capability_bits);
    if (!supported) co_return std::unexpected(failure(Step::capability, supported.error()));
  }
  auto written = co_await link.write(to_write);
  if (!written) co_return std::unexpected(link_failure(Step::write, std::move(written.error())));
  std::vector<std::uint16_t> replaced;
  for (const auto& t : incoming.triggers) replaced.push_back(t.macro_id);
  if (mode != WriteMode::merge) names.forget_all();
  names.after_write(to_write, name, name ? std::vector<std::uint16_t>{} : replaced);
  names.save();
  co_return std::expected<void, WriteFailure>{};
}

asio::awaitable<std::expected<void, LinkError>> reset_flow(MacroLink& link) {
  auto done = co_await link.reset();
  if (!done) co_return std::unexpected(std::move(done.error()));
  auto names = MacroNames::load(link.adapter_key());
  names.forget_all();
  names.save();
  co_return std::expected<void, LinkError>{};
}

}  // namespace zv::cli::commands::device_common
