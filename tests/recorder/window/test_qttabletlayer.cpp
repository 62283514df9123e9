/*
 * Qt tablet and mouse events sent to a window are checked as the packets a Wintab context on that
 * window hands back. A test builds the layer, then the wrapper that refers to it, then opens a
 * shown window whose handle is stored in the wrapper; only then does input become packets. Events
 * are delivered synchronously, so the queue can be drained right after sending. Window positions
 * are scaled to the context's output area, where y grows upward. A running Qt application with a
 * screen is required.
 */
#include "recorder/window/qttabletlayer.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTabletEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora::recorder::wintab;

namespace {

// Drains the queue until a call gives nothing, so a later call returns only newer packets. Only
// the first `received` entries of a block are taken, as that count says how many are filled.
std::vector<PACKET> received(Wintab& wintab)
{
    std::vector<PACKET> out;
    while (auto block = wintab.GetPackets())
        out.insert(out.end(), block->packets.begin(), block->packets.begin() + block->received);
    return out;
}

// A shown top-level window of 400 x 300 with a context of `wintab` open on it.
struct OpenWindow {
    explicit OpenWindow(Wintab& wintab)
    {
        widget.resize(400, 300);
        widget.show();
        // The window must be on screen before events are sent to it; `windowHandle()` is also null
        // until the native window exists.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // The handle has to be stored in `wintab.hctx`, as `GetPackets` takes no argument and
        // reads from that context.
        wintab.hctx = wintab.OpenTabletContexts(reinterpret_cast<HWND>(widget.winId()));
        EXPECT_NE(wintab.hctx, nullptr);
    }
    QWindow* window() { return widget.windowHandle(); }

