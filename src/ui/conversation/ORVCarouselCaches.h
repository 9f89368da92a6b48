#pragma once

#include <QHash>
#include <QSizeF>
#include <QString>

//! Card sizes and the card left at the left edge, by message identifier; owned by the
//! messaging view and shared with every carousel cell. Entries are never removed.
using ORVCarouselSizeCache = QHash<QString, QSizeF>;
using ORVCarouselScrollCache = QHash<QString, int>;
