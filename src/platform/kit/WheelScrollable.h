#pragma once

#include <QPointF>

namespace orv::platform::kit {

//! A view the mouse wheel can move: scroll views, and editable text taller than its view.
class WheelScrollable {
public:
    virtual ~WheelScrollable() = default;
    //! A wheel turn, as an offset change in points; clamped. False when the view cannot move
    //! that way, so that the dispatcher offers it to an outer view.
    virtual bool scrollByWheel(QPointF delta) = 0;
};

} // namespace orv::platform::kit
