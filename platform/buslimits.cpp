/*
 * Reaches through Qt to the libdbus connection, since the limit is set there; LONG_MAX is the
 * parameter's largest value.
 */
#include "platform/buslimits.h"

#include <dbus/dbus.h>

#include <climits>

namespace vd::ui {

bool keepReadingLargeMessages(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    auto* c = static_cast<DBusConnection*>(bus.internalPointer());
    if (!c) return false;
    dbus_connection_set_max_received_size(c, LONG_MAX);
    return true;
}

}  // namespace vd::ui
