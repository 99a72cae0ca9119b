// Linked into every test program: before any test runs, HOME and the XDG folders point into a
// temporary folder of the program's own, so that no test reaches a per-user file of the real
// home (the BLE event log, the bond store, the configuration, daemon sockets).
#include <zv/testkit/temp_home.hpp>

namespace {
const auto& home = zv::testkit::test_home();
}  // namespace
