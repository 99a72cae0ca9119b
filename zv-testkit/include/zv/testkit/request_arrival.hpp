#pragma once
// When the request a double is serving reached it. A server that takes requests off a socket
// stamps each one there, before its own hand-offs to the loop that runs the device: a device
// whose answer is due a fixed time after a write (a reply delay that stands for a radio round
// trip) counts from that stamp, so that the server's own way to the device is inside the delay,
// as the way from antenna to firmware is inside a real link's round trip.

#include <chrono>

namespace zv::testkit {

using ArrivalTime = std::chrono::steady_clock::time_point;

// Marks `at` as the arrival of the request served on this thread while the scope lasts; the
// scope's end forgets a stamp that no device took.
class RequestArrival {
 public:
  explicit RequestArrival(ArrivalTime at);
  ~RequestArrival();
  RequestArrival(const RequestArrival&) = delete;
  RequestArrival& operator=(const RequestArrival&) = delete;
};

// The arrival stamped for the request served on this thread, taken once (a second request that
// the same call serves finds none); now when none was stamped, as for a device called in-process.
ArrivalTime take_request_arrival();

}  // namespace zv::testkit
