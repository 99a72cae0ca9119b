#pragma once
// sd-bus opened on first use (see sd_bus_library.cpp): the BlueZ backend calls the sd-bus
// functions as declared in <systemd/sd-bus.h>; these are the few things it needs besides.

#include <optional>
#include <string>

#include <systemd/sd-bus.h>

namespace zv::platform::sd_bus_library {

struct SdBus;

// Why libsystemd cannot be used, or nullopt once it is loaded. Loads it on the first call.
std::optional<std::string> error();

// The table, or nullptr when libsystemd cannot be loaded.
const SdBus* loaded_table();

// The first element of an object vtable. SD_BUS_VTABLE_START names a data symbol of
// libsystemd, which a program that loads the library itself cannot refer to at link time;
// build vtables at run time with this element first, once the library is loaded.
sd_bus_vtable vtable_start();

}  // namespace zv::platform::sd_bus_library
