// The Secret Service through libsecret. A locked item or keyring is reported as locked, never
// unlocked through a prompt: the command line cannot answer one, and a locked token is not a
// missing one. libsecret's synchronous calls can still wait a long time (D-Bus activation of a
// service that never starts, a service that hangs), so each
// call runs on the blocking pool and the caller waits for it only up to a limit; a late call is
// cancelled and left to finish on its own. libsecret, GLib and their dependencies cost
// milliseconds of dynamic loading, so the library is opened by the first store that is used.

#include <zv/platform/credentials.hpp>

#include <zv/core/async.hpp>
#include <zv/core/shared_library.hpp>

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace zv::platform::credentials {

namespace {

using Kind = CredentialError::Kind;

// What the store calls in libsecret and, through its handle, in GLib and GIO.
struct Secret {
  decltype(&::secret_service_get_type) service_get_type = nullptr;
  decltype(&::secret_service_open_sync) service_open_sync = nullptr;
  decltype(&::secret_service_search_sync) service_search_sync = nullptr;
  decltype(&::secret_service_store_sync) service_store_sync = nullptr;
  decltype(&::secret_attributes_build) attributes_build = nullptr;
  decltype(&::secret_item_get_locked) item_get_locked = nullptr;
  decltype(&::secret_item_get_secret) item_get_secret = nullptr;
  decltype(&::secret_item_delete_sync) item_delete_sync = nullptr;
  decltype(&::secret_collection_for_alias_sync) collection_for_alias_sync = nullptr;
  decltype(&::secret_service_load_collections_sync) service_load_collections_sync = nullptr;
  decltype(&::secret_service_get_collections) service_get_collections = nullptr;
  decltype(&::secret_collection_get_locked) collection_get_locked = nullptr;
  decltype(&::secret_collection_get_label) collection_get_label = nullptr;
  decltype(&::secret_value_new) value_new = nullptr;
  decltype(&::secret_value_get_text) value_get_text = nullptr;
  decltype(&::secret_value_unref) value_unref = nullptr;
  decltype(&::secret_error_get_quark) error_get_quark = nullptr;
  decltype(&::g_dbus_proxy_get_object_path) proxy_get_object_path = nullptr;
  decltype(&::g_dbus_proxy_get_cached_property) proxy_get_cached_property = nullptr;
  decltype(&::g_variant_n_children) variant_n_children = nullptr;
  decltype(&::g_variant_unref) variant_unref = nullptr;
  decltype(&::g_compute_checksum_for_data) compute_checksum_for_data = nullptr;
  decltype(&::g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&::g_dbus_connection_set_exit_on_close) connection_set_exit_on_close = nullptr;
  decltype(&::g_dbus_error_quark) dbus_error_quark = nullptr;
  decltype(&::g_io_error_quark) io_error_quark = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_free) free = nullptr;
  decltype(&::g_hash_table_unref) hash_table_unref = nullptr;
  decltype(&::g_list_free_full) list_free_full = nullptr;
  decltype(&::g_cancellable_new) cancellable_new = nullptr;
  decltype(&::g_cancellable_cancel) cancellable_cancel = nullptr;
  decltype(&::g_object_ref) object_ref = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;

  void bind(zv::core::SymbolBinder& b) {
    b(service_get_type, "secret_service_get_type");
    b(service_open_sync, "secret_service_open_sync");
    b(service_search_sync, "secret_service_search_sync");
    b(service_store_sync, "secret_service_store_sync");
    b(attributes_build, "secret_attributes_build");
    b(item_get_locked, "secret_item_get_locked");
    b(item_get_secret, "secret_item_get_secret");
    b(item_delete_sync, "secret_item_delete_sync");
    b(collection_for_alias_sync, "secret_collection_for_alias_sync");
    b(service_load_collections_sync, "secret_service_load_collections_sync");
    b(service_get_collections, "secret_service_get_collections");
    b(collection_get_locked, "secret_collection_get_locked");
    b(collection_get_label, "secret_collection_get_label");
    b(value_new, "secret_value_new");
    b(value_get_text, "secret_value_get_text");
    b(value_unref, "secret_value_unref");
    b(error_get_quark, "secret_error_get_quark");
    b(proxy_get_object_path, "g_dbus_proxy_get_object_path");
    b(proxy_get_cached_property, "g_dbus_proxy_get_cached_property");
    b(variant_n_children, "g_variant_n_children");
    b(variant_unref, "g_variant_unref");
    b(compute_checksum_for_data, "g_compute_checksum_for_data");
    b(bus_get_sync, "g_bus_get_sync");
    b(connection_set_exit_on_close, "g_dbus_connection_set_exit_on_close");
    b(dbus_error_quark, "g_dbus_error_quark");
    b(io_error_quark, "g_io_error_quark");
    b(error_free, "g_error_free");
    b(free, "g_free");
    b(hash_table_unref, "g_hash_table_unref");
    b(list_free_full, "g_list_free_full");
    b(cancellable_new, "g_cancellable_new");
    b(cancellable_cancel, "g_cancellable_cancel");
    b(object_ref, "g_object_ref");
    b(object_unref, "g_object_unref");
  }
};

std::expected<const Secret*, std::string> libsecret() {
  static const zv::core::LazyLibrary<Secret> lib{"libsecret", {"libsecret-1.so.0"}};
  return lib.get();
}

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.zentravoke.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &s;
}

