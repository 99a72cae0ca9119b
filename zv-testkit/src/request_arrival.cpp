/*
 * Passes a stamped arrival time, through a per-thread slot, to one later take on that thread.
 */
#include <zv/testkit/request_arrival.hpp>

#include <optional>

namespace zv::testkit {

namespace {
thread_local std::optional<ArrivalTime> stamped_arrival;
}  // namespace

RequestArrival::RequestArrival(ArrivalTime at) { stamped_arrival = at; }

RequestArrival::~RequestArrival() { stamped_arrival.reset(); }

ArrivalTime take_request_arrival() {
  if (!stamped_arrival) return std::chrono::steady_clock::now();
  const auto at = *stamped_arrival;
  // Used up here, so a second take reads the clock instead.
  stamped_arrival.reset();
  return at;
}

}  // namespace zv::testkit
