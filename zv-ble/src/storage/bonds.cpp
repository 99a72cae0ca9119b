#include <zv/ble/storage/bonds.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::ble::storage::bonds {

namespace {

std::optional<BondKeySource> key_source_from(std::string_view s) {
  for (auto k : {BondKeySource::Phone, BondKeySource::UserId, BondKeySource::Zero, BondKeySource::RawHex})
    if (s == key_source_name(k)) return k;
  return std::nullopt;
}

std::string json_text(std::string_view s) {
  std::string out;
  core::json::append_quoted(out, s);
  return out;
}

std::expected<BondEntry, std::string> entry_from(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: expected a bond entry object");
  auto text = [&](const char* key) -> std::expected<std::string, std::string> {
    auto it = j.find(key);
    if (it == j.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!it->is_string()) return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
    return it->get<std::string>();
  };
  BondEntry e;
  auto id = text("deviceId");
  if (!id) return std::unexpected(id.error());
  e.deviceId = *id;
  auto key = text("sessionKey");
  if (!key) return std::unexpected(key.error());
  e.sessionKey = *key;
  auto dt = j.find("deviceType");
  if (dt == j.end()) return std::unexpected("missing field `deviceType`");
  if (!dt->is_number_unsigned() || dt->get<std::uint64_t>() > 255)
    return std::unexpected("invalid value for `deviceType`: expected u8");
  e.deviceType = static_cast<std::uint8_t>(dt->get<std::uint64_t>());
  auto ver = text("imageVersion");
  if (!ver) return std::unexpected(ver.error());
  e.imageVersion = *ver;
  auto src = text("keySource");
  if (!src) return std::unexpected(src.error());
  auto ks = key_source_from(*src);
  if (!ks) return std::unexpected(fmt::format("unknown variant `{}`, expected one of `phone`, `user-id`, `zero`, `raw-hex`", *src));
  e.keySource = *ks;
  if (auto seed = j.find("keySeed"); seed != j.end() && !seed->is_null()) {
    if (!seed->is_string()) return std::unexpected("invalid type for `keySeed`: expected a string");
    e.keySeed = seed->get<std::string>();
  }
  auto at = text("bondedAt");
  if (!at) return std::unexpected(at.error());
  auto t = core::parse_rfc3339(*at);
  if (!t) return std::unexpected(std::string(core::message(t.error())));
  e.bondedAt = *t;
  return e;
}

namespace j = zv::core::json;

// The keys of one object, each of `known` at most once (others are skipped, as a record does).
j::Result<void> refuse_duplicates(j::Source& s, std::span<const std::string_view> known,
                                  j::Result<void> (*inner)(j::Source&, std::string_view key)) {
  if (auto r = s.begin_object(); !r) return r;
  std::vector<std::string_view> seen;
  for (;;) {
    auto key = s.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const auto k = std::find(known.begin(), known.end(), **key);
    if (k != known.end()) {
      if (std::find(seen.begin(), seen.end(), *k) != seen.end())
        return std::unexpected(s.error(j::duplicate_field_text(**key)));
      seen.push_back(*k);
    }
    if (auto r = inner(s, **key); !r) return r;
  }
  return s.end_object();
}

j::Result<void> skip(j::Source& s, std::string_view) { return s.skip_value(); }

constexpr std::string_view entry_keys[] = {"deviceId", "sessionKey", "deviceType", "imageVersion",
                                           "keySource", "keySeed", "bondedAt"};
constexpr std::string_view file_keys[] = {"version", "bonds"};

j::Result<void> file_member(j::Source& s, std::string_view key) {
  if (key != "bonds") return s.skip_value();
  auto v = s.next_value();
  if (!v) return std::unexpected(v.error());
  if (v->kind != j::Found::Kind::sequence) return v->kind == j::Found::Kind::map ? s.skip_value() : j::Result<void>{};
  if (auto r = s.begin_array(); !r) return r;
  for (;;) {
    auto more = s.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto item = s.next_value();
    if (!item) return std::unexpected(item.error());
    if (item->kind == j::Found::Kind::map) {
      if (auto r = refuse_duplicates(s, entry_keys, skip); !r) return r;
    } else if (item->kind == j::Found::Kind::sequence) {
      if (auto r = s.skip_value(); !r) return r;
    }
  }
  return s.end_array();
}

// A key given twice in one object is a parse error, as for every record we read; the value tree
// would quietly keep one of the two.
j::Result<void> refuse_duplicate_keys(std::string_view text) {
  return j::detail::read_text(
      text,
      [](j::Source& s, void*) -> j::Result<void> {
        auto v = s.next_value();
        if (!v) return std::unexpected(v.error());
        if (v->kind != j::Found::Kind::map) return s.skip_value();
        return refuse_duplicates(s, file_keys, file_member);
      },
      nullptr);
}

}  // namespace

std::string_view key_source_name(BondKeySource s) {
  switch (s) {
    case BondKeySource::Phone: return "phone";
    case BondKeySource::UserId: return "user-id";
    case BondKeySource::Zero: return "zero";
    case BondKeySource::RawHex: return "raw-hex";
  }
  return "zero";
}