// Without an address GDBus would try to autolaunch a bus (spawning dbus-launch); a machine
// without a session bus simply has no store.
bool session_bus_present() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr != nullptr && *addr != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st{};
  std::string bus = std::string(runtime) + "/bus";
  return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The session bus's address as GIO takes it, to name a bus that is not there.
std::string session_bus_address() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr != nullptr && *addr != '\0') return addr;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string("unix:path=") + (runtime != nullptr ? runtime : "") + "/bus";
}

CredentialError from_gerror(const Secret& lib, GError* err) {
  CredentialError e{Kind::failed, err != nullptr && err->message != nullptr ? err->message : ""};
  if (err != nullptr && err->domain == lib.error_get_quark() && err->code == SECRET_ERROR_IS_LOCKED) {
    // The keyring's name is the caller's to add where it knows it.
    e = CredentialError{Kind::locked, {}};
  } else if (err != nullptr && (err->domain == lib.dbus_error_quark() || err->domain == lib.io_error_quark())) {
    // Transport failures, a missing service and a call that was cancelled at the time limit
    // all mean the store cannot be used right now; the service's other answers are errors.
    e.kind = Kind::unavailable;
  }
  if (err != nullptr) lib.error_free(err);
  return e;
}

// Runs `fn(cancellable)` off this thread and waits at most `limit` for its result, and no longer
// than until the process's command is stopped (Ctrl+C): then, as when it is stopped already, the
// store counts as out of reach and the call is cancelled (or never made).
template <class R, class F>
CredentialResult<R> bounded(const Secret& lib, std::chrono::milliseconds limit, F fn) {
  struct Cancellable {
    explicit Cancellable(const Secret& l) : lib(l), it(l.cancellable_new()) {}
    ~Cancellable() { lib.object_unref(it); }
    const Secret& lib;
    GCancellable* it;
  };
  auto cancellable = std::make_shared<Cancellable>(lib);
  auto call = [cancellable, fn = std::move(fn)]() mutable { return fn(cancellable->it); };
  auto answered = zv::core::run_blocking_sync(std::move(call), limit);
  if (answered) return std::move(*answered);
  lib.cancellable_cancel(cancellable->it);
  if (answered.error() == zv::core::SyncWaitEnd::stopped)
    return std::unexpected(CredentialError{Kind::unavailable, "the command was stopped"});
  return std::unexpected(CredentialError{Kind::unavailable, "no answer within the time limit"});
}

using ObjectRef = std::shared_ptr<void>;

// A reference of ours to a GObject, dropped with the last copy.
ObjectRef hold(const Secret& lib, gpointer object) {
  return ObjectRef(object, [&lib](void* p) {
    if (p != nullptr) lib.object_unref(p);
  });
}

