#include <zv/testkit/cloud_stub.hpp>

#include <httplib.h>

#include <array>
#include <mutex>
#include <thread>

#include <zv/core/fatal.hpp>

namespace zv::testkit {

namespace {

struct Script {
  std::vector<StubReply> replies;
  std::size_t next = 0;
};

std::size_t index_of(Origin o) { return o == Origin::api ? 0 : 1; }

}  // namespace

struct CloudStub::Impl {
  struct Server {
    httplib::Server http;
    int port = 0;
    std::thread thread;
  };
  std::array<Server, 2> servers;
  mutable std::mutex mutex;
  std::array<std::map<std::string, Script>, 2> scripts;
  std::vector<RecordedRequest> recorded;

  void serve(Origin origin) {
    Server& s = servers[index_of(origin)];
    auto handler = [this, origin](const httplib::Request& req, httplib::Response& res) {
      StubReply reply;
      bool found = false;
      {
        std::lock_guard lock{mutex};
        RecordedRequest r{.origin = origin, .method = req.method, .path = req.path,
                          .body = req.body, .headers = {}};
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        recorded.push_back(std::move(r));
        auto& table = scripts[index_of(origin)];
        if (auto it = table.find(req.path); it != table.end() && !it->second.replies.empty()) {
          Script& sc = it->second;
          reply = sc.replies[std::min(sc.next, sc.replies.size() - 1)];
          if (sc.next < sc.replies.size()) ++sc.next;
          found = true;
        }
      }
      if (!found) {
        res.status = 404;
        res.set_content(R"({"code":404,"msg":"no script for this path"})", "application/json");
        return;
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      for (const auto& [k, v] : reply.headers) res.set_header(k, v);
      res.set_content(reply.body, reply.content_type);
    };
    s.http.Get(".*", handler);
    s.http.Post(".*", handler);
    s.http.Put(".*", handler);
    s.http.Delete(".*", handler);
    s.http.Patch(".*", handler);
    s.port = s.http.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) zv::core::fatal("cloud stub: cannot bind a loopback port");
    s.thread = std::thread([&s] { s.http.listen_after_bind(); });
    // Bound the wait for the accept loop so that a stop() cannot race its start.
    for (int i = 0; i < 2000 && !s.http.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

CloudStub::CloudStub() : impl_(std::make_unique<Impl>()) {
  impl_->serve(Origin::api);
  impl_->serve(Origin::factory);
}

CloudStub::~CloudStub() {
  for (auto& s : impl_->servers) {
    s.http.stop();
    if (s.thread.joinable()) s.thread.join();
  }
}

std::string CloudStub::url(Origin origin) const {
  return "http://127.0.0.1:" + std::to_string(impl_->servers[index_of(origin)].port);
}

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

std::size_t CloudStub::calls(Origin origin, const std::string& path) const {
  return requests_to(origin, path).size();
}

void CloudStub::clear_requests() {
  std::lock_guard lock{impl_->mutex};
  impl_->recorded.clear();
}

}  // namespace zv::testkit
