#pragma once

#include <memory>

namespace orv::platform::kit {

class View;

//! The base of the kit's gesture recognisers. A view owns the recognisers added to it; a
//! recogniser knows its view only while attached.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    virtual ~GestureRecognizer();

    View* view() const { return view_; }

protected:
    //! Called when the recogniser is attached to a view or detached from it (null).
    virtual void didMoveToView(View* /*view*/) {}

private:
    friend class View;
    View* view_ = nullptr;
};

} // namespace orv::platform::kit
