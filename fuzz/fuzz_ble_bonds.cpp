// bonds.json from arbitrary bytes, read as the program reads it (the file on disk): loaded,
// or found invalid with a message, or refused with an I/O error. A store that loads must be
// written by the program as a file that loads again with the same bond, since every handshake
// and mode switch rewrites it and a bond lost that way has to be made again.
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/ble/storage/bonds.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/time.hpp>

#include "support/scratch.hpp"

namespace bonds = zv::ble::storage::bonds;

namespace {

bool same(const bonds::BondEntry& a, const bonds::BondEntry& b) {
  return a.deviceId == b.deviceId && a.sessionKey == b.sessionKey && a.deviceType == b.deviceType &&
         a.imageVersion == b.imageVersion && a.keySource == b.keySource && a.keySeed == b.keySeed &&
         a.bondedAt == b.bondedAt;
}

// An instant that the time codec itself cannot carry is fuzz_rfc3339's finding; this program
// checks what the bond store adds to it.
bool time_codec_carries(zv::core::UtcTime t) {
  using namespace zv::core;
  auto back = parse_rfc3339(format_rfc3339(t, SecondsFormat::auto_si, UtcSuffix::z));
  return back && *back == t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = zv::fuzz::scratch() / "in" / "bonds.json";
  zv::fuzz::write_file(in, std::span(data, size));
  auto read = bonds::parse_bond_file(in);
  if (!read) {
    if (read.error().message().empty()) zv::core::fatal("bonds fuzz: I/O error without a message");
    return 0;
  }
  const auto& [store, status] = *read;
  using Kind = bonds::BondLoadStatus::Kind;
  if (status.kind == Kind::Invalid) {
    if (status.message.empty()) zv::core::fatal("bonds fuzz: invalid without a message");
    if (!store.file.bonds.empty()) zv::core::fatal("bonds fuzz: an invalid file yielded bonds");
    return 0;
  }
  if (status.kind != Kind::Loaded) zv::core::fatal("bonds fuzz: an existing file read as missing");
  if (store.file.bonds.size() > 1) zv::core::fatal("bonds fuzz: more than the newest bond kept");
  if (store.file.bonds.size() == 1 && !time_codec_carries(store.file.bonds[0].bondedAt)) return 0;

  bonds::BondStore out{zv::fuzz::scratch() / "out" / "bonds.json", store.file};
  if (auto saved = bonds::save_bonds(out); !saved)
    zv::core::fatal("bonds fuzz: save failed: " + saved.error().message());
  auto again = bonds::parse_bond_file(out.path);
  if (!again || again->second.kind != Kind::Loaded)
    zv::core::fatal("bonds fuzz: the written store does not load: " +
                    (again ? again->second.message : again.error().message()));
  const auto& back = again->first.file.bonds;
  if (back.size() != store.file.bonds.size() || (!back.empty() && !same(back[0], store.file.bonds[0])))
    zv::core::fatal("bonds fuzz: the written store loads another bond");
  // An entry's own JSON text reads back to the entry.
  for (const auto& e : store.file.bonds) {
    auto entry = bonds::BondEntry::deserialize(e.serialize());
    if (!entry || !same(*entry, e)) zv::core::fatal("bonds fuzz: an entry does not read back");
  }
  return 0;
}
