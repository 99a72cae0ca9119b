// The Secret Service through libsecret. libsecret's synchronous calls can wait a long time
// (D-Bus activation of a service that never starts, an unlock prompt nobody answers), so each
// call runs on its own thread and the caller waits for it only up to a limit; a late call is
// cancelled and left to finish on its own. libsecret, GLib and their dependencies cost
// milliseconds of dynamic loading, so the library is opened by the first store that is used.

#include <zv/platform/credentials.hpp>

#include <zv/core/shared_library.hpp>

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace zv::platform::credentials {

namespace {

using Kind = CredentialError::Kind;

// What the store calls in libsecret and, through its handle, in GLib.
struct Secret {
  decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
  decltype(&::secret_password_store_sync) password_store_sync = nullptr;
  decltype(&::secret_password_clear_sync) password_clear_sync = nullptr;
  decltype(&::secret_password_free) password_free = nullptr;
  decltype(&::secret_service_get_sync) service_get_sync = nullptr;
  decltype(&::secret_error_get_quark) error_get_quark = nullptr;
  decltype(&::g_dbus_error_quark) dbus_error_quark = nullptr;
  decltype(&::g_io_error_quark) io_error_quark = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_cancellable_new) cancellable_new = nullptr;
  decltype(&::g_cancellable_cancel) cancellable_cancel = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;

  void bind(zv::core::SymbolBinder& b) {
    b(password_lookup_sync, "secret_password_lookup_sync");
    b(password_store_sync, "secret_password_store_sync");
    b(password_clear_sync, "secret_password_clear_sync");
    b(password_free, "secret_password_free");
    b(service_get_sync, "secret_service_get_sync");
    b(error_get_quark, "secret_error_get_quark");
    b(dbus_error_quark, "g_dbus_error_quark");
    b(io_error_quark, "g_io_error_quark");
    b(error_free, "g_error_free");
    b(cancellable_new, "g_cancellable_new");
    b(cancellable_cancel, "g_cancellable_cancel");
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

CredentialError from_gerror(const Secret& lib, GError* err) {
  CredentialError e{Kind::failed, err != nullptr && err->message != nullptr ? err->message : ""};
  if (err != nullptr && (err->domain == lib.dbus_error_quark() || err->domain == lib.io_error_quark() ||
                         err->domain == lib.error_get_quark())) {
    // Transport failures, a missing service and a locked or absent collection all mean the
    // token cannot be kept there right now.
    e.kind = Kind::unavailable;
  }
  if (err != nullptr) lib.error_free(err);
  return e;
}

// Runs `fn(cancellable)` on a helper thread and waits at most `limit` for its result.
template <class R, class F>
CredentialResult<R> bounded(const Secret& lib, std::chrono::milliseconds limit, F fn) {
  struct Shared {
    explicit Shared(const Secret& l) : lib(l), cancellable(l.cancellable_new()) {}
    ~Shared() { lib.object_unref(cancellable); }
    const Secret& lib;
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CredentialResult<R>> result;
    GCancellable* cancellable;
  };
  auto shared = std::make_shared<Shared>(lib);
  std::thread([shared, fn = std::move(fn)]() mutable {
    auto r = fn(shared->cancellable);
    std::lock_guard lock(shared->mu);
    shared->result.emplace(std::move(r));
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    lib.cancellable_cancel(shared->cancellable);
    return std::unexpected(CredentialError{Kind::unavailable, "no answer within the time limit"});
  }
  return std::move(*shared->result);
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(const Secret& lib, std::string service, std::string user,
                     std::chrono::milliseconds limit)
      : lib_(lib), service_(std::move(service)), user_(std::move(user)), limit_(limit) {}

  CredentialResult<std::string> get_password() override {
    return bounded<std::string>(lib_, limit_, [&lib = lib_, service = service_, user = user_](GCancellable* c)
                                                  -> CredentialResult<std::string> {
      GError* err = nullptr;
      gchar* pw = lib.password_lookup_sync(schema(), c, &err, "service", service.c_str(), "username",
                                           user.c_str(), nullptr);
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      if (pw == nullptr) return std::unexpected(CredentialError{Kind::no_entry, {}});
      std::string out(pw);
      lib.password_free(pw);
      return out;
    });
  }

  CredentialResult<void> set_password(std::string_view secret) override {
    return bounded<void>(lib_, limit_, [&lib = lib_, service = service_, user = user_,
                                        secret = std::string(secret)](GCancellable* c) -> CredentialResult<void> {
      GError* err = nullptr;
      std::string label = "Zentravoke login token";
      gboolean ok = lib.password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                            c, &err, "service", service.c_str(), "username", user.c_str(),
                                            nullptr);
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      if (!ok) return std::unexpected(CredentialError{Kind::failed, {}});
      return {};
    });
  }

  CredentialResult<void> delete_credential() override {
    return bounded<void>(lib_, limit_, [&lib = lib_, service = service_,
                                        user = user_](GCancellable* c) -> CredentialResult<void> {
      GError* err = nullptr;
      gboolean removed = lib.password_clear_sync(schema(), c, &err, "service", service.c_str(), "username",
                                                 user.c_str(), nullptr);
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      if (!removed) return std::unexpected(CredentialError{Kind::no_entry, {}});
      return {};
    });
  }

 private:
  const Secret& lib_;
  std::string service_;
  std::string user_;
  std::chrono::milliseconds limit_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service,
                                                          std::string_view user) override {
    if (!session_bus_present()) {
      return std::unexpected(CredentialError{Kind::unavailable, "no D-Bus session bus"});
    }
    auto loaded = libsecret();
    if (!loaded) return std::unexpected(CredentialError{Kind::unavailable, std::move(loaded.error())});
    const Secret& lib = **loaded;
    // Opening a session makes the service answer, so an unreachable service shows here
    // rather than in the first read.
    auto reached = bounded<void>(lib, limit_, [&lib](GCancellable* c) -> CredentialResult<void> {
      GError* err = nullptr;
      SecretService* s = lib.service_get_sync(SECRET_SERVICE_OPEN_SESSION, c, &err);
      if (err != nullptr) return std::unexpected(from_gerror(lib, err));
      if (s == nullptr) return std::unexpected(CredentialError{Kind::unavailable, {}});
      lib.object_unref(s);
      return {};
    });
    if (!reached) {
      auto e = reached.error();
      e.kind = Kind::unavailable;
      return std::unexpected(std::move(e));
    }
    return std::make_unique<SecretServiceEntry>(lib, std::string(service), std::string(user), limit_);
  }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds limit) {
  return std::make_shared<SecretServiceStore>(limit);
}

}  // namespace zv::platform::credentials
