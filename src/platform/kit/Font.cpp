/*
 * Builds fonts that pair a QFont with the requested size and weight. System, named and resized
 * fonts all pass through configured(), which applies the same pixel sizing and rendering settings.
 * The system family is shared static state read when a font is made, so changing it does not alter
 * fonts that already exist.
 */
#include "platform/kit/Font.h"

#include "platform/app/Bundle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace orv::platform::kit {
namespace {

QString& systemFamilyStorage() {
    static QString family;
    return family;
}

QFont::Weight qtWeight(Font::Weight weight) {
    switch (weight) {
    case Font::UltraLight: return QFont::ExtraLight;
    case Font::Thin: return QFont::Thin;
    // Just under 300: a family without a Light face then takes its lighter neighbour, as
    // DejaVu's ExtraLight, instead of the tie going to Book.
    case Font::Light: return static_cast<QFont::Weight>(290);
    case Font::Regular: return QFont::Normal;
    case Font::Medium: return QFont::Medium;
    case Font::Semibold: return QFont::DemiBold;
    case Font::Bold: return QFont::Bold;
    case Font::Heavy: return QFont::ExtraBold;
    case Font::Black: return QFont::Black;
    }
    return QFont::Normal;
}

// Qt needs a pixel size above zero, so 0.4, which rounds to 0, becomes 1; 12.5 becomes 13. The
// Font keeps the unrounded size beside it.
QFont configured(QFont font, double size) {
    // Pixel sizes keep text independent of the DPI; the sizes used are whole points.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoFontMerging | QFont::PreferAntialias));
    font.setKerning(true);
    return font;
}

} // namespace

Font::Font(QFont font, double size, Weight weight) : font_(std::move(font)), size_(size), weight_(weight) {}

Font Font::system(double size, Weight weight) {
    QFont font(systemFamily());
    font.setWeight(qtWeight(weight));
    return Font(configured(font, size), size, weight);
}

Font Font::boldSystem(double size) {
    return system(size, Bold);
}

Font Font::italicSystem(double size) {
    Font font = system(size);
    font.font_.setItalic(true);
    return font;
}

std::optional<Font> Font::named(const QString& family, double size) {
    if (!QFontDatabase::hasFamily(family)) {
        // The resource bundle carries its fonts as "<family>.ttf"; register one on first use.
        const QString path = Bundle::resourcePath(family + QStringLiteral(".ttf"));
        // The family is looked up again because a file can load and still register under a
        // different family name.
        if (QFontDatabase::addApplicationFont(path) < 0 || !QFontDatabase::hasFamily(family)) {
            return std::nullopt;
        }
    }
    return Font(configured(QFont(family), size), size, Regular);
}

void Font::setSystemFamily(const QString& family) {
    systemFamilyStorage() = family;
}

QString Font::systemFamily() {
    const QString& family = systemFamilyStorage();
    // The application font is asked on each call, so a later change to it is picked up while no
    // family is set.
    return family.isEmpty() ? QGuiApplication::font().family() : family;
}

Font Font::withSize(double size) const {
    Font font = *this;
    font.size_ = size;
    // Starts from the existing QFont, so family, weight and italics carry over.
    font.font_ = configured(font_, size);
    return font;
}

double Font::lineHeight() const {
    return QFontMetricsF(font_).lineSpacing();
}

double Font::ascender() const {
    return QFontMetricsF(font_).ascent();
}

double Font::descender() const {
    // Qt gives the descent as a positive distance; here it is negative, below the baseline: 4
    // becomes -4.
    return -QFontMetricsF(font_).descent();
}

bool Font::operator==(const Font& other) const {
    // The size is compared as well because rounding hides differences: 16.6 and 17 both give 17
    // pixels.
    return size_ == other.size_ && weight_ == other.weight_ && font_ == other.font_;
}

} // namespace orv::platform::kit
