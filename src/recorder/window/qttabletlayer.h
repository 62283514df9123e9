#pragma once

// Our own Wintab layer for systems without wintab32.dll: it serves WTInfoA,
// WTOpenA, WTClose and WTPacketsGet with the interface's records, fed by the
// pen input Qt delivers to the window a context was opened on.
//
// The device is the opened window's area as if it were the tablet: its left
// edge is x = 0 and its bottom edge y = 0 in device units, and the device's
// axes span the primary screen's size in pixels (the recorder's window covers
// the desktop). A QTabletEvent from a real tablet gives its pressure; without
// one the mouse stands in, with full pressure while the left button is held
// and 0 while hovering. Once a context has had a tablet event, mouse events
// no longer count on it: the mouse is then the experimenter's (crossing the
// drawing area must not start trials or write rows), and Qt and the system
// turn pen input into mouse input too. Mouse positions use one scale for
// both axes (area_to_device), so a mouse session keeps its shapes.
// Only input the window receives counts: none while a modal dialog blocks it.
// A context may limit the mouse to one widget's area (set_mouse_area), which
// then stands for the tablet's whole surface.
//
// Each context keeps a bounded queue (PacketQueue); a packet is queued only
// when one of its fields other than the time changed, as with lcMoveMask =
// PACKETDATA. A packet's pkTime is its event's timestamp(): the window
// system's time in milliseconds (X11: the server's time), cut to 32 bits; an
// event without one gives 0. Serial numbers go on through packets lost to a
// full queue, so a reader sees each loss as a gap. Opening a context turns
// off Qt's merging of pointer and tablet moves, so that no sample is merged
// away before it reaches the queue.

#include "recorder/tablet/packetqueue.h"
#include "recorder/tablet/pentablet.h"
#include "recorder/tablet/wintab.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class QEvent;
class QMouseEvent;

namespace penvora::recorder::wintab {

class QtTabletLayer : public QObject, public WintabApi {
    Q_OBJECT
public:
    // Names of the pen tablets the system lists (device 0 first).
    using TabletLister = std::function<std::vector<std::string>()>;

    // `list_pen_tablets` answers the device count and names (on Linux the
    // default reads /proc/bus/input/devices; elsewhere it lists none). Console
    // lines go to `out`. Needs the Qt application only from the first
    // WTInfoA or WTOpenA on.
    explicit QtTabletLayer(TabletLister list_pen_tablets = system_pen_tablets, std::ostream& out = std::cout);
    ~QtTabletLayer() override;

    // Served items: the interface's device count; device n's name; device 0's
    // X and Y axes (0 to the screen's width and height minus 1, in pixels),
    // normal pressure (0 to PRESSURE_MAX) and tangential pressure (0 to 0);
    // the default context (category 0 and other items: 0, nothing written).
    UINT WTInfoA(UINT wCategory, UINT nIndex, void* lpOutput) override;
    // Opens a context on the Qt window whose native handle is `hWnd`. Fails
    // (0) for a window that is not one of this application's, or a record
    // asking for other packet fields than PACKETDATA or relative fields.
    HCTX WTOpenA(HWND hWnd, LOGCONTEXT* lpLogCtx, BOOL fEnable) override;
    BOOL WTClose(HCTX hCtx) override;
    // `lpPkts` is an array of PACKET.
    int WTPacketsGet(HCTX hCtx, int cMaxPkts, void* lpPkts) override;

    // Queues a packet on an open context as if the pen had made it; false for
    // an unknown context or a full queue.
    bool feed(HCTX hCtx, const PACKET& packet);
    // Limits the mouse on an open context to `area` (a widget of the context's
    // window): only mouse input inside it counts, or a drag that began with a
    // press inside it, and the area's rectangle maps onto the device as the
    // window would. Without it the whole window counts, so a click on any of
    // the window's buttons is pen input too. Null gives the whole window back.
    // False for an unknown context.
    bool set_mouse_area(HCTX hCtx, QWidget* area);
    // The record an open context was opened with; null for an unknown handle.
    const LOGCONTEXT* context(HCTX hCtx) const;

    // The pen tablets of /proc/bus/input/devices on Linux; none elsewhere or
    // when the list cannot be read.
    static std::vector<std::string> system_pen_tablets();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Context {
        QPointer<QWindow> window;
        LOGCONTEXT lc{};
        bool enabled = true;
        AXIS device_x{};
        AXIS device_y{};
        PacketQueue queue;
        PACKET last{};
        bool has_last = false;
        std::uint32_t serial = 0;
        bool tablet_seen = false;
        bool reported_loss = false;
        QPointer<QWidget> mouse_area;   // null: the whole window
        bool mouse_area_set = false;    // the area was given (and may be gone since)
        bool mouse_drag_in_area = false; // the left button went down inside it
    };

    // Device 0's axes; false without a screen.
    bool device_axes(AXIS& x, AXIS& y) const;
    // The device position of a mouse event, or false when the context's mouse
    // area does not take it.
    bool mouse_position(Context& ctx, const QMouseEvent& event, DevicePoint& device);
    void queue_input(Context& ctx, DevicePoint device, std::uint32_t pressure, std::uint32_t cursor,
                     std::uint32_t buttons, std::uint32_t time);
    Context* find(HCTX hCtx);

    TabletLister list_pen_tablets_;
    std::ostream& out_;
    std::map<std::uintptr_t, Context> contexts_;
    std::uintptr_t next_handle_ = 1;
};

} // namespace penvora::recorder::wintab
