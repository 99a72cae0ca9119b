// The Secret Service through libsecret. libsecret's synchronous calls can wait a long time
// (D-Bus activation of a service that never starts, an unlock prompt nobody answers), so each
// call runs on its own thread and the caller waits for it only up to a limit; a late call is
// cancelled and left to finish on its own.

#include <zv/platform/credentials.hpp>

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

CredentialError from_gerror(GError* err) {
  CredentialError e{Kind::failed, err != nullptr && err->message != nullptr ? err->message : ""};
  if (err != nullptr && (err->domain == G_DBUS_ERROR || err->domain == G_IO_ERROR ||
                         err->domain == SECRET_ERROR)) {
    // Transport failures, a missing service and a locked or absent collection all mean the
    // token cannot be kept there right now.
    e.kind = Kind::unavailable;
  }
  if (err != nullptr) g_error_free(err);
  return e;
}

// Runs `fn(cancellable)` on a helper thread and waits at most `limit` for its result.
template <class R, class F>
CredentialResult<R> bounded(std::chrono::milliseconds limit, F fn) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CredentialResult<R>> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, fn = std::move(fn)]() mutable {
    auto r = fn(shared->cancellable);
    std::lock_guard lock(shared->mu);
    shared->result.emplace(std::move(r));
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    g_cancellable_cancel(shared->cancellable);
    return std::unexpected(CredentialError{Kind::unavailable, "no answer within the time limit"});
  }
  return std::move(*shared->result);
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string user, std::chrono::milliseconds limit)
      : service_(std::move(service)), user_(std::move(user)), limit_(limit) {}

  CredentialResult<std::string> get_password() override {
    return bounded<std::string>(limit_, [service = service_, user = user_](GCancellable* c)
                                            -> CredentialResult<std::string> {
      GError* err = nullptr;
      gchar* pw = secret_password_lookup_sync(schema(), c, &err, "service", service.c_str(), "username",
                                              user.c_str(), nullptr);
      if (err != nullptr) return std::unexpected(from_gerror(err));
      if (pw == nullptr) return std::unexpected(CredentialError{Kind::no_entry, {}});
      std::string out(pw);
      secret_password_free(pw);
      return out;
    });
  }

  CredentialResult<void> set_password(std::string_view secret) override {
    return bounded<void>(limit_, [service = service_, user = user_,
                                  secret = std::string(secret)](GCancellable* c) -> CredentialResult<void> {
      GError* err = nullptr;
      std::string label = "Zentravoke login token";
      gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                               c, &err, "service", service.c_str(), "username", user.c_str(),
                                               nullptr);
      if (err != nullptr) return std::unexpected(from_gerror(err));
      if (!ok) return std::unexpected(CredentialError{Kind::failed, {}});
      return {};
    });
  }

  CredentialResult<void> delete_credential() override {
    return bounded<void>(limit_, [service = service_, user = user_](GCancellable* c) -> CredentialResult<void> {
      GError* err = nullptr;
      gboolean removed = secret_password_clear_sync(schema(), c, &err, "service", service.c_str(), "username",
                                                    user.c_str(), nullptr);
      if (err != nullptr) return std::unexpected(from_gerror(err));
      if (!removed) return std::unexpected(CredentialError{Kind::no_entry, {}});
      return {};
    });
  }

 private:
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
    // Opening a session makes the service answer, so an unreachable service shows here
    // rather than in the first read.
    auto reached = bounded<void>(limit_, [](GCancellable* c) -> CredentialResult<void> {
      GError* err = nullptr;
      SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, c, &err);
      if (err != nullptr) return std::unexpected(from_gerror(err));
      if (s == nullptr) return std::unexpected(CredentialError{Kind::unavailable, {}});
      g_object_unref(s);
      return {};
    });
    if (!reached) {
      auto e = reached.error();
      e.kind = Kind::unavailable;
      return std::unexpected(std::move(e));
    }
    return std::make_unique<SecretServiceEntry>(std::string(service), std::string(user), limit_);
  }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds limit) {
  return std::make_shared<SecretServiceStore>(limit);
}

}  // namespace zv::platform::credentials
