#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Font.h"

#include <QCache>
#include <QHash>
#include <QSizeF>
#include <QString>

#include <memory>

class ORVMVMessage;

namespace orv::platform::kit {
class TextView;
}

//! Measured text sizes: per width, the size of each displayed text. Evictable: a width's table
//! may go at any time, and the messaging view empties it all on memory warnings.
using ORVTextSizeCache = QCache<double, QHash<QString, QSizeF>>;

//! Makes the message list's text views and measures message texts with the same settings, so
//! a row measured without a cell is as tall as the text the cell shows. Measurements are cached
//! by width, then by displayed text. One per messaging view; main thread only.
class ORVTextViewVendingMachine {
public:
    //! With a new cache.
    ORVTextViewVendingMachine();
    //! With a given cache (shared with whoever else holds it); null makes a new one.
    explicit ORVTextViewVendingMachine(std::shared_ptr<ORVTextSizeCache> cache);

    const std::shared_ptr<ORVTextSizeCache>& cache() const { return cache_; }
    void setCache(std::shared_ptr<ORVTextSizeCache> cache);

    //! A new read-only text view to the factory's recipe, owned by the caller.
    std::shared_ptr<orv::platform::kit::TextView> newTextView() const;
    //! The recipe: clear, no insets or padding, not editable or scrollable, links and phone
    //! numbers detected, and a tap that counts only on a link (others reach the row).
    static std::shared_ptr<orv::platform::kit::TextView> newTextViewInternal();
    //! The factory's own view for measuring: the recipe without detectors. Made on first use.
    orv::platform::kit::TextView& textMeasurementView();

    //! What a message shows as text: "Could not send location" for a location, the text of the
    //! six known types, else the non-empty fallback or "Unsupported message type". Null when the
    //! message or its text is null.
    static QString textForMessage(const ORVMVMessage* message);

    //! Fills a text view with the message's displayed text as plain text: the own-message text
    //! colour or the dark grey, the message font, line spacing 1.05, links in the own-message
    //! text colour or the accent colour, underlined. A null displayed text leaves it untouched.
    static void setTextForMessage(const ORVMVMessage* message, orv::platform::kit::TextView& textView,
        const orv::platform::kit::Color& accentColor, const orv::platform::kit::Color& userMessageTextColor);

    //! The displayed text's size at a width, from the cache or measured with the given view as
    //! its caller filled it (or the factory's own when null). A null text is (0, 0) and is not
    //! cached; a cached (0, 0) is measured again.
    QSizeF sizeForMessage(const ORVMVMessage* message, double width,
        orv::platform::kit::TextView* textView = nullptr);

    //! The message font: the text-view font the host set in the appearance before the first use,
    //! else the system font of 16. Fixed on first use for the process.
    static orv::platform::kit::Font messageFont();

private:
    std::shared_ptr<ORVTextSizeCache> cache_;
    std::shared_ptr<orv::platform::kit::TextView> textMeasurementView_;
};
