/*
 * Serves two loopback HTTP or HTTPS servers, one per origin, that answer from what a test has set
 * up and record what they receive. A request is recorded first, then answered by the script for
 * its path, else by the handler for it, else reported and given a 404. Construction binds each
 * port before its thread starts, so url() is usable as soon as the constructor returns. Scripts,
 * handlers and the record are shared between the test and the server threads under one mutex. The
 * TLS half builds a throwaway CA and a server certificate signed by it, handed over as PEM text.
 */
#include <zv/testkit/cloud_stub.hpp>
#include <zv/testkit/http_server.hpp>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>

namespace zv::testkit {

StubReply StubReply::json(const nlohmann::json& value) { return StubReply{.body = value.dump()}; }

namespace {

// The replies for one path, and the index of the one to give next. The index stops at
// replies.size(), which stands for "all given once".
struct Script {
  std::vector<StubReply> replies;
  std::size_t next = 0;
};

// Picks the slot in the servers, scripts and handlers arrays, which all have two entries and must
// keep the same order.
std::size_t index_of(Origin o) { return o == Origin::api ? 0 : 1; }

// httplib's own socket options add SO_REUSEPORT, with which a second stub on a taken port
// listens beside the first and the requests are split between two states. SO_REUSEADDR alone
// still lets a stub take again a port that one which just stopped left in TIME_WAIT.
void one_listener_per_port(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:`port` cannot be bound (httplib keeps the error to itself): the error of a bind
// of our own, made as the server's was.
std::string bind_failure(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  one_listener_per_port(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  // The probe can succeed where the server's bind failed, if the port was released in between;
  // errno would then explain nothing.
  return bound ? "the port was taken for a moment" : std::strerror(err);
}

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCert {
  void operator()(X509* c) const { X509_free(c); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Cert = std::unique_ptr<X509, FreeCert>;
using Bio = std::unique_ptr<BIO, FreeBio>;

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("cloud stub TLS: ") + what);
}

// X509_add_ext stores a copy of the extension, so ours is freed here; -1 appends it after those
// already present.
void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "certificate extension");
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (itself when there is none).
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_ca, long serial) {
  Cert cert{X509_new()};
  check(cert != nullptr, "X509_new");
  X509* x = cert.get();
  // X.509 numbers its versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour ago until a day from now, so a clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  check(X509_set_pubkey(x, key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zentravoke tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Without an issuer the certificate's own subject is used, which makes the CA self-issued. The
  // subject must therefore be filled in before this line.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells the extension code whose keys to hash: "hash" uses the subject's key,
  // "keyid" the issuer's identifier.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  add_extension(x, &ctx, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_extension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copied from the issuer's subject key identifier, so the issuer must already carry one;
    // "always" makes a missing one an error.
    add_extension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    add_extension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    add_extension(x, &ctx, NID_ext_key_usage, "serverAuth");
    add_extension(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  check(X509_sign(x, issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

// The memory belongs to the BIO, so the text is copied out before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_pem(X509* cert) {
  Bio bio{BIO_new(BIO_s_mem())};
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return bio_text(bio.get());
}

// The BIO reads straight from the string's memory without copying it, so `pem` must outlive the
// result.
Bio pem_bio(const std::string& pem) {
  Bio bio{BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))};
  check(bio != nullptr, "BIO_new_mem_buf");
  return bio;
}

}  // namespace

// The CA's private key is dropped on return: the identity carries only the CA certificate, for
// clients to trust, and the server's certificate and key.
TlsIdentity make_tls_identity() {
  Key ca_key{EVP_EC_gen("P-256")};
  Key server_key{EVP_EC_gen("P-256")};
  check(ca_key && server_key, "EVP_EC_gen");
  Cert ca = make_cert(ca_key.get(), "Zentravoke test CA", nullptr, ca_key.get(), true, 1);
  Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, 2);
  TlsIdentity id;
  id.ca_cert_pem = cert_pem(ca.get());
  id.server_cert_pem = cert_pem(server.get());
  Bio key_bio{BIO_new(BIO_s_mem())};
  check(
      key_bio && PEM_write_bio_PrivateKey(key_bio.get(), server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
      "PEM_write_bio_PrivateKey");
  id.server_key_pem = bio_text(key_bio.get());
  return id;
}

// The request handlers capture a pointer to this object, so it lives on the heap at a fixed
// address until both server threads are joined.
struct CloudStub::Impl {
  struct Server {
    std::unique_ptr<httplib::Server> http;
    int port = 0;
    std::thread thread;
  };
  bool tls = false;
  std::array<Server, 2> servers;
  mutable std::mutex mutex;
  std::array<std::map<std::string, Script>, 2> scripts;
  std::array<std::map<std::string, Handler>, 2> handlers;
  std::function<void(const RecordedRequest&)> unanswered;
  std::vector<RecordedRequest> recorded;

