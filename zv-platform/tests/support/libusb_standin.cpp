// A stand-in for libusb-1.0, built for the USB backend's test only: the few functions the
// backend looks up, answering as one attached device would. Its name on the loader's list is
// libusb's own (its soname), so the backend's dlopen by name takes it once it is loaded.
//
// The device: bus 2, ports 1.4; one configuration with interface 0 (vendor class) and two bulk
// endpoints, 0x01 OUT and 0x81 IN, a loopback: what is written comes back on the next read,
// after one read that times out (a device still busy). 0x01 takes at most 4 bytes per transfer,
// as a host that splits a write may report. 0x02 stalls whatever is done, 0x82 has gone away;
// 0x03 (OUT) and 0x83 (IN) start halted and work once their halt is cleared, after which 0x83
// sends one byte, 0xAB. 0x84 (IN) moves three bytes, 0x21 0x22 0x23, before it halts in the
// same transfer; once cleared it sends 0xCD. standin_clear_halts() counts the clears asked for.
#include <libusb-1.0/libusb.h>

#include <cstring>
#include <mutex>
#include <vector>

struct libusb_context {
  int unused = 0;
};
struct libusb_device {
  int unused = 0;
};
struct libusb_device_handle {
  int unused = 0;
};

namespace {

libusb_context the_context;
libusb_device the_device;
libusb_device_handle the_handle;
libusb_device* the_list[] = {&the_device, nullptr};

const libusb_endpoint_descriptor endpoints[] = {
    {.bLength = 7, .bDescriptorType = LIBUSB_DT_ENDPOINT, .bEndpointAddress = 0x01, .bmAttributes = 2,
     .wMaxPacketSize = 64, .bInterval = 0, .bRefresh = 0, .bSynchAddress = 0, .extra = nullptr, .extra_length = 0},
    {.bLength = 7, .bDescriptorType = LIBUSB_DT_ENDPOINT, .bEndpointAddress = 0x81, .bmAttributes = 2,
     .wMaxPacketSize = 64, .bInterval = 0, .bRefresh = 0, .bSynchAddress = 0, .extra = nullptr, .extra_length = 0},
};
const libusb_interface_descriptor setting = {
    .bLength = 9, .bDescriptorType = LIBUSB_DT_INTERFACE, .bInterfaceNumber = 0, .bAlternateSetting = 0,
    .bNumEndpoints = 2, .bInterfaceClass = 0xFF, .bInterfaceSubClass = 0x01, .bInterfaceProtocol = 0x02,
    .iInterface = 0, .endpoint = endpoints, .extra = nullptr, .extra_length = 0};
const libusb_interface interface = {.altsetting = &setting, .num_altsetting = 1};
libusb_config_descriptor configuration = {
    .bLength = 9, .bDescriptorType = LIBUSB_DT_CONFIG, .wTotalLength = 32, .bNumInterfaces = 1,
    .bConfigurationValue = 1, .iConfiguration = 0, .bmAttributes = 0x80, .MaxPower = 50, .interface = &interface,
    .extra = nullptr, .extra_length = 0};

std::mutex m;
std::vector<unsigned char> written;
bool busy_once = false;
constexpr int most_per_write = 4;
bool halted_03 = true;
bool halted_83 = true;
bool halted_84 = true;
int clear_halts = 0;

}  // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
  *ctx = &the_context;
  return 0;
}
ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  *list = the_list;
  return 1;
}
void libusb_free_device_list(libusb_device**, int) {}
int libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* d) {
  *d = {};
  d->bLength = 18;
  d->bDescriptorType = LIBUSB_DT_DEVICE;
  d->idVendor = 0x1209;
  d->idProduct = 0x0A0B;
  d->bcdDevice = 0x0102;
  d->iManufacturer = 1;
  d->iProduct = 2;
  d->iSerialNumber = 0;  // no serial number string
  d->bNumConfigurations = 1;
  return 0;
}
uint8_t libusb_get_bus_number(libusb_device*) { return 2; }
int libusb_get_port_numbers(libusb_device*, uint8_t* ports, int room) {
  if (room < 2) return LIBUSB_ERROR_OVERFLOW;
  ports[0] = 1;
  ports[1] = 4;
  return 2;
}
int libusb_open(libusb_device*, libusb_device_handle** h) {
  *h = &the_handle;
  return 0;
}
void libusb_close(libusb_device_handle*) {}
int libusb_get_string_descriptor_ascii(libusb_device_handle*, uint8_t index, unsigned char* out, int room) {
  const char* text = index == 1 ? "Stand-in maker" : index == 2 ? "Loopback" : nullptr;
  if (text == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  const int n = static_cast<int>(std::strlen(text));
  if (n > room) return LIBUSB_ERROR_OVERFLOW;
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}
int libusb_get_active_config_descriptor(libusb_device*, libusb_config_descriptor** c) {
  *c = &configuration;
  return 0;
}
void libusb_free_config_descriptor(libusb_config_descriptor*) {}
// Interface 0 is there to claim; 1 is held by another program; 2 went with the device.
int libusb_claim_interface(libusb_device_handle*, int number) {
  switch (number) {
    case 0: return 0;
    case 1: return LIBUSB_ERROR_BUSY;
    case 2: return LIBUSB_ERROR_NO_DEVICE;
    default: return LIBUSB_ERROR_NOT_FOUND;
  }
}
int libusb_release_interface(libusb_device_handle*, int) { return 0; }
int libusb_clear_halt(libusb_device_handle*, unsigned char endpoint) {
  std::lock_guard lk(m);
  ++clear_halts;
  if (endpoint == 0x03) halted_03 = false;
  if (endpoint == 0x83) halted_83 = false;
  if (endpoint == 0x84) halted_84 = false;
  return 0;
}
int standin_clear_halts() {
  std::lock_guard lk(m);
  return clear_halts;
}
int libusb_bulk_transfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length, int* moved,
                         unsigned int) {
  std::lock_guard lk(m);
  *moved = 0;
  switch (endpoint) {
    case 0x01: {
      const int n = length < most_per_write ? length : most_per_write;
      written.insert(written.end(), data, data + n);
      busy_once = true;
      *moved = n;
      return 0;
    }
    case 0x81: {
      if (busy_once || written.empty()) {
        busy_once = false;
        return LIBUSB_ERROR_TIMEOUT;
      }
      const int n = length < static_cast<int>(written.size()) ? length : static_cast<int>(written.size());
      std::memcpy(data, written.data(), static_cast<std::size_t>(n));
      written.clear();
      *moved = n;
      return 0;
    }
    case 0x02:
      return LIBUSB_ERROR_PIPE;
    case 0x82:
      return LIBUSB_ERROR_NO_DEVICE;
    case 0x03:
      if (halted_03) return LIBUSB_ERROR_PIPE;
      *moved = length;
      return 0;
    case 0x83:
      if (halted_83) return LIBUSB_ERROR_PIPE;
      if (length < 1) return LIBUSB_ERROR_OVERFLOW;
      data[0] = 0xAB;
      *moved = 1;
      return 0;
    case 0x84: {
      if (length < 3) return LIBUSB_ERROR_OVERFLOW;
      if (!halted_84) {
        data[0] = 0xCD;
        *moved = 1;
        return 0;
      }
      const unsigned char before_the_stall[] = {0x21, 0x22, 0x23};
      std::memcpy(data, before_the_stall, sizeof before_the_stall);
      *moved = 3;
      return LIBUSB_ERROR_PIPE;
    }
    default:
      return LIBUSB_ERROR_INVALID_PARAM;
  }
}
const char* libusb_strerror(int code) {
  switch (code) {
    case LIBUSB_ERROR_NOT_FOUND: return "Entity not found";
    case LIBUSB_ERROR_BUSY: return "Resource busy";
    case LIBUSB_ERROR_NO_DEVICE: return "No such device (it may have been disconnected)";
    default: return "Other error";
  }
}
libusb_device* libusb_ref_device(libusb_device* d) { return d; }
void libusb_unref_device(libusb_device*) {}

}  // extern "C"
