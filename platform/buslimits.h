#pragma once
// The program's session-bus connection and large incoming messages.
#include <QDBusConnection>

namespace vd::ui {

// The bus library stops reading a connection while the messages it has read add up to more
// than its receive limit (about 63 MiB), and starts again when they are freed. The program
// frees them on its window thread, where that restart does not reach the connection's reader:
// one message near the bus's limit left every service of the connection mute for good. With
// the limit lifted, such a message is read, refused by its handler and freed like any other.
// False without a connection.
bool keepReadingLargeMessages(const QDBusConnection& bus);

}  // namespace vd::ui
