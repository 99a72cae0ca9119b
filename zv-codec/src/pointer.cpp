/*
 * Finds and changes parts of a JSON document by JSON Pointer. resolve_pointer walks a path to an
 * existing value; apply_json_patch uses it to replace that value, or splits off the last token and
 * edits the parent for add and remove. The split rejects a bad "~" escape while the walk leaves it
 * as text, and add and remove accept index spellings such as "+1" that the walk doesn't. Changes
 * are made in place, and a failed operation returns before it changes anything.
 */
#include <zv/codec/mutation.hpp>

namespace zv::codec::mutation {

using nlohmann::json;

namespace {


// The pieces after the first "/"; each may be empty.
std::vector<std::string_view> raw_tokens(std::string_view path) {
  std::vector<std::string_view> tokens;
  auto slash = path.find('/');
  // No slash gives no tokens, while "/" alone gives one empty token, which is a legal object key.
  if (slash == std::string_view::npos) return tokens;
  std::size_t start = slash + 1;
  while (true) {
    auto next = path.find('/', start);
    if (next == std::string_view::npos) {
      tokens.push_back(path.substr(start));
      break;
    }
    tokens.push_back(path.substr(start, next - start));
    start = next + 1;
  }
  return tokens;
}

// pos moves past the inserted text so that it isn't searched again; otherwise turning "~" into
// "~0" would never end. from must not be empty, as an empty string is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// The order matters: "~01" must become "~1". With "~0" replaced first it would turn into "~1" and
// then into "/".
std::string plain_unescape(std::string_view token) {
  return replace_all(replace_all(std::string(token), "~1", "/"), "~0", "~");
}

// Lookup indexes: canonical decimal, below the length.
std::optional<std::size_t> lookup_index(std::string_view token, std::size_t size) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value >= size) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// The last token of add and remove: one optional "+", then digits; leading
// zeros allowed; must fit 64 bits.
CodecResult<std::uint64_t> edit_index(std::string_view token) {
  // Only the spelling is judged here, so "+007" gives 7; callers compare the result with the
  // array's size.
  std::string_view digits = token;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  bool ok = !digits.empty();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!ok) break;
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    auto d = static_cast<std::uint64_t>(c - '0');
    // An exact test for this digit: 18446744073709551615, the largest 64-bit value, passes, and
    // the same number ending in 6 fails.
    if (value > (UINT64_MAX - d) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + d;
  }
  if (!ok) return std::unexpected(ShareDecodeError::json("Invalid array index: " + std::string(token)));
  return value;
}

CodecResult<json*> find_parent(json& document, const std::string& parent_path) {
  json* parent = parent_path.empty() ? &document : resolve_pointer(document, parent_path);
  if (parent == nullptr) return std::unexpected(ShareDecodeError::json("Parent path not found: " + parent_path));
  return parent;
}

}  // namespace

// Each "~" must be followed by 0 or 1, so "a~" and "~2" fail. path serves only the error text.
CodecResult<std::string> unescape_pointer_token(std::string_view token, std::string_view path) {
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') continue;
    if (i + 1 >= token.size() || (token[i + 1] != '0' && token[i + 1] != '1')) {
      return std::unexpected(ShareDecodeError::json("Invalid JSON Pointer escape in path: " + std::string(path)));
    }
  }
  return plain_unescape(token);
}

// "~" goes first: the other way round, the "~" of a fresh "~1" would be escaped too and "/" would
// end up as "~01".
std::string escape_pointer_token(std::string_view token) {
  return replace_all(replace_all(std::string(token), "~", "~0"), "/", "~1");
}

// The parent comes back as a pointer, still escaped, and the last token as a plain key:
// "/a~1b/c~0d" gives "/a~1b" and "c~d". For "/x" the parent is empty, which find_parent takes as
// the document itself.
CodecResult<std::pair<std::string, std::string>> split_pointer_path(std::string_view path) {
  std::vector<std::string> tokens;
  for (auto raw : raw_tokens(path)) {
    auto token = unescape_pointer_token(raw, path);
    if (!token) return std::unexpected(token.error());
    tokens.push_back(std::move(*token));
  }
  if (tokens.empty()) return std::pair<std::string, std::string>{};
  std::string last = std::move(tokens.back());
  tokens.pop_back();
  std::string parent;
  // Escaped again because resolve_pointer will split and unescape this text; a key "a/b" would
  // otherwise become two tokens.
  for (const auto& t : tokens) parent += "/" + escape_pointer_token(t);
  return std::pair{std::move(parent), std::move(last)};
}

