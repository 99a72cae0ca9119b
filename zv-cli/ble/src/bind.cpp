#include <zv/cli/ble/bind.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/time.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::bind {
namespace bonds = zv::ble::storage::bonds;
namespace out = zv::cli::app::output;
using link::CmdError;
using link::CmdResult;
using link::from_ble;
using link::plain;

namespace {

// The key source as the table shows it: lower case, no separator.
std::string_view key_source_word(bonds::BondKeySource s) {
  switch (s) {
    case bonds::BondKeySource::Phone: return "phone";
    case bonds::BondKeySource::UserId: return "userid";
    case bonds::BondKeySource::Zero: return "zero";
    case bonds::BondKeySource::RawHex: return "rawhex";
  }
  return "?";
}

CmdError no_bond(std::string_view id) { return CmdError{"no bond found for device " + std::string(id), {}}; }

}  // namespace

std::string device_type_name(std::uint8_t type) {
  // The listings name a type the adapter does not by its number, not "unknown".
  const auto known = zv::protocol::ondrel_info::known_device_type_name(type);
  return known ? std::string(*known) : "type " + std::to_string(type);
}

CmdResult<void> print_bond_list(const out::Sink& sink) {
  auto parsed = bonds::parse_bond_file(bonds::bond_file_path());
  if (!parsed) return std::unexpected(CmdError{parsed.error().message(), {}});
  auto& [store, status] = *parsed;
  if (status.kind == bonds::BondLoadStatus::Kind::Invalid)
    out::warn("bonds.json present but could not be parsed (" + status.message +
              "); showing empty store. Next `ble handshake` or `ble bind remove` will OVERWRITE the file — back it "
              "up first if you want to salvage.");
  const auto& list = store.file.bonds;
  if (list.empty()) {
    out::print_dim_str("(no bonded Ondrels)");
    return {};
  }
  if (sink.json()) {
    // The records in their own field order; a listing never shows a key in the clear, nor
    // the seed it comes from (a raw-hex bond's seed is the key itself).
    std::string text = "[\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto masked = list[i].clone();
      masked.sessionKey = std::string(masked.sessionKey.size(), '*');
      if (masked.keySeed) masked.keySeed = std::string(masked.keySeed->size(), '*');
      text += "  " + masked.serialize(2) + (i + 1 < list.size() ? ",\n" : "\n");
    }
    out::write_json_stdout(text + "]");
    return {};
  }
  std::vector<out::Row> rows;
  for (const auto& b : list)
    rows.push_back({core::escape_controls(b.deviceId), device_type_name(b.deviceType),
                    core::escape_controls(b.imageVersion), std::string(key_source_word(b.keySource)),
                    core::format_rfc3339_auto(b.bondedAt)});
  out::print_utf8_table({"Device ID", "Mode", "FW", "Key Source", "Bonded At"}, std::move(rows));
  return {};
}

CmdResult<void> show_bond(app::Context& ctx, const std::optional<std::string>& device_id) {
  auto id = link::resolve_device_id(ctx.config(), device_id);
  if (!id) return std::unexpected(id.error());
  auto store = link::load_bond_store();
  if (!store) return std::unexpected(store.error());
  const auto* bond = store->file.find_bond(*id);
  if (!bond) return std::unexpected(no_bond(*id));
  out::write_json_stdout(bond->serialize());
  return {};
}

CmdResult<void> remove_bond(app::Context& ctx, const std::optional<std::string>& device_id) {
  auto& config = ctx.config();
  auto id = link::resolve_device_id(config, device_id);
  if (!id) return std::unexpected(id.error());
  auto store = link::load_bond_store();
  if (!store) return std::unexpected(store.error());
  if (!store->file.remove_bond(*id)) return std::unexpected(no_bond(*id));
  if (auto saved = bonds::save_bonds(*store); !saved) return std::unexpected(CmdError{saved.error().message(), {}});
  bool given = device_id && !core::trim(*device_id).empty();
  if (given) {
    link::forget_default_device_if(config, *id);
  } else if (auto forgotten = link::forget_default_device(config); !forgotten) {
    return std::unexpected(forgotten.error());
  }
  out::success("removed bond for " + *id);
  return {};
}

}  // namespace zv::cli::commands::ble::bind