  // Plain HTTP without an identity; HTTPS with the identity's certificate otherwise. Port 0
  // is one the system chooses.
  void serve(Origin origin, const TlsIdentity* identity, int port = 0) {
    Server& s = servers[index_of(origin)];
    if (identity == nullptr) {
      s.http = std::make_unique<httplib::Server>();
    } else {
      auto cert_bio = pem_bio(identity->server_cert_pem);
      auto key_bio = pem_bio(identity->server_key_pem);
      Cert cert{PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr)};
      Key key{PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr)};
      check(cert && key, "reading the server identity");
      // The server's context takes its own references.
      auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
      check(server->is_valid(), "SSLServer");
      s.http = std::move(server);
      tls = true;
    }
    // Runs on httplib's threads, possibly several at once, so shared state is read only under the
    // mutex and whatever is needed later is copied out.
    auto handler = [this, origin](const httplib::Request& req, httplib::Response& res) {
      StubReply reply;
      bool found = false;
      Handler computed;
      std::function<void(const RecordedRequest&)> report_unanswered;
      RecordedRequest r{.origin = origin, .method = req.method, .path = req.path, .body = req.body, .headers = {}};
      for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
      {
        std::lock_guard lock{mutex};
        // Recorded before any answer is chosen or delayed, so a test can see a request whose reply
        // is still pending.
        recorded.push_back(r);
        auto& table = scripts[index_of(origin)];
        // A script with no replies counts as absent, which lets a handler for the same path
        // answer.
        if (auto it = table.find(req.path); it != table.end() && !it->second.replies.empty()) {
          Script& sc = it->second;
          // The last reply repeats for good. With two replies, next runs 0, 1, 2 and the index is
          // 0, 1, then min(2, 1) = 1 from there on.
          reply = sc.replies[std::min(sc.next, sc.replies.size() - 1)];
          if (sc.next < sc.replies.size()) ++sc.next;
          found = true;
        } else if (auto h = handlers[index_of(origin)].find(req.path); h != handlers[index_of(origin)].end()) {
          computed = h->second;
        } else {
          report_unanswered = unanswered;
        }
      }
      // Outside the lock: a handler keeps its own state and may take its own time.
      if (!found && computed) {
        reply = computed(r);
        found = true;
      }
      if (!found) {
        if (report_unanswered) report_unanswered(r);
        res.status = 404;
        res.set_content(R"({"code":404,"msg":"no script for this path"})", "application/json");
        return;
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      for (const auto& [k, v] : reply.headers) res.set_header(k, v);
      res.set_content(reply.body, reply.content_type);
    };
    // Must precede the bind, since httplib creates the socket and applies these options while
    // binding.
    s.http->set_socket_options(one_listener_per_port);
    // The same handler takes these methods for every path, so scripts are chosen by path alone; a
    // test that cares about the method looks at the recorded request.
    s.http->Get(".*", handler);
    s.http->Post(".*", handler);
    s.http->Put(".*", handler);
    s.http->Delete(".*", handler);
    s.http->Patch(".*", handler);
    if (port == 0) {
      s.port = s.http->bind_to_any_port("127.0.0.1");
      if (s.port <= 0) zv::core::fatal("cloud stub: cannot bind a loopback port");
    } else if (s.http->bind_to_port("127.0.0.1", port)) {
      s.port = port;
    } else {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + bind_failure(port));
    }
    s.thread = serve_in_background(*s.http);
  }
};

CloudStub::CloudStub() : impl_(std::make_unique<Impl>()) {
  impl_->serve(Origin::api, nullptr);
  impl_->serve(Origin::factory, nullptr);
}

CloudStub::CloudStub(const TlsIdentity& tls) : impl_(std::make_unique<Impl>()) {
  impl_->serve(Origin::api, &tls);
  impl_->serve(Origin::factory, &tls);
}

CloudStub::CloudStub(int api_port) : impl_(std::make_unique<Impl>()) {
  // The chosen port goes first: if it is taken, serve throws before any server thread has been
  // started.
  impl_->serve(Origin::api, nullptr, api_port);
  impl_->serve(Origin::factory, nullptr);
}

// Each server is stopped and its thread joined here, before impl_ and the state its handlers use
// are destroyed.
CloudStub::~CloudStub() {
  for (auto& s : impl_->servers) {
    s.http->stop();
    if (s.thread.joinable()) s.thread.join();
  }
}

std::string CloudStub::url(Origin origin) const {
  const char* scheme = impl_->tls ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(impl_->servers[index_of(origin)].port);
}

// Replaces any earlier script for the path and starts again from its first reply.
void CloudStub::script(Origin origin, const std::string& path, std::vector<StubReply> replies) {
  std::lock_guard lock{impl_->mutex};
  impl_->scripts[index_of(origin)][path] = Script{std::move(replies), 0};
}

void CloudStub::on(Origin origin, const std::string& path, StubReply reply) {
  script(origin, path, {std::move(reply)});
}

void CloudStub::on_api(const std::string& path, std::string json_body) {
  on(Origin::api, path, StubReply{.body = std::move(json_body)});
}

// Used only while the path has no script with replies. It is called without the mutex held, so it
// may call this stub's own methods.
void CloudStub::handle(Origin origin, const std::string& path, Handler handler) {
  std::lock_guard lock{impl_->mutex};
  impl_->handlers[index_of(origin)][path] = std::move(handler);
}

// Called on a server thread just before the 404 is set, so the report must be fit to run there.
void CloudStub::on_unanswered(std::function<void(const RecordedRequest&)> report) {
  std::lock_guard lock{impl_->mutex};
  impl_->unanswered = std::move(report);
}

std::vector<RecordedRequest> CloudStub::requests() const {
  std::lock_guard lock{impl_->mutex};
  return impl_->recorded;
}

std::vector<RecordedRequest> CloudStub::requests_to(Origin origin, const std::string& path) const {
  std::lock_guard lock{impl_->mutex};
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded)
    if (r.origin == origin && r.path == path) out.push_back(r);
  return out;
}

std::size_t CloudStub::calls(Origin origin, const std::string& path) const { return requests_to(origin, path).size(); }

// Only the record is emptied: scripts keep their position, so the next request continues where the
// last one left off.
void CloudStub::clear_requests() {
  std::lock_guard lock{impl_->mutex};
  impl_->recorded.clear();
}

}  // namespace zv::testkit