std::string BondEntry::serialize(std::size_t indent) const {
  const std::string in(indent, ' '), in2(indent + 2, ' ');
  std::string out = "{\n";
  out += in2 + "\"deviceId\": " + json_text(deviceId) + ",\n";
  out += in2 + "\"sessionKey\": " + json_text(sessionKey) + ",\n";
  out += in2 + "\"deviceType\": " + std::to_string(deviceType) + ",\n";
  out += in2 + "\"imageVersion\": " + json_text(imageVersion) + ",\n";
  out += in2 + "\"keySource\": " + json_text(key_source_name(keySource)) + ",\n";
  if (keySeed) out += in2 + "\"keySeed\": " + json_text(*keySeed) + ",\n";
  out += in2 + "\"bondedAt\": " +
         json_text(core::format_rfc3339(bondedAt, core::SecondsFormat::auto_si, core::UtcSuffix::z)) + "\n";
  out += in + "}";
  return out;
}

std::expected<BondEntry, std::string> BondEntry::deserialize(std::string_view json) {
  auto j = core::json::parse(json);
  if (!j) return std::unexpected(j.error().message());
  return entry_from(*j);
}

void BondFile::replace_bonds(BondEntry entry) {
  bonds.clear();
  bonds.push_back(std::move(entry));
}

const BondEntry* BondFile::find_bond(std::string_view device_id) const {
  for (const auto& b : bonds)
    if (b.deviceId == device_id) return &b;
  return nullptr;
}

bool BondFile::remove_bond(std::string_view device_id) {
  const auto before = bonds.size();
  std::erase_if(bonds, [&](const BondEntry& b) { return b.deviceId == device_id; });
  return bonds.size() != before;
}

std::string BondFile::serialize() const {
  std::string out = "{\n  \"version\": " + std::to_string(version) + ",\n  \"bonds\": ";
  if (bonds.empty()) return out + "[]\n}";
  out += "[\n";
  for (std::size_t i = 0; i < bonds.size(); ++i) {
    out += "    " + bonds[i].serialize(4);
    out += i + 1 < bonds.size() ? ",\n" : "\n";
  }
  return out + "  ]\n}";
}

std::filesystem::path bond_file_path() {
  auto home = platform::folders::home_dir();
  return (home ? *home : std::filesystem::path(".")) / ".zentravoke" / "bonds.json";
}

BleResult<std::pair<BondStore, BondLoadStatus>> parse_bond_file(const std::filesystem::path& path) {
  std::pair<BondStore, BondLoadStatus> out{BondStore{path, {}}, {}};
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return std::unexpected(BleError::io(ec.message()));
    return out;
  }
  auto read = platform::files::read_regular_file_bounded(path, max_bond_file_bytes);
  if (!read && read.error().too_large) {
    out.second = {BondLoadStatus::Kind::Invalid, "the file is larger than 1 MiB"};
    return out;
  }
  if (!read)
    return std::unexpected(BleError::io("cannot read " + path.string() + ": " +
                                        platform::files::read_failure_reason(read.error())));
  std::string text = std::move(*read);
  if (!core::is_valid_utf8(text)) return std::unexpected(BleError::io("stream did not contain valid UTF-8"));
  auto invalid = [&](std::string m) {
    out.second = {BondLoadStatus::Kind::Invalid, std::move(m)};
    return out;
  };
  if (core::trim(text).empty()) return invalid("empty file");
  auto j = core::json::parse(text);
  if (!j) return invalid("parse error: " + j.error().message());
  if (auto once = refuse_duplicate_keys(text); !once) return invalid("parse error: " + once.error().message());
  if (!j->is_object()) return invalid("parse error: invalid type: expected struct BondFile");
  auto v = j->find("version");
  if (v == j->end()) return invalid("parse error: missing field `version`");
  if (!v->is_number_unsigned() || v->get<std::uint64_t>() > UINT32_MAX)
    return invalid("parse error: invalid value for `version`: expected u32");
  auto b = j->find("bonds");
  if (b == j->end()) return invalid("parse error: missing field `bonds`");
  if (!b->is_array()) return invalid("parse error: invalid type for `bonds`: expected a sequence");
  std::vector<BondEntry> entries;
  for (const auto& item : *b) {
    auto e = entry_from(item);
    if (!e) return invalid("parse error: " + e.error());
    entries.push_back(std::move(*e));
  }
  if (v->get<std::uint64_t>() != 1) return invalid(fmt::format("unsupported bonds.json version: {}", v->get<std::uint64_t>()));
  const BondEntry* newest = nullptr;
  for (const auto& e : entries)
    if (!newest || !(e.bondedAt < newest->bondedAt)) newest = &e;
  if (newest) out.first.file.bonds.push_back(*newest);
  out.second.kind = BondLoadStatus::Kind::Loaded;
  return out;
}

BleResult<BondStore> load_bonds() {
  auto r = parse_bond_file(bond_file_path());
  if (!r) return std::unexpected(r.error());
  return std::move(r->first);
}

BleResult<void> save_bonds(const BondStore& store) {
  const auto dir = store.path.parent_path().empty() ? std::filesystem::path(".") : store.path.parent_path();
  if (auto d = platform::folders::create_private_dirs(dir); !d) return std::unexpected(BleError::io(d.error()));
  // The shared writer makes a 0600 temporary beside the file, syncs it and renames it over. A
  // user who keeps bonds.json as a link elsewhere keeps the link: the file it leads to is
  // replaced.
  if (auto w = platform::files::write_private_file_atomic(store.path, store.file.serialize(),
                                                          platform::files::Links::follow);
      !w)
    return std::unexpected(BleError::io(w.error()));
  return {};
}

}  // namespace zv::ble::storage::bonds