// The name the user knows a keyring by: its label ("Login"), else the last part of its path.
std::string label_of(const Secret& lib, SecretCollection* collection) {
  std::string name;
  if (gchar* label = lib.collection_get_label(collection); label != nullptr) {
    name = label;
    lib.free(label);
  }
  if (name.empty()) {
    const char* at = lib.proxy_get_object_path(reinterpret_cast<GDBusProxy*>(collection));
    const std::string path = at != nullptr ? at : "";
    name = path.substr(path.rfind('/') + 1);
  }
  return name;
}

// The name of the keyring that holds an item, from the item's path; the path's last part when
// the keyring's label cannot be read.
std::string keyring_of_item(const Secret& lib, SecretService* service, const char* item_path, GCancellable* c) {
  std::string path = item_path != nullptr ? item_path : "";
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash);
  std::string name = path.substr(path.rfind('/') + 1);
  GError* err = nullptr;
  if (!lib.service_load_collections_sync(service, c, &err)) {
    if (err != nullptr) lib.error_free(err);
    return name;
  }
  GList* collections = lib.service_get_collections(service);
  for (GList* l = collections; l != nullptr; l = l->next) {
    auto* collection = static_cast<SecretCollection*>(l->data);
    const char* at = lib.proxy_get_object_path(reinterpret_cast<GDBusProxy*>(collection));
    if (at == nullptr || path != at) continue;
    name = label_of(lib, collection);
    break;
  }
  lib.list_free_full(collections, lib.object_unref);
  return name;
}

// A locked keyring that may hold the entry out of sight. gnome-keyring lists the items of a
// locked keyring (as locked items), so a search shows what it holds; KeePassXC lists nothing of
// a locked database, so a search that finds no token there cannot tell a locked token from
// none. A locked collection that lists no items is such a one.
bool may_hide_items(const Secret& lib, SecretCollection* collection) {
  if (!lib.collection_get_locked(collection)) return false;
  GVariant* items = lib.proxy_get_cached_property(reinterpret_cast<GDBusProxy*>(collection), "Items");
  if (items == nullptr) return true;
  const bool none = lib.variant_n_children(items) == 0;
  lib.variant_unref(items);
  return none;
}

// For a search that found no copy of the entry: `locked` with the name of the default keyring
// when it is locked and shows nothing of what it holds (a login stores the token there and
// nowhere else, so no other keyring can hide it), the store's error when it cannot tell, nothing
// otherwise.
std::optional<CredentialError> locked_out_of_sight(const Secret& lib, SecretService* service, GCancellable* c) {
  GError* err = nullptr;
  SecretCollection* target =
      lib.collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, &err);
  if (err != nullptr) return from_gerror(lib, err);
  if (target == nullptr) return std::nullopt;
  const bool hides = may_hide_items(lib, target);
  std::string name = hides ? label_of(lib, target) : std::string();
  lib.object_unref(target);
  if (hides) return CredentialError{Kind::locked, std::move(name), true};
  return std::nullopt;
}