    QWidget widget;
};

void send_tablet(QWindow* window, QEvent::Type type, QPointF pos, double pressure, ulong time,
                 QTabletEvent::PointerType pointer = QTabletEvent::Pen)
{
    // A release reports no button still held, every other type reports the left one.
    Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
    QTabletEvent event(type, pos, window->mapToGlobal(pos.toPoint()), QTabletEvent::Stylus, pointer, pressure,
                       0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton, buttons);
    // A hand-made event carries no time of its own, and this value is what ends up in `pkTime`.
    event.setTimestamp(time);
    QCoreApplication::sendEvent(window, &event);
}

// No button is held, so such a move counts as hovering.
void send_mouse_move(QWindow* window, QPointF pos, ulong time)
{
    QMouseEvent event(QEvent::MouseMove, pos, pos, window->mapToGlobal(pos.toPoint()), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

TEST(QtTabletLayer, ServesDevicesAxesAndTheDefaultContext)
{
    std::vector<std::string> tablets{"Pen A", "Pen B"};
    // The list is captured by reference and asked for again at each query, which is why clearing
    // it below makes the devices disappear.
    QtTabletLayer layer([&] { return tablets; });
    std::ostringstream out;
    Wintab wintab(layer, out);
    EXPECT_EQ(wintab.getTabletInfo(), "Pen A");
    EXPECT_EQ(out.str(), "Wintab: Found 2 connected devices\n");
    char name[8]{};
    // The size counts the closing null: five characters of "Pen B" and one more make 6, within the
    // 8 bytes of `name`.
    EXPECT_EQ(layer.WTInfoA(WTI_DEVICES + 1, DVC_NAME, name), 6U);
    EXPECT_STREQ(name, "Pen B");
    EXPECT_EQ(layer.WTInfoA(WTI_DEVICES + 2, DVC_NAME, nullptr), 0U);

    tablets.clear();
    EXPECT_EQ(wintab.getTabletInfo(), std::nullopt);

    // The mouse still serves as device 0: the screen is its area.
    QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    AXIS x{}, y{}, np{}, tp{};
    wintab.getTabletAxisInfo(x, y);
    wintab.getTabletPressureInfo(np, tp);
    // Axes start at 0, so the largest value is one less than the size: a screen 1920 wide gives
    // 1919.
    EXPECT_EQ(x.axMax, screen.width() - 1);
    EXPECT_EQ(y.axMax, screen.height() - 1);
    EXPECT_EQ(np.axMax, PRESSURE_MAX);
    EXPECT_EQ(tp.axMax, 0);

    LOGCONTEXT lc{};
    EXPECT_EQ(layer.WTInfoA(WTI_DEFCONTEXT, 0, &lc), sizeof(LOGCONTEXT));
    EXPECT_EQ(lc.lcPktData, PACKETDATA);
    EXPECT_EQ(layer.WTInfoA(0, 0, nullptr), 0U);
}

TEST(QtTabletLayer, MouseDragsOnTheOpenedWindowBecomePackets)
{
    QtTabletLayer layer([] { return std::vector<std::string>{}; });
    std::ostringstream out;
    Wintab wintab(layer, out);
    OpenWindow open(wintab);
    const LOGCONTEXT* lc = layer.context(wintab.hctx);
    ASSERT_NE(lc, nullptr);
    // Taken from the context instead of written as a number, so the y checks follow whatever
    // height the window's proportions give.
    const std::int32_t top = lc->lcOutExtY;
    EXPECT_EQ(top, *output_extent_y(lc->lcInExtX, lc->lcInExtY));

    QWindow* w = open.window();
    QTest::mouseMove(w, QPoint(200, 150));               // hover
    // Window y grows downward and packet y upward: (0, 299) becomes (0, 0), and (399, 0) becomes
    // (2000, top).
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(0, 299)); // lower-left corner
    QTest::mouseMove(w, QPoint(399, 0));                 // drag to the upper-right
    QTest::mouseMove(w, QPoint(399, 0));                 // no change: no packet
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(399, 0));

    std::vector<PACKET> packets = received(wintab);
    // The window system may add moves of its own, so the count is a minimum. The hover is read
    // from the front and the last three from the back; a packet for the repeated move would shift
    // those and fail the checks.
    ASSERT_GE(packets.size(), 4U);
    const PACKET& hover = packets.front();
    // Pixel 200 of 0 to 399 scales to about 1002, hence the tolerance.
    EXPECT_NEAR(hover.pkX, 1000, 3);
    EXPECT_NEAR(hover.pkY, top / 2, 3);
    EXPECT_EQ(hover.pkNormalPressure, 0U);

    const PACKET& release = packets.back();
    const PACKET& drag = packets[packets.size() - 2];
    const PACKET& press = packets[packets.size() - 3];
    EXPECT_EQ(press.pkX, 0);
    EXPECT_EQ(press.pkY, 0);
    // A mouse has no pressure, so a held button counts as full pressure and a released one as 0.
    EXPECT_EQ(press.pkNormalPressure, static_cast<std::uint32_t>(PRESSURE_MAX));
    EXPECT_EQ(press.pkButtons, 1U);
    EXPECT_EQ(drag.pkX, 2000);
    EXPECT_EQ(drag.pkY, top);
    EXPECT_EQ(drag.pkNormalPressure, static_cast<std::uint32_t>(PRESSURE_MAX));
    EXPECT_EQ(release.pkX, 2000);
    EXPECT_EQ(release.pkY, top);
    EXPECT_EQ(release.pkNormalPressure, 0U);
    EXPECT_EQ(release.pkButtons, 0U);
    // The release happens where the drag ended, so position is absent from the changed fields.
    EXPECT_EQ(release.pkChanged, PK_TIME | PK_SERIAL_NUMBER | PK_NORMAL_PRESSURE | PK_BUTTONS);
    EXPECT_GT(release.pkTime, press.pkTime) << "the events' own times";
    for (std::size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].pkSerialNumber, packets[i - 1].pkSerialNumber + 1);

    // Closed: input makes no more packets.
    HCTX closed = wintab.hctx;
    wintab.CloseTabletContext(closed);
    QTest::mouseMove(w, QPoint(10, 10));
    EXPECT_EQ(wintab.GetPackets(), std::nullopt);
    EXPECT_EQ(layer.WTClose(closed), 0);
    EXPECT_FALSE(layer.feed(closed, PACKET{}));
}

