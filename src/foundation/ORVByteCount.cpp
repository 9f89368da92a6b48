/*
 * Turns a byte count into short text by dividing by 1,000 until the rounded value drops below
 * 1,000 or the units run out.
 */
#include "foundation/ORVByteCount.h"

#include <QLocale>

#include <array>
#include <cmath>

QString ORVByteCountString(qint64 bytes) {
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    const QLocale locale;
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000) {
        return QStringLiteral("%1 %2").arg(locale.toString(bytes), magnitude == 1 ? QStringLiteral("byte")
                                                                                 : QStringLiteral("bytes"));
    }
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // For example, 1,250,000 bytes start as 1250 KB, move on to 1.25 and round at one decimal to
    // 1.3 MB.
    for (;;) {
        const double scale = std::pow(10.0, units[unit].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1,000 KB: say 1 MB instead.
        if (std::fabs(rounded) >= 1000.0 && unit + 1 < units.size()) {
            // Divides the unrounded value, so that one unit's rounding does not carry into the
            // next: 1,949,500 bytes give 1.9 MB, while 1,950 KB would give 2 MB.
            value /= 1000.0;
            ++unit;
            continue;
        }
        QString number = locale.toString(rounded, 'f', units[unit].decimals);
        // Whole kilobytes skip this, or 10 KB would lose its zero.
        if (units[unit].decimals > 0) {
            const QString point = locale.decimalPoint();
            while (number.endsWith(QLatin1Char('0'))) {
                number.chop(1);
            }
            if (number.endsWith(point)) {
                number.chop(point.size());
            }
        }
        return QStringLiteral("%1 %2").arg(number, QLatin1String(units[unit].name));
    }
}