// The items of the entry, locked ones included: a search that may unlock would ask the user
// (a prompt nobody may answer), and one that skips locked items cannot tell a locked token
// from none. The caller frees the list.
CredentialResult<GList*> find_items(const Secret& lib, SecretService* service, const std::string& svc,
                                    const std::string& user, bool load_secrets, GCancellable* c) {
  GHashTable* attributes =
      lib.attributes_build(schema(), "service", svc.c_str(), "username", user.c_str(), nullptr);
  GError* err = nullptr;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                    (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GList* items = lib.service_search_sync(service, schema(), attributes, flags, c, &err);
  lib.hash_table_unref(attributes);
  if (err != nullptr) return std::unexpected(from_gerror(lib, err));
  return items;
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(const Secret& lib, ObjectRef service, std::string svc, std::string user,
                     std::chrono::milliseconds limit)
      : lib_(lib), service_(std::move(service)), svc_(std::move(svc)), user_(std::move(user)), limit_(limit) {}

  CredentialResult<std::string> get_password() override {
    return bounded<std::string>(lib_, limit_, [&lib = lib_, service = service_, svc = svc_, user = user_](
                                                  GCancellable* c) -> CredentialResult<std::string> {
      auto* s = static_cast<SecretService*>(service.get());
      auto items = find_items(lib, s, svc, user, true, c);
      if (!items) return std::unexpected(std::move(items.error()));
      std::optional<std::string> secret;
      const char* locked = nullptr;
      bool unreadable = false;
      for (GList* l = *items; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (lib.item_get_locked(item)) {
          if (locked == nullptr) locked = lib.proxy_get_object_path(reinterpret_cast<GDBusProxy*>(item));
          continue;
        }
        SecretValue* value = lib.item_get_secret(item);
        const gchar* text = value != nullptr ? lib.value_get_text(value) : nullptr;
        if (text != nullptr && !secret) secret = std::string(text);
        if (text == nullptr) unreadable = true;
        if (value != nullptr) lib.value_unref(value);
      }
      CredentialResult<std::string> out = std::unexpected(CredentialError{Kind::no_entry, {}});
      if (secret) out = std::move(*secret);
      else if (locked != nullptr) out = std::unexpected(CredentialError{Kind::locked, keyring_of_item(lib, s, locked, c)});
      else if (unreadable) out = std::unexpected(CredentialError{Kind::failed, "the stored secret cannot be read"});
      else if (auto hidden = locked_out_of_sight(lib, s, c)) out = std::unexpected(std::move(*hidden));
      lib.list_free_full(*items, lib.object_unref);
      return out;
    });
  }

  CredentialResult<void> set_password(std::string_view secret) override {
    return bounded<void>(lib_, limit_, [&lib = lib_, service = service_, svc = svc_, user = user_,
                                        secret = std::string(secret)](GCancellable* c) -> CredentialResult<void> {
      auto* s = static_cast<SecretService*>(service.get());
      // A locked keyring would be unlocked through a prompt; it is named instead, so that the
      // user can unlock it.
      GError* err = nullptr;
      SecretCollection* target =
          lib.collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, &err);
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      if (target != nullptr) {
        const bool locked = lib.collection_get_locked(target);
        std::string name = locked ? label_of(lib, target) : std::string();
        lib.object_unref(target);
        if (locked) return std::unexpected(CredentialError{Kind::locked, std::move(name)});
      }
      GHashTable* attributes =
          lib.attributes_build(schema(), "service", svc.c_str(), "username", user.c_str(), nullptr);
      SecretValue* value = lib.value_new(secret.c_str(), -1, "text/plain");
      const gboolean ok = lib.service_store_sync(s, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                 "Zentravoke login token", value, c, &err);
      lib.value_unref(value);
      lib.hash_table_unref(attributes);
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      if (!ok) return std::unexpected(CredentialError{Kind::failed, {}});
      return {};
    });
  }

  CredentialResult<std::vector<std::string>> delete_credential(bool give_back) override {
    using Removed = std::vector<std::string>;
    return bounded<Removed>(lib_, limit_, [&lib = lib_, service = service_, svc = svc_, user = user_,
                                           give_back](GCancellable* c) -> CredentialResult<Removed> {
      auto* s = static_cast<SecretService*>(service.get());
      auto items = find_items(lib, s, svc, user, give_back, c);
      if (!items) return std::unexpected(std::move(items.error()));
      // Every copy the store lets us remove goes; a locked one stays, and is reported, since it
      // comes back with the next unlock: also one that a locked keyring may hold out of sight.
      CredentialResult<Removed> out;
      const char* locked = nullptr;
      std::size_t removed = 0;
      for (GList* l = *items; l != nullptr && out; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (lib.item_get_locked(item)) {
          if (locked == nullptr) locked = lib.proxy_get_object_path(reinterpret_cast<GDBusProxy*>(item));
          continue;
        }
        std::optional<std::string> secret;
        if (give_back) {
          SecretValue* value = lib.item_get_secret(item);
          if (const gchar* text = value != nullptr ? lib.value_get_text(value) : nullptr) secret = text;
          if (value != nullptr) lib.value_unref(value);
        }
        GError* err = nullptr;
        const gboolean ok = lib.item_delete_sync(item, c, &err);
        if (err != nullptr) out = std::unexpected(from_gerror(lib, err));
        else if (!ok) out = std::unexpected(CredentialError{Kind::failed, {}});
        else ++removed;
        if (out && secret) out->push_back(std::move(*secret));
      }
      if (out && locked != nullptr) out = std::unexpected(CredentialError{Kind::locked, keyring_of_item(lib, s, locked, c)});
      else if (out && removed == 0) {
        // Nothing was in sight to remove: a locked keyring that shows nothing may keep it.
        if (auto hidden = locked_out_of_sight(lib, s, c)) out = std::unexpected(std::move(*hidden));
        else out = std::unexpected(CredentialError{Kind::no_entry, {}});
      }
      lib.list_free_full(*items, lib.object_unref);
      return out;
    });
  }

 private:
  const Secret& lib_;
  ObjectRef service_;
  std::string svc_;
  std::string user_;
  std::chrono::milliseconds limit_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service,
                                                          std::string_view user) override {
    if (!session_bus_present()) {
      return std::unexpected(
          CredentialError{.kind = Kind::unavailable, .detail = "no D-Bus session bus", .no_session_bus = true});
    }
    auto loaded = libsecret();
    if (!loaded) return std::unexpected(CredentialError{Kind::unavailable, std::move(loaded.error())});
    const Secret& lib = **loaded;
    // A service of this entry's own, not libsecret's shared one, whose session would outlive
    // a Secret Service that stopped and started again. Opening the session makes the service
    // answer, so an unreachable service shows here rather than in the first read.
    const std::string address = session_bus_address();
    auto reached = bounded<ObjectRef>(lib, limit_, [&lib, address](GCancellable* c) -> CredentialResult<ObjectRef> {
      GError* err = nullptr;
      GDBusConnection* bus = lib.bus_get_sync(G_BUS_TYPE_SESSION, c, &err);
      // An address where nothing listens any more, or where the connection is refused (a
      // terminal multiplexer that outlived its desktop session), is no session bus: no store
      // can answer through it, whatever the user starts.
      if (err != nullptr && err->domain == lib.io_error_quark() &&
          (err->code == G_IO_ERROR_NOT_FOUND || err->code == G_IO_ERROR_CONNECTION_REFUSED)) {
        lib.error_free(err);
        return std::unexpected(
            CredentialError{.kind = Kind::unavailable,
                            .detail = "no D-Bus session bus at " + address + ", which cannot be connected to",
                            .no_session_bus = true});
      }
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      // GIO ends the process with SIGTERM when the session bus it shares closes; a bus that
      // stops while a command runs leaves the store out of reach, and the command goes on.
      lib.connection_set_exit_on_close(bus, FALSE);
      SecretService* s = lib.service_open_sync(lib.service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, c, &err);
      lib.object_unref(bus);
      if (err != nullptr) {
        if (s != nullptr) lib.object_unref(s);
        return std::unexpected(from_gerror(lib, err));
      }
      if (s == nullptr) return std::unexpected(CredentialError{Kind::unavailable, {}});
      return hold(lib, s);
    });
    if (!reached) {
      auto e = reached.error();
      e.kind = Kind::unavailable;
      return std::unexpected(std::move(e));
    }
    return std::make_unique<SecretServiceEntry>(lib, std::move(*reached), std::string(service), std::string(user),
                                                limit_);
  }

  // GLib is loaded by then for a secret read from the service; OpenSSL's load would cost a
  // command that only reads its login several milliseconds.
  std::string sha256_hex(std::string_view secret) const override {
    auto loaded = libsecret();
    if (!loaded) return CredentialStore::sha256_hex(secret);
    gchar* hex = (*loaded)->compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(secret.data()),
                                                      secret.size());
    if (hex == nullptr) return CredentialStore::sha256_hex(secret);
    std::string out = hex;
    (*loaded)->free(hex);
    return out;
  }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds limit) {
  return std::make_shared<SecretServiceStore>(limit);
}

}  // namespace zv::platform::credentials
