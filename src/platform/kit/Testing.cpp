/*
 * Paints kit views into images, compares such images pixel by pixel, and runs queued work, layout
 * and time under a test's control. Both render functions lay out first and then share one scene
 * painter. Time moves only as far as advance is told, with frames ticked by hand, so
 * useDeterministicEnvironment should run before rendering to fix the font, screen and animation
 * mode.
 */
#include "platform/kit/Testing.h"

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/Animator.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/Font.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"

#include <QFile>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orv::platform::kit::testing {
namespace {

constexpr double RenderScale = 2;

QImage renderScene(Window& window, const QRectF& sceneRect, const QColor& fill) {
    // Rounding up keeps a fractional edge in the picture: 100.3 points become 200.6 and then 201
    // pixels.
    const QSize pixels(static_cast<int>(std::ceil(sceneRect.width() * RenderScale)),
        static_cast<int>(std::ceil(sceneRect.height() * RenderScale)));
    // An empty size would give a null image that no painter can open, so at least one pixel is
    // made.
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The scale sits in the world transform, so effects render at full resolution.
    painter.scale(RenderScale, RenderScale);
    // The target is in points because the painter is already scaled; using pixel sizes here would
    // enlarge the scene twice.
    window.scene().render(&painter, QRectF(QPointF(0, 0), sceneRect.size()), sceneRect, Qt::IgnoreAspectRatio);
    painter.end();
    return image;
}

QColor backgroundOf(const View& view) {
    const auto color = view.backgroundColor();
    return color ? color->resolved() : QColor(Qt::transparent);
}

} // namespace

QImage render(Window& window) {
    window.layoutIfNeeded();
    return renderScene(window, window.frame(), backgroundOf(window));
}

QImage render(View& view) {
    if (Window* window = view.window()) {
        window->layoutIfNeeded();
        // Two steps are needed: the bounds go to window coordinates first, then the window's own
        // transform takes them into the scene that is painted.
        const QRectF inWindow = view.convertRect(view.bounds(), nullptr);
        return renderScene(*window, window->itemTransform().mapRect(inWindow), backgroundOf(*window));
    }
    // A view with a parent but no window gets a null image, since the temporary window below would
    // have to take it away from that parent.
    if (view.superview()) {
        return {};
    }
    // The view must be owned by a shared pointer; this one also keeps it alive while it moves in
    // and out of the temporary window.
    const auto keep = view.shared_from_this();
    const QRectF frame = view.frame();
    auto window = Window::make(frame.size().expandedTo(QSizeF(1, 1)));
    window->setBackgroundColor(std::nullopt);
    // The view sits at the origin while it is painted, so its position does not shift it out of
    // the picture; the old frame is put back at the end.
    view.setFrame(QRectF(QPointF(0, 0), frame.size()));
    window->addSubview(keep);
    window->layoutIfNeeded();
    QImage image = renderScene(*window, window->frame(), Qt::transparent);
    view.removeFromSuperview();
    view.setFrame(frame);
    return image;
}

bool ImageDifference::matches() const {
    // Integer arithmetic keeps the limit exact: an image of 750 x 1334 has 1000500 pixels, so 1000
    // may differ but 1001 may not.
    return sizesMatch && differingPixels * 1000 <= totalPixels;
}

ImageDifference compareImages(const QImage& actual, const QImage& expected, int channelTolerance) {
    ImageDifference result;
    // A null actual image fails even against a null expected one, so a render that produced
    // nothing cannot pass.
    result.sizesMatch = !actual.isNull() && actual.size() == expected.size();
    if (!result.sizesMatch) {
        return result;
    }
    // One common format with plain alpha makes the channels comparable and lets the scan lines be
    // read as QRgb.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    result.diff = QImage(a.size(), QImage::Format_ARGB32);
    result.totalPixels = qint64(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pe = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        auto* pd = reinterpret_cast<QRgb*>(result.diff.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = pa[x];
            const QRgb q = pe[x];
            const bool differs = std::abs(qRed(p) - qRed(q)) > channelTolerance
                || std::abs(qGreen(p) - qGreen(q)) > channelTolerance
                || std::abs(qBlue(p) - qBlue(q)) > channelTolerance
                || std::abs(qAlpha(p) - qAlpha(q)) > channelTolerance;
            if (differs) {
                ++result.differingPixels;
                pd[x] = qRgba(255, 0, 0, 255);
            } else {
                // The expected pixel fades to a quarter of its strength over white: opaque black
                // gives 255 - 63 = 192, while white or fully transparent gives 255, so red stands
                // out.
                const int grey = 255 - (255 - qGray(q)) * qAlpha(q) / 255 / 4;
                pd[x] = qRgba(grey, grey, grey, 255);
            }
        }
    }
    return result;
}

void flush() {
    // Blocks may dirty layouts and layouts may queue blocks, so the two alternate for four rounds;
    // the last drain runs what the final layout pass queued.
    for (int i = 0; i < 4; ++i) {
        MainQueue::drain();
        for (Window* window : Window::windowsByLevel()) {
            window->layoutIfNeeded();
        }
    }
    MainQueue::drain();
}

void advance(ManualClock& clock, qint64 ms) {
    const qint64 start = clock.nowMs();
    const qint64 target = start + std::max<qint64>(0, ms);
    for (int step = 1;; ++step) {
        // Each step is counted from the start, so rounding does not add up: frames fall at 17, 33
        // and 50 ms. The last is cut to the target, and an advance of 0 still ticks one frame.
        const qint64 next = std::min(target, start + static_cast<qint64>(std::llround(step * 1000.0 / 60.0)));
        clock.advance(next - clock.nowMs());
        DisplayLink::shared().tick();
        MainQueue::drain();
        if (next >= target) {
            break;
        }
    }
    flush();
}

// The former mode is remembered, so nested instances each restore what they found.
RealMotion::RealMotion() : wasInstant_(Animator::isInstant()) {
    Animator::setInstant(false);
}

RealMotion::~RealMotion() {
    Animator::setInstant(wasInstant_);
}

bool useDeterministicEnvironment() {
    const QString dir = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    const QString faces[] = {
        QStringLiteral("DejaVuSans.ttf"),
        QStringLiteral("DejaVuSans-Bold.ttf"),
        QStringLiteral("DejaVuSans-Oblique.ttf"),
        QStringLiteral("DejaVuSans-BoldOblique.ttf"),
        QStringLiteral("DejaVuSans-ExtraLight.ttf"),
    };
    bool book = false;
    for (const QString& face : faces) {
        const int id = QFontDatabase::addApplicationFont(dir + face);
        if (face == faces[0]) {
            // Only the first face decides the result; the others may fail to load unnoticed.
            book = id >= 0;
        }
    }
    Font::setSystemFamily(QStringLiteral("DejaVu Sans"));
    Screen& screen = Screen::main();
    screen.reset();
    screen.setBounds(QRectF(0, 0, 375, 667));
    screen.setScale(2);
    screen.setUserInterfaceStyle(UserInterfaceStyleLight);
    Animator::setInstant(true);
    DisplayLink::shared().setManual(true);
    return book;
}

} // namespace orv::platform::kit::testing
