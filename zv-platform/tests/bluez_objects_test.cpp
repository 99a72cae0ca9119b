// The BlueZ backend's mirror of BlueZ's objects, fed the values the bus thread decodes: a link
// that BlueZ says is down ends the streams of its subscribers and is announced, whichever
// message says so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zv/platform/detail/bluez_objects.hpp>

namespace zv::platform::ble::bluez {
namespace bluez_objects_test {

const std::string adapter = "/org/bluez/hci0";
const std::string device = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";

Property prop(std::string key, PropertyValue value) { return Property{std::move(key), std::move(value)}; }

// Each case starts from a fresh mirror with a connected device, one stream and one subscription.
// Three different messages then report Connected as false, and all must leave the same state
// behind.
TEST(BluezObjects, ALinkThatGoesDownEndsItsStreams) {
  struct Case {
    const char* why;
    void (*says_down)(Objects&);
  };
  const Case cases[] = {
      {"PropertiesChanged",
       [](Objects& o) { o.change_properties(device, device_iface, {prop("Connected", false)}, true, {}); }},
      {"InterfacesAdded of another interface of the device, with its Device1 properties",
       [](Objects& o) {
         // The news sits in the second interface of the message, so looking only at the first,
         // Battery1, would miss it.
         o.add_object(device,
                      {{"org.bluez.Battery1", {}},
                       {device_iface, {prop("Connected", false), prop("Address", std::string("AA:BB:CC:DD:EE:01"))}}},
                      true);
       }},
      {"an object list that holds the device again",
       [](Objects& o) { o.add_object(device, {{device_iface, {prop("Connected", false)}}}, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Objects o;
    o.add_object(adapter, {{adapter_iface, {prop("Powered", true)}}}, false);
    auto [events_tx, events] = core::make_channel<CentralEvent>(16);
    // The listener is attached before the device is added, and its sender moves into the mirror.
    o.adapters[adapter].events.push_back(std::move(events_tx));
    o.add_object(device,
                 {{device_iface,
                   {prop("Address", std::string("AA:BB:CC:DD:EE:01")), prop("Adapter", adapter), prop("Connected", true)}}},
                 false);
    // The sender moves into the mirror on the next line, so the test keeps none: the stream can
    // close only when the mirror drops its end.
    auto [stream_tx, stream] = core::make_channel<Notification>(16);
    o.devices[device].streams.push_back(std::move(stream_tx));
    o.devices[device].subscribed.insert(device + "/service0010/char0011");

    c.says_down(o);
    // at() and not operator[]: the latter would create a missing device, whose empty fields would
    // pass the checks below.
    const auto& d = o.devices.at(device);
    EXPECT_FALSE(d.connected);
    EXPECT_TRUE(d.streams.empty() && d.subscribed.empty());
    EXPECT_EQ(stream.try_recv().error(), core::ChannelError::closed) << "the subscriber would wait for ever";
    bool announced = false;
    // Drains the whole queue, as other events may come before the disconnection. The event names
    // the device by its address, not by its object path.
    for (auto e = events.try_recv(); e; e = events.try_recv())
      announced |= e->kind == CentralEvent::Kind::DeviceDisconnected && e->id == "AA:BB:CC:DD:EE:01";
    EXPECT_TRUE(announced);
  }
}

TEST(BluezObjects, ANewDeviceTakesItsLinkStateWithoutAnEvent) {
  Objects o;
  o.add_object(adapter, {{adapter_iface, {}}}, false);
  auto [events_tx, events] = core::make_channel<CentralEvent>(16);
  o.adapters[adapter].events.push_back(std::move(events_tx));
  o.add_object(device, {{device_iface, {prop("Adapter", adapter), prop("Connected", true)}}}, false);
  EXPECT_TRUE(o.devices.at(device).connected);
  // The error `empty`, unlike `closed`, shows that the listener is still attached and simply was
  // told nothing.
  EXPECT_EQ(events.try_recv().error(), core::ChannelError::empty);
}

}  // namespace bluez_objects_test
}  // namespace zv::platform::ble::bluez
