/*
 * Turns Qt tablet and mouse events into Wintab packets and answers Wintab calls from a map of open
 * contexts. WTOpenA ties a context to a window and installs this object as the window's event
 * filter. From then on eventFilter converts each matching event to a device position, and
 * queue_input maps that to the context's output coordinates, drops repeats and queues the packet
 * until WTPacketsGet takes it. Handles are running numbers that serve as map keys and are not
 * pointers, so a closed or unknown handle is simply not found.
 */
#include "qttabletlayer.h"

#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTabletEvent>

#include <cstring>

namespace penvora::recorder::wintab {

namespace {

// /proc files report no size; a real list is a few kilobytes.
constexpr qint64 max_device_list_bytes = 1 << 20;

// Returns the size with or without a buffer, so a caller can pass null first to learn how much
// room an item needs.
UINT write_item(void* out, const void* item, UINT size)
{
    if (out)
        std::memcpy(out, item, size);
    return size;
}

// The event's own time as Wintab carries it: milliseconds in 32 bits (the
// window system's counters wrap there too); 0 when the event has none.
std::uint32_t event_time(const QInputEvent& event)
{
    return static_cast<std::uint32_t>(event.timestamp() & 0xFFFFFFFFu);
}

// Left is 1, right 2 and middle 4, so left and middle held together give 5.
std::uint32_t button_bits(Qt::MouseButtons buttons)
{
    std::uint32_t bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 0x1;
    if (buttons & Qt::RightButton)
        bits |= 0x2;
    if (buttons & Qt::MiddleButton)
        bits |= 0x4;
    return bits;
}

} // namespace

// The stream is kept by reference and must outlive the layer. The lister is only stored here and
// runs when WTInfoA needs it.
QtTabletLayer::QtTabletLayer(TabletLister list_pen_tablets, std::ostream& out)
    : list_pen_tablets_(std::move(list_pen_tablets)), out_(out)
{
}

QtTabletLayer::~QtTabletLayer() = default;

std::vector<std::string> QtTabletLayer::system_pen_tablets()
{
#ifdef Q_OS_LINUX
    QFile file(QStringLiteral("/proc/bus/input/devices"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.read(max_device_list_bytes);
    return pen_tablet_names(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
#else
    return {};
#endif
}

// Without a Qt GUI application or a screen, x and y stay as the caller set them. A 1920 by 1080
// screen gives axes ending at 1919 and 1079.
bool QtTabletLayer::device_axes(AXIS& x, AXIS& y) const
{
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::primaryScreen()
        : nullptr;
    if (!screen)
        return false;
    QSize size = screen->geometry().size();
    x = AXIS{0, std::max(size.width() - 1, 0), 0, 0};
    y = AXIS{0, std::max(size.height() - 1, 0), 0, 0};
    return true;
}

UINT QtTabletLayer::WTInfoA(UINT wCategory, UINT nIndex, void* lpOutput)
{
    if (wCategory == WTI_INTERFACE && nIndex == IFC_NDEVICES) {
        // The system is asked anew at each query, so the count can change between calls.
        auto n = static_cast<UINT>(list_pen_tablets_().size());
        return write_item(lpOutput, &n, sizeof n);
    }

    if (wCategory == WTI_DEFCONTEXT && nIndex == 0) {
        LOGCONTEXT lc{};
        // The record starts zeroed and the copy stops one byte short, so the name keeps its
        // terminating zero.
        std::strncpy(lc.lcName, "Qt pen input", sizeof lc.lcName - 1);
        lc.lcPktRate = 100;
        lc.lcPktData = PACKETDATA;
        lc.lcMoveMask = PACKETDATA;
        lc.lcBtnDnMask = 0xFFFFFFFFu;
        lc.lcBtnUpMask = 0xFFFFFFFFu;
        AXIS x{};
        AXIS y{};
        if (device_axes(x, y)) {
            // Input and output extents are the last coordinate (1919 on a screen 1920 wide), while
            // the system extents are the pixel count (1920). Without a screen they all stay 0.
            lc.lcInExtX = lc.lcOutExtX = x.axMax;
            lc.lcInExtY = lc.lcOutExtY = y.axMax;
            lc.lcSysExtX = x.axMax + 1;
            lc.lcSysExtY = y.axMax + 1;
        }
        lc.lcSensX = lc.lcSensY = lc.lcSensZ = 0x10000; // 1.0
        lc.lcSysSensX = lc.lcSysSensY = 0x10000;
        return write_item(lpOutput, &lc, sizeof lc);
    }

    // Device n is asked for as category WTI_DEVICES + n, with n from 0 to 99.
    if (wCategory < WTI_DEVICES || wCategory >= WTI_DEVICES + 100)
        return 0;
    UINT device = wCategory - WTI_DEVICES;
    if (nIndex == DVC_NAME) {
        std::vector<std::string> names = list_pen_tablets_();
        if (device >= names.size())
            return 0;
        const std::string& name = names[device];
        // The size includes the terminating zero.
        return write_item(lpOutput, name.c_str(), static_cast<UINT>(name.size() + 1));
    }
    // The mouse serves as device 0 when no tablet is listed.
    if (device != 0)
        return 0;
    AXIS x{};
    AXIS y{};
    switch (nIndex) {
    case DVC_X:
        return device_axes(x, y) ? write_item(lpOutput, &x, sizeof x) : 0;
    case DVC_Y:
        return device_axes(x, y) ? write_item(lpOutput, &y, sizeof y) : 0;
    case DVC_NPRESSURE: {
        AXIS p{0, PRESSURE_MAX, 0, 0};
        return write_item(lpOutput, &p, sizeof p);
    }
    // A range of 0 to 0 is still an answer: the item's size is returned, where an item not served
    // returns 0.
    case DVC_TPRESSURE: {
        AXIS p{0, 0, 0, 0};
        return write_item(lpOutput, &p, sizeof p);
    }
    default:
        return 0;
    }
}

HCTX QtTabletLayer::WTOpenA(HWND hWnd, LOGCONTEXT* lpLogCtx, BOOL fEnable)
{
    if (!lpLogCtx || !hWnd)
        return nullptr;
    // WTPacketsGet copies out whole PACKET records, so a caller expecting another set of fields
    // would misread them.
    if (lpLogCtx->lcPktData != PACKETDATA || lpLogCtx->lcPktMode != 0) {
        out_ << "Tablet: this layer delivers only absolute PACKETDATA packets; context not opened" << std::endl;
        return nullptr;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWindow* window = nullptr;
    auto wid = static_cast<WId>(reinterpret_cast<std::uintptr_t>(hWnd));
    for (QWindow* w : QGuiApplication::allWindows()) {
        // winId() would create a native window for each window asked.
        if (w->handle() && w->winId() == wid) {
            window = w;
            break;
        }
    }
    if (!window)
        return nullptr;

    // Every sample counts: the platform plugins may merge pointer moves that
    // come faster than the event loop handles them (X11 does unless told not
    // to, and sets that when the application starts), tablet moves on request.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    // Both attributes hold for the whole application, not just for this window.
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);

    Context ctx;
    ctx.window = window;
    ctx.lc = *lpLogCtx;
    ctx.enabled = fEnable != 0;
    // The axes are fixed at opening; a later change of screen size does not alter this context's
    // scale.
    device_axes(ctx.device_x, ctx.device_y);
    // Counting starts at 1, because a handle of 0 would look like a failed open.
    std::uintptr_t handle = next_handle_++;
    contexts_.emplace(handle, std::move(ctx));
    // Qt keeps one entry per filter object, so a second context on the same window does not make
    // events arrive twice.
    window->installEventFilter(this);
    return reinterpret_cast<HCTX>(handle);
}

BOOL QtTabletLayer::WTClose(HCTX hCtx)
{
    auto it = contexts_.find(reinterpret_cast<std::uintptr_t>(hCtx));
    if (it == contexts_.end())
        return 0;
    // Copied out first, because erasing the entry destroys the context. It is null if the window
    // is already gone.
    QPointer<QWindow> window = it->second.window;
    contexts_.erase(it);
    if (window) {
        // The filter is shared by the contexts on a window, so it goes only with the last of them.
        bool still_used = false;
        for (const auto& [handle, ctx] : contexts_)
            still_used = still_used || ctx.window == window;
        if (!still_used)
            window->removeEventFilter(this);
    }
    return 1;
}

// The pointer leads into the map and stays valid while other contexts open and close, until this
// one is closed.
QtTabletLayer::Context* QtTabletLayer::find(HCTX hCtx)
{
    auto it = contexts_.find(reinterpret_cast<std::uintptr_t>(hCtx));
    return it == contexts_.end() ? nullptr : &it->second;
}

int QtTabletLayer::WTPacketsGet(HCTX hCtx, int cMaxPkts, void* lpPkts)
{
    Context* ctx = find(hCtx);
    if (!ctx || !lpPkts)
        return 0;
    int n = ctx->queue.take(cMaxPkts, static_cast<PACKET*>(lpPkts));
    // Reading makes room, so the next time the queue fills up it is reported again.
    if (n > 0)
        ctx->reported_loss = false;
    return n;
}

// The packet goes in as given: no serial number is assigned, no coordinates are mapped and repeats
// are not dropped.
bool QtTabletLayer::feed(HCTX hCtx, const PACKET& packet)
{
    Context* ctx = find(hCtx);
    return ctx && ctx->queue.push(packet);
}

bool QtTabletLayer::set_mouse_area(HCTX hCtx, QWidget* area)
{
    Context* ctx = find(hCtx);
    if (!ctx)
        return false;
    ctx->mouse_area = area;
    // The QPointer turns null when the widget is destroyed. This flag tells that case from "no
    // area", so a lost area stops the mouse instead of opening the whole window to it.
    ctx->mouse_area_set = area != nullptr;
    // A drag begun in the former area must not carry over into the new one.
    ctx->mouse_drag_in_area = false;
    return true;
}

const LOGCONTEXT* QtTabletLayer::context(HCTX hCtx) const
{
    auto it = contexts_.find(reinterpret_cast<std::uintptr_t>(hCtx));
    return it == contexts_.end() ? nullptr : &it->second.lc;
}

// Each enabled context on the window gets its own packet from the same event.
bool QtTabletLayer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }

    for (auto& [handle, ctx] : contexts_) {
        if (ctx.window != watched || !ctx.enabled)
            continue;
        if (event->type() == QEvent::TabletPress || event->type() == QEvent::TabletMove ||
            event->type() == QEvent::TabletRelease) {
            auto* te = static_cast<QTabletEvent*>(event);
            ctx.tablet_seen = true;
            // A release counts as pressure 0 whatever the event carries, so the stroke is sure to
            // end.
            std::uint32_t pressure = event->type() == QEvent::TabletRelease ? 0 : raw_pressure(te->pressure());
            std::uint32_t cursor = te->pointerType() == QTabletEvent::Eraser ? CURSOR_ERASER : CURSOR_PEN;
            QWindow* window = ctx.window;
            DevicePoint device = area_to_device(te->posF().x(), te->posF().y(), window->width(), window->height(),
                                                ctx.device_x.axMax, ctx.device_y.axMax);
            queue_input(ctx, device, pressure, cursor, button_bits(te->buttons()), event_time(*te));
        } else {
            auto* me = static_cast<QMouseEvent*>(event);
            // Mouse events that Qt or the system made from other input are passed over.
            if (me->source() != Qt::MouseEventNotSynthesized)
                continue;
            // Once a pen has been seen, the mouse is the experimenter's, and
            // pen input echoed as mouse input is no sample either.
            if (ctx.tablet_seen)
                continue;
            DevicePoint device;
            if (!mouse_position(ctx, *me, device))
                continue;
            // When the left button is released it is no longer among buttons(), so the release
            // itself gives pressure 0.
            std::uint32_t pressure = (me->buttons() & Qt::LeftButton) ? PRESSURE_MAX : 0;
            queue_input(ctx, device, pressure, CURSOR_MOUSE, button_bits(me->buttons()), event_time(*me));
        }
    }
    // The event is never swallowed; the window's own controls still receive it.
    return false;
}

bool QtTabletLayer::mouse_position(Context& ctx, const QMouseEvent& event, DevicePoint& device)
{
    QPointF pos = event.localPos();
    double width = ctx.window->width();
    double height = ctx.window->height();
    if (ctx.mouse_area_set) {
        QWidget* area = ctx.mouse_area;
        if (!area || !area->isVisible())
            return false;
        // Moves the position to the area's own origin: with the area at (200, 50), a mouse at
        // (250, 80) becomes (50, 30).
        pos -= QPointF(area->mapTo(area->window(), QPoint(0, 0)));
        width = area->width();
        height = area->height();
        const bool inside = pos.x() >= 0 && pos.y() >= 0 && pos.x() < width && pos.y() < height;
        // A press outside the area is a click on the window's controls; a drag
        // begun inside goes on outside, held at the area's edge.
        if (event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick) {
            if (event.button() == Qt::LeftButton)
                ctx.mouse_drag_in_area = inside;
        }
        // Read before the release below clears it, so a release outside the area still ends its
        // drag. Otherwise the last packet would stay at full pressure.
        const bool dragging = ctx.mouse_drag_in_area;
        if (event.type() == QEvent::MouseButtonRelease && !(event.buttons() & Qt::LeftButton))
            ctx.mouse_drag_in_area = false;
        if (!inside && !dragging)
            return false;
    }
    device = area_to_device(pos.x(), pos.y(), width, height, ctx.device_x.axMax, ctx.device_y.axMax);
    return true;
}

void QtTabletLayer::queue_input(Context& ctx, DevicePoint device, std::uint32_t pressure, std::uint32_t cursor,
                                std::uint32_t buttons, std::uint32_t time)
{
    PACKET p{};
    p.pkTime = time;
    device_to_output(ctx.lc, device, p.pkX, p.pkY);
    p.pkNormalPressure = pressure;
    p.pkCursor = cursor;
    p.pkButtons = buttons;

    // A context's first packet has nothing to compare with, so every field counts as changed.
    WTPKT changed = PACKETDATA;
    if (ctx.has_last) {
        const PACKET& last = ctx.last;
        if (p.pkX == last.pkX && p.pkY == last.pkY && p.pkNormalPressure == last.pkNormalPressure &&
            p.pkCursor == last.pkCursor && p.pkButtons == last.pkButtons)
            return;
        // The serial number differs in every queued packet, so its bit is set from the start.
        changed = PK_SERIAL_NUMBER;
        if (p.pkTime != last.pkTime)
            changed |= PK_TIME;
        if (p.pkX != last.pkX)
            changed |= PK_X;
        if (p.pkY != last.pkY)
            changed |= PK_Y;
        if (p.pkNormalPressure != last.pkNormalPressure)
            changed |= PK_NORMAL_PRESSURE;
        if (p.pkCursor != last.pkCursor)
            changed |= PK_CURSOR;
        if (p.pkButtons != last.pkButtons)
            changed |= PK_BUTTONS;
    }
    p.pkChanged = changed;
    // Numbered after the check for repeats, so a skipped repeat leaves no gap, while a packet the
    // full queue refuses does.
    p.pkSerialNumber = ++ctx.serial;
    ctx.last = p;
    ctx.has_last = true;

    // One line per overflow: reported_loss holds back further ones until WTPacketsGet has taken
    // packets.
    if (!ctx.queue.push(p) && !ctx.reported_loss) {
        out_ << "Tablet: packet queue full (" << ctx.queue.capacity()
             << " packets); new pen input is lost until the queue is read" << std::endl;
        ctx.reported_loss = true;
    }
}

} // namespace penvora::recorder::wintab
