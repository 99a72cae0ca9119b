#pragma once
// The `virtual` Bluetooth stack: every operation of the central and of the GATT server, and
// every event and notification stream, carried over a Unix stream socket to a process that
// plays the stack (the test kit's virtual adapter server).
//
// Wire form. Each message is a frame: a 4-byte big-endian length N, then N bytes holding one
// CBOR array. N is at least 1 and at most `max_frame`; a frame outside these bounds, or one
// whose bytes are not a single CBOR array that starts with a known kind, ends the connection.
// The array is [kind, ...fields]:
//
//   requests (client to server), answered by one Reply with the same id:
//     [Adapters, id]                          -> [adapter handle...]
//     [AdapterInfo, id, a]                    -> text
//     [Events, id, a, stream]                 -> null; then Event frames on `stream`
//     [StartScan, id, a, [uuid...]] / [StopScan, id, a]
//     [Peripherals, id, a]                    -> [peripheral id...]
//     [Peripheral, id, a, pid]                -> peripheral id
//     [Properties|Connect|Disconnect|IsConnected|DiscoverServices, id, a, pid]
//     [Read|Subscribe|Unsubscribe, id, a, pid, characteristic]
//     [Write, id, a, pid, characteristic, value, with response?]
//     [Notifications, id, a, pid, stream]     -> null; then Notification frames on `stream`
//     [Publish, id, service] / [StartAdvertising, id, advertisement] / [StopAdvertising, id]
//     [Notify, id, uuid, value] / [StopServer, id]
//   other client messages, unanswered:
//     [ReleaseStream, stream]                 the client dropped the stream's receiver
//     [ReadAnswer, call, value]               the value of a remote read (GattRead)
//   server messages:
//     [Reply, id, true, result] / [Reply, id, false, error text, link lost?]
//     [Event, stream, event] / [Notification, stream, uuid, value] / [StreamEnd, stream]
//     [GattWrite, uuid, value] / [GattSubscription, uuid, subscribed] / [GattRead, call, uuid]
//
// The client chooses stream ids, so it is ready for a stream's first item before it asks. UUIDs
// travel as their 16 bytes. A closed socket is link loss: every stream ends, every pending
// request fails, and the backend stays down.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <zv/core/cbor.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/frame_link.hpp>

namespace zv::platform::ble {

// The backend of ZENTRAVOKE_BLE_BACKEND=virtual:<socket path>. It connects at its first
// operation; when that fails, that operation and every later one fail with the reason.
std::shared_ptr<BleBackend> make_virtual_ble_backend(std::string socket_path);

}  // namespace zv::platform::ble

namespace zv::platform::ble::wire {

using platform::wire::max_frame;

enum class Kind : std::uint8_t {
  Adapters = 1,
  AdapterInfo,
  Events,
  StartScan,
  StopScan,
  Peripherals,
  Peripheral,
  Properties,
  Connect,
  Disconnect,
  IsConnected,
  DiscoverServices,
  Read,
  Write,
  Subscribe,
  Unsubscribe,
  Notifications,
  Publish,
  StartAdvertising,
  StopAdvertising,
  Notify,
  StopServer,
  ReleaseStream,
  ReadAnswer,
  Reply = 64,
  Event,
  Notification,
  StreamEnd,
  GattWrite,
  GattSubscription,
  GattRead,
};

using platform::wire::decode_body;
using platform::wire::encode_frame;
using platform::wire::FrameLink;
using platform::wire::Message;

// Field access for decoding, with the UUIDs of the seam's records.
class Fields : public platform::wire::Fields {
 public:
  using platform::wire::Fields::Fields;
  core::Uuid uuid();
};

Kind kind_of(const Message& m);

// Value forms of the seam's records.
core::cbor::CborValue to_value(const core::Uuid& u);
core::cbor::CborValue to_value(const Characteristic& c);
core::cbor::CborValue to_value(const Service& s);
core::cbor::CborValue to_value(const PeripheralProperties& p);
core::cbor::CborValue to_value(const CentralEvent& e);
core::cbor::CborValue to_value(const LocalService& s);
core::cbor::CborValue to_value(const AdvertisementData& a);
core::cbor::CborValue to_value(const std::vector<core::Uuid>& list);
std::optional<core::Uuid> uuid_from(const core::cbor::CborValue& v);
std::optional<Characteristic> characteristic_from(const core::cbor::CborValue& v);
std::optional<std::vector<Service>> services_from(const core::cbor::CborValue& v);
std::optional<PeripheralProperties> properties_from(const core::cbor::CborValue& v);
std::optional<CentralEvent> event_from(const core::cbor::CborValue& v);
std::optional<LocalService> local_service_from(const core::cbor::CborValue& v);
std::optional<AdvertisementData> advertisement_from(const core::cbor::CborValue& v);
std::optional<std::vector<core::Uuid>> uuids_from(const core::cbor::CborValue& v);

}  // namespace zv::platform::ble::wire