// Returns a pointer into document, or null when a step is missing, an array index is not valid or
// a scalar would have to be entered. Adding or removing elements can invalidate it.
json* resolve_pointer(json& document, std::string_view path) {
  if (path.empty()) return &document;
  if (path[0] != '/') return nullptr;
  json* current = &document;
  for (auto raw : raw_tokens(path)) {
    std::string token = plain_unescape(raw);
    if (current->is_object()) {
      auto it = current->find(token);
      if (it == current->end()) return nullptr;
      current = &*it;
    } else if (current->is_array()) {
      auto index = lookup_index(token, current->size());
      if (!index) return nullptr;
      current = &(*current)[*index];
    } else {
      return nullptr;
    }
  }
  return current;
}

// The path must start with "/", so the root itself can't be the target.
CodecResult<void> apply_json_patch(json& document, PatchOpKind op, std::string_view path,
                                   std::optional<json> value) {
  if (path.empty() || path[0] != '/') {
    return std::unexpected(ShareDecodeError::json("JSON Pointer path must start with '/'"));
  }
  switch (op) {
    case PatchOpKind::add: {
      if (!value) return std::unexpected(ShareDecodeError::json("add operation requires a value"));
      auto split = split_pointer_path(path);
      if (!split) return std::unexpected(split.error());
      auto& [parent_path, token] = *split;
      auto parent = find_parent(document, parent_path);
      if (!parent) return std::unexpected(parent.error());
      json& p = **parent;
      if (p.is_array()) {
        if (token == "-") {
          p.push_back(std::move(*value));
          return {};
        }
        auto index = edit_index(token);
        if (!index) return std::unexpected(index.error());
        // An index equal to the size is allowed and appends: with three elements, 3 works and 4
        // fails.
        if (*index > p.size()) {
          return std::unexpected(
              ShareDecodeError::json("Array index " + std::to_string(*index) + " is out of bounds for add"));
        }
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(*index), std::move(*value));
        return {};
      }
      if (p.is_object()) {
        p[token] = std::move(*value);
        return {};
      }
      return std::unexpected(ShareDecodeError::json("Parent path " + parent_path + " is not an object or array"));
    }
    case PatchOpKind::replace: {
      json* target = resolve_pointer(document, path);
      if (target == nullptr) return std::unexpected(ShareDecodeError::json("Path not found: " + std::string(path)));
      if (!value) return std::unexpected(ShareDecodeError::json("replace operation requires a value"));
      *target = std::move(*value);
      return {};
    }
    case PatchOpKind::remove: {
      auto split = split_pointer_path(path);
      if (!split) return std::unexpected(split.error());
      auto& [parent_path, token] = *split;
      auto parent = find_parent(document, parent_path);
      if (!parent) return std::unexpected(parent.error());
      json& p = **parent;
      if (p.is_array()) {
        auto index = edit_index(token);
        if (!index) return std::unexpected(index.error());
        // Unlike add, the element must exist, so an index equal to the size fails.
        if (*index >= p.size()) {
          return std::unexpected(ShareDecodeError::json("Array index " + std::to_string(*index) + " is out of bounds"));
        }
        p.erase(static_cast<std::size_t>(*index));
        return {};
      }
      if (p.is_object()) {
        if (p.erase(token) == 0) return std::unexpected(ShareDecodeError::json("Path not found: " + std::string(path)));
        return {};
      }
      return std::unexpected(ShareDecodeError::json("Parent path " + parent_path + " is not an object or array"));
    }
  }
  return {};
}

CodecResult<void> apply_json_patch(json& document, JsonPatchOp op) {
  return apply_json_patch(document, op.op, op.path, std::move(op.value));
}

}  // namespace zv::codec::mutation
