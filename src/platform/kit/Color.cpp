/*
 * Pairs a light and a dark colour and puts off the choice between them until resolved() is called.
 * Changes such as a new alpha or a blend are applied to both variants, so the result still follows
 * the style. Named colours live in one process-wide table, which registerNamed() fills and named()
 * reads.
 */
#include "platform/kit/Color.h"

#include "platform/kit/Screen.h"

#include <QHash>

#include <algorithm>

namespace orv::platform::kit {
namespace {

QHash<QString, Color>& namedColors() {
    // Built on first use, so registering works even from another file's static initialisers.
    static QHash<QString, Color> colors;
    return colors;
}

// Mixes red, green, blue and alpha separately, after conversion to RGB. Halfway from clear (all
// zero) to white, each of the four is 0.5. It does not clamp t, so t should lie within 0 to 1.
QColor lerp(const QColor& a, const QColor& b, double t) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    auto mix = [t](double p, double q) { return p + (q - p) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(x.redF(), y.redF())), static_cast<float>(mix(x.greenF(), y.greenF())),
        static_cast<float>(mix(x.blueF(), y.blueF())), static_cast<float>(mix(x.alphaF(), y.alphaF())));
}

} // namespace

// Equal variants make isDynamic() false.
Color::Color(QColor color) : light_(color), dark_(color) {}

Color Color::dynamic(QColor light, QColor dark) {
    Color color;
    color.light_ = light;
    color.dark_ = dark;
    return color;
}

std::optional<Color> Color::named(const QString& name) {
    // Searching by iterator tells a missing name apart from a stored clear colour.
    auto it = namedColors().constFind(name);
    if (it == namedColors().constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void Color::registerNamed(const QString& name, const Color& color) {
    namedColors().insert(name, color);
}

Color Color::systemBackground() {
    return dynamic(QColor(255, 255, 255), QColor(0, 0, 0));
}
Color Color::label() {
    return dynamic(QColor(0, 0, 0), QColor(255, 255, 255));
}
Color Color::secondaryLabel() {
    return dynamic(QColor(60, 60, 67, 153), QColor(235, 235, 245, 153));
}
Color Color::systemBlue() {
    return dynamic(QColor(0, 122, 255), QColor(10, 132, 255));
}
Color Color::lightGray() {
    return Color(QColor(170, 170, 170));
}
Color Color::white() {
    return Color(QColor(255, 255, 255));
}
Color Color::black() {
    return Color(QColor(0, 0, 0));
}
Color Color::clear() {
    return Color();
}

QColor Color::resolved(UserInterfaceStyle style) const {
    // The screen is asked on every call, so the same Color can resolve differently after a style
    // change.
    if (style == UserInterfaceStyleUnspecified) {
        style = Screen::main().userInterfaceStyle();
    }
    return style == UserInterfaceStyleDark ? dark_ : light_;
}

Color Color::withAlpha(double alpha) const {
    return mapped([alpha](QColor c) {
        // Replaces the alpha instead of multiplying it: secondaryLabel() has 153 of 255, and
        // withAlpha(0.2) makes it 51.
        c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
        return c;
    });
}

Color Color::mapped(const std::function<QColor(QColor)>& function) const {
    return dynamic(function(light_), function(dark_));
}

Color Color::interpolated(const Color& a, const Color& b, double t) {
    return dynamic(lerp(a.light_, b.light_, t), lerp(a.dark_, b.dark_, t));
}

bool Color::operator==(const Color& other) const {
    return light_ == other.light_ && dark_ == other.dark_;
}

} // namespace orv::platform::kit
