// Message tables of the xdg-output interfaces. Requests are listed in full so
// that opcodes keep their numbers; object arguments name their interface.
#include "platform/linux/wayland/xdg_output_protocol.h"

#include <wayland-client-protocol.h>

namespace eg::gtk::xdg_output {
namespace {

const wl_interface* no_types[] = {nullptr, nullptr};
const wl_interface* new_output[] = {&output_interface, &wl_output_interface};

const wl_message manager_requests[] = {
    {"destroy", "", no_types},
    {"get_xdg_output", "no", new_output},
};
const wl_message output_requests[] = {
    {"destroy", "", no_types},
};
const wl_message output_events[] = {
    {"logical_position", "ii", no_types},
    {"logical_size", "ii", no_types},
    {"done", "", no_types},
};

}  // namespace

const wl_interface manager_interface = {"zxdg_output_manager_v1", 1, 2,
                                        manager_requests,         0, nullptr};
const wl_interface output_interface = {"zxdg_output_v1", 1, 1, output_requests, 3, output_events};

}  // namespace eg::gtk::xdg_output
