// Certificates are always verified. The stub serves HTTPS with a certificate authority made
// for the test; that authority is not among the system's roots, so the client must refuse
// the connection before anything is sent. The same certificate is accepted by a client that
// trusts the authority, so the refusal is about trust, not a broken certificate.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <httplib.h>

#include <zv/api/endpoints/auth.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include "run_awaitable.hpp"

namespace zv::api {
namespace tls_test {

using client::ApiClient;
using client::ApiError;
using testkit::CloudStub;
using testkit::Origin;

TEST(Tls, AnUntrustedAuthorityIsRefusedBeforeAnythingIsSent) {
  const auto identity = testkit::make_tls_identity();
  CloudStub stub{identity};
  stub.on_api("/send-code", "{}");
  ASSERT_TRUE(stub.api_url().starts_with("https://127.0.0.1:"));

  // A client that trusts the test authority gets through: the server and its certificate
  // are sound.
  std::string ca_file = (std::filesystem::temp_directory_path() / "zv-tls-ca-XXXXXX").string();
  int fd = ::mkstemp(ca_file.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, identity.ca_cert_pem.data(), identity.ca_cert_pem.size()),
            static_cast<ssize_t>(identity.ca_cert_pem.size()));
  ::close(fd);
  {
    httplib::SSLClient trusting{"127.0.0.1", std::stoi(stub.api_url().substr(stub.api_url().rfind(':') + 1))};
    trusting.set_ca_cert_path(ca_file.c_str());
    trusting.enable_server_certificate_verification(true);
    trusting.set_connection_timeout(5);
    trusting.set_read_timeout(5);
    auto res = trusting.Post("/send-code", "{}", "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
  }
  std::filesystem::remove(ca_file);
  ASSERT_EQ(stub.calls(Origin::api, "/send-code"), 1u);
  stub.clear_requests();

  // Ours verifies against the system roots only, whatever the host.
  ApiClient api{stub.api_url()};
  auto r = test::run(endpoints::auth::send_code(api, "8615800000000"));
  EXPECT_EQ(r, std::unexpected(ApiError::network("error sending request for url (" + stub.api_url() +
                                                 "/send-code)")));
  EXPECT_TRUE(stub.requests().empty()) << "the body, which may carry a token, never left";
  EXPECT_EQ(client::message(r.error()),
            "Network error: error sending request for url (" + stub.api_url() + "/send-code)");
}

}  // namespace tls_test
}  // namespace zv::api
