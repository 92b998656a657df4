// Message tables of the foreign-toplevel interfaces. Requests are listed in full
// so that opcodes keep their numbers; object arguments name their interface.
#include "platform/linux/wayland/foreign_toplevel_protocol.h"

#include <wayland-client-protocol.h>

namespace eg::gtk::foreign_toplevel {
namespace {

// Describes the two foreign-toplevel interfaces to libwayland as static tables of message name,
// signature and argument interfaces. A message's position is its opcode, so the event tables must
// keep the same order as the listener structs in the header, whose functions are called by
// position.
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* new_handle[] = {&handle_interface};
const wl_interface* seat_arg[] = {&wl_seat_interface};
// One slot per argument: the surface names its interface, the four integers have none.
const wl_interface* surface_rect[] = {&wl_surface_interface, nullptr, nullptr, nullptr, nullptr};
const wl_interface* output_arg[] = {&wl_output_interface};
const wl_interface* parent_arg[] = {&handle_interface};

const wl_message manager_requests[] = {
    {"stop", "", no_types},
};
const wl_message manager_events[] = {
    {"toplevel", "n", new_handle},
    {"finished", "", no_types},
};

// A leading digit in a signature is the version that introduced the message, and "?" lets the next
// argument be null.
const wl_message handle_requests[] = {
    {"set_maximized", "", no_types},
    {"unset_maximized", "", no_types},
    {"set_minimized", "", no_types},
    {"unset_minimized", "", no_types},
    {"activate", "o", seat_arg},
    {"close", "", no_types},
    {"set_rectangle", "oiiii", surface_rect},
    {"destroy", "", no_types},
    {"set_fullscreen", "2?o", output_arg},
    {"unset_fullscreen", "2", no_types},
};
const wl_message handle_events[] = {
    {"title", "s", no_types},          {"app_id", "s", no_types},
    {"output_enter", "o", output_arg}, {"output_leave", "o", output_arg},
    {"state", "a", no_types},          {"done", "", no_types},
    {"closed", "", no_types},          {"parent", "3?o", parent_arg},
};

}  // namespace

// The numbers are the version, then the request count and the event count, each of which must
// match its table's length.
const wl_interface manager_interface = {
    "zwlr_foreign_toplevel_manager_v1", 3, 1, manager_requests, 2, manager_events};
const wl_interface handle_interface = {
    "zwlr_foreign_toplevel_handle_v1", 3, 10, handle_requests, 8, handle_events};

}  // namespace eg::gtk::foreign_toplevel
