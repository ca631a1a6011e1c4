/*
 * Finds another program's top-level windows over Qt's own xcb connection and asks the window
 * manager to act on them. Both public functions take the same path: connection, root window,
 * matching windows, client messages, flush. The helper that fetches an xcb reply also frees it,
 * and a missing reply counts as an empty result. Nothing waits for the window manager, so true
 * means that a request was sent, not that a window has moved or closed.
 */
#include "platform/processwindow.h"

#include <QGuiApplication>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vd {
namespace {

// Null without an application object or on a platform other than X11. The connection belongs to Qt
// and must not be closed here.
xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 lets the server create a missing atom, so XCB_ATOM_NONE comes back only when the
    // request itself fails.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    std::vector<uint32_t> out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr);
    if (!r) return out;
    // A property that is not set has format 0 and leaves the list empty. The value length is in
    // bytes, hence the division by 4.
    if (r->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The two names of WM_CLASS (instance, class).
QStringList windowClass(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!r) return {};
    const QByteArray v(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    // The property holds two zero-terminated strings: "foo\0Foo\0" becomes "foo" and "Foo", and
    // the empty rest is dropped.
    return QString::fromLatin1(v).split(QChar(0), Qt::SkipEmptyParts);
}

// The managed windows (the window manager's client list) whose _NET_WM_PID is pid; without
// any, those without a _NET_WM_PID whose class is the program's name.
std::vector<xcb_window_t> windowsOf(xcb_connection_t* c, xcb_window_t root, qint64 pid, const QString& program) {
    std::vector<xcb_window_t> out, byName;
    // A pid of 0 or less finds nothing, even when a program name is given.
    if (pid <= 0) return out;
    const xcb_atom_t list = atom(c, "_NET_CLIENT_LIST"), wmPid = atom(c, "_NET_WM_PID");
    for (uint32_t w : cardinals(c, root, list, XCB_ATOM_WINDOW)) {
        const auto p = cardinals(c, w, wmPid, XCB_ATOM_CARDINAL);
        if (!p.empty()) {
            if (qint64(p.front()) == pid) out.push_back(w);
        } else if (!program.isEmpty()) {
            for (const QString& n : windowClass(c, w))
                if (n.compare(program, Qt::CaseInsensitive) == 0) {
                    byName.push_back(w);
                    // Stops after one hit, or a window whose two names both match would be listed
                    // twice.
                    break;
                }
        }
    }
    return out.empty() ? byName : out;
}

// A client message to the root window, as pagers send them (source 2: the user's request).
void rootMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                 uint32_t d0, uint32_t d1 = 0) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

}  // namespace

bool raiseProcessWindow(qint64 pid, const QString& program) {
    xcb_connection_t* c = connection();
    if (!c) return false;
    const xcb_window_t root = rootWindow(c);
    const auto ws = windowsOf(c, root, pid, program);
    if (ws.empty()) return false;
    // _NET_ACTIVE_WINDOW restores a minimised window, raises and focuses it.
    rootMessage(c, root, ws.front(), atom(c, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
    // xcb only queues requests; without the flush the message could stay in the buffer.
    xcb_flush(c);
    return true;
}

bool closeProcessWindows(qint64 pid, const QString& program) {
    xcb_connection_t* c = connection();
    if (!c) return false;
    const xcb_window_t root = rootWindow(c);
    const auto ws = windowsOf(c, root, pid, program);
    const xcb_atom_t close = atom(c, "_NET_CLOSE_WINDOW");
    // This message carries the time first and the source second, the reverse of
    // _NET_ACTIVE_WINDOW.
    for (xcb_window_t w : ws) rootMessage(c, root, w, close, XCB_CURRENT_TIME, 2);
    xcb_flush(c);
    return !ws.empty();
}

}  // namespace vd
