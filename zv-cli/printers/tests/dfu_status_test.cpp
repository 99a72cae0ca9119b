#include <gtest/gtest.h>

#include <zv/cli/printers/dfu_status.hpp>
#include <zv/protocol/ondrel_binding.hpp>

namespace zv::cli::commands::printers {
namespace dfu_status_test {

TEST(DfuStatusPrinters, EachFrontEndsForm) {
  const DfuStatusDetail confirmed{.mode = 1,
                                  .phase = 2,
                                  .outcome = 0,
                                  .session = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
                                  .image_confirmed = true};
  EXPECT_EQ(dfu_status_line(confirmed), "DFU mode=1 phase=2 outcome=0 session=0011223344556677 image_confirmed=true");
  EXPECT_EQ(dfu_session_line(confirmed),
            "Connected DFU Ondrel session: session=0011223344556677 phase=2 outcome=0 image_confirmed=true");

  const DfuStatusDetail open{.mode = 1, .phase = 0, .outcome = 3, .session = {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(dfu_status_json(open),
            R"({"dfu_session_id":"0102030405060708","image_confirmed":false,"mode":1,"outcome":3,"phase":0})")
      << "one compact object: scripts read it line by line";
}

}  // namespace dfu_status_test
}  // namespace zv::cli::commands::printers
