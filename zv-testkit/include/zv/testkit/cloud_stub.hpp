#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::testkit {

// The two origins of the cloud: the API and the factory service.
enum class Origin { api, factory };

// One scripted answer. A delay holds the answer back, for timeout tests.
struct StubReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<std::string, std::string>> headers;

  // A 200 answer whose body is `value` as JSON text.
  static StubReply json(const nlohmann::json& value);
  // A refusal: `status` with a plain-text body.
  static StubReply text(int status, std::string body) {
    return StubReply{.status = status, .body = std::move(body), .content_type = "text/plain"};
  }
};

// What the stub received, exactly as it arrived.
struct RecordedRequest {
  Origin origin = Origin::api;
  std::string method;
  std::string path;
  std::string body;
  std::multimap<std::string, std::string> headers;
};

// A certificate authority and a server certificate it signed, made fresh for each test
// (PEM texts). The server certificate names the IP address 127.0.0.1 and "localhost".
struct TlsIdentity {
  std::string ca_cert_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};
TlsIdentity make_tls_identity();

// An HTTP server on 127.0.0.1 for each origin, on ports chosen by the system.
// Each path answers with its scripted replies in call order; once they run out
// the last one repeats. A path with no script answers 404 with a JSON body.
// Thread-safe: the servers answer on their own threads.
class CloudStub {
 public:
  CloudStub();
  // Both origins serve HTTPS with the identity's server certificate.
  explicit CloudStub(const TlsIdentity& tls);
  // Plain HTTP with the API origin on this port (0: one the system chooses), for a stub that
  // users point the program at by hand. Throws std::runtime_error naming the cause ("...: Address
  // already in use" while any server listens there, whoever runs it) when it cannot be bound.
  explicit CloudStub(int api_port);
  ~CloudStub();
  CloudStub(const CloudStub&) = delete;
  CloudStub& operator=(const CloudStub&) = delete;

  // Base URLs such as "http://127.0.0.1:40123" ("https://" when serving TLS), without a
  // trailing slash.
  std::string url(Origin origin) const;
  std::string api_url() const { return url(Origin::api); }
  std::string factory_url() const { return url(Origin::factory); }

  // Replaces the script of a path (method-independent).
  void script(Origin origin, const std::string& path, std::vector<StubReply> replies);
  void on(Origin origin, const std::string& path, StubReply reply);
  // Convenience: 200 with a JSON body on the API origin.
  void on_api(const std::string& path, std::string json_body);

  // A computed answer for a path, called on the server's thread for each request that
  // no script answers. Stateful doubles (the moderator cloud) are built on it.
  using Handler = std::function<StubReply(const RecordedRequest&)>;
  void handle(Origin origin, const std::string& path, Handler handler);

  // Called on the server's thread for each request that neither a script nor a handler
  // answers (it gets the 404), so that a stub run by hand can say which path it lacks.
  void on_unanswered(std::function<void(const RecordedRequest&)> report);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(Origin origin, const std::string& path) const;
  std::size_t calls(Origin origin, const std::string& path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::testkit