TEST(QtTabletLayer, PenInputGivesItsPressureAndTimeAndSilencesTheMouse)
{
    QtTabletLayer layer([] { return std::vector<std::string>{}; });
    std::ostringstream out;
    Wintab wintab(layer, out);
    // As the X11 plugin sets it when the application starts: opening a
    // context turns the merging of moves off.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, true);
    OpenWindow open(wintab);
    // These attributes belong to the whole application, so they are switched on first to prove
    // that opening the context cleared them. Merged moves would lose samples.
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_CompressTabletEvents));
    QWindow* w = open.window();

    send_tablet(w, QEvent::TabletPress, QPointF(0, 299), 0.5, 1000);
    send_mouse_move(w, QPointF(200, 150), 1100); // the system's echo of the pen
    send_tablet(w, QEvent::TabletMove, QPointF(399, 299), 1.0, 1200, QTabletEvent::Eraser);
    send_tablet(w, QEvent::TabletRelease, QPointF(399, 299), 1.0, 1300);
    // The mouse long after the pen left: the experimenter's, not the pen.
    send_mouse_move(w, QPointF(200, 150), 1900);
    send_mouse_move(w, QPointF(220, 150), 90000);
    // Times past 32 bits wrap as the window system's counters do; 0 is none.
    send_tablet(w, QEvent::TabletMove, QPointF(100, 100), 0.0, static_cast<ulong>((std::uint64_t(1) << 32) + 7));
    send_tablet(w, QEvent::TabletMove, QPointF(110, 100), 0.0, 0);

    std::vector<PACKET> packets = received(wintab);
    // Eight events were sent; the three mouse moves leave no packet.
    ASSERT_EQ(packets.size(), 5U);
    // The fourth time was 4294967303, which leaves 7 once 2^32 is taken off.
    const std::uint32_t times[] = {1000, 1200, 1300, 7, 0};
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].pkTime, times[i]) << i;
    EXPECT_EQ(packets[0].pkX, 0);
    EXPECT_EQ(packets[0].pkY, 0);
    // Half of 32767 is 16383.5, rounded up.
    EXPECT_EQ(packets[0].pkNormalPressure, 16384U);
    EXPECT_EQ(packets[0].pkCursor, CURSOR_PEN);
    EXPECT_EQ(packets[1].pkX, 2000);
    EXPECT_EQ(packets[1].pkNormalPressure, 32767U);
    EXPECT_EQ(packets[1].pkCursor, CURSOR_ERASER);
    EXPECT_EQ(packets[2].pkNormalPressure, 0U) << "a release lifts the pen";

    // A context without pen input takes the mouse.
    QtTabletLayer mouse_only([] { return std::vector<std::string>{}; });
    Wintab other(mouse_only, out);
    OpenWindow second(other);
    // The same move at the same time was dropped above, so the silence belongs to the context that
    // saw the pen, not to the application.
    send_mouse_move(second.window(), QPointF(200, 150), 1900);
    packets = received(other);
    ASSERT_EQ(packets.size(), 1U);
    EXPECT_EQ(packets[0].pkCursor, CURSOR_MOUSE);
    EXPECT_NEAR(packets[0].pkX, 1000, 3);
}

TEST(QtTabletLayer, FailedOpensGiveNoHandleAndNoPackets)
{
    std::ostringstream out;
    QtTabletLayer layer([] { return std::vector<std::string>{}; }, out);
    Wintab wintab(layer, out);
    wintab.hctx = wintab.OpenTabletContexts(reinterpret_cast<HWND>(std::uintptr_t{0xdead}));
    EXPECT_EQ(wintab.hctx, nullptr) << "not a window of this application";
    EXPECT_EQ(wintab.GetPackets(), std::nullopt);

    QWidget widget;
    // A real window and the default context leave the altered packet mask as the only reason to
    // refuse. The layer is called directly, since `OpenTabletContexts` takes no context to alter.
    widget.show();
    LOGCONTEXT lc{};
    layer.WTInfoA(WTI_DEFCONTEXT, 0, &lc);
    lc.lcPktData |= 0x0001; // a packet layout the layer does not write
    EXPECT_EQ(layer.WTOpenA(reinterpret_cast<HWND>(widget.winId()), &lc, 1), nullptr);
    EXPECT_NE(out.str().find("context not opened"), std::string::npos);
}
