#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Responder.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QGraphicsObject;
class QPainter;

namespace orv::platform::kit {

class Event;
class GestureRecognizer;
class ViewController;
class ViewItem;
class Window;
struct AnimationRecord;
struct AnimationValue;

enum ViewAutoresizing : unsigned {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1 << 0,
    ViewAutoresizingFlexibleWidth = 1 << 1,
    ViewAutoresizingFlexibleRightMargin = 1 << 2,
    ViewAutoresizingFlexibleTopMargin = 1 << 3,
    ViewAutoresizingFlexibleHeight = 1 << 4,
    ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

//! A rectangle in the view tree, drawn by a private graphics item. Not a QWidget: the kit lays
//! views out, hit-tests them and dispatches events itself.
//!
//! Geometry: the frame is in the superview's bounds coordinates; the bounds origin is the
//! offset of the view's own coordinate system (a scroll offset). The item's transform is
//! translate(-(bounds.x + anchor.x * w), -(bounds.y + anchor.y * h)) * transform * translate(center),
//! so a view scales and rotates about its anchor point. Under a non-identity transform setFrame
//! sets the size and centre as if the transform were the identity, and frame() answers the
//! bounding box of the transformed bounds.
//!
//! Every setter with a value equal to the current one is a complete no-op. A superview owns its
//! subviews; superview() is a plain back-pointer, cleared on removal. Main thread only.
//!
//! Model and presentation: setters change the model at once. Inside an animation block
//! (Animator) the item draws presentation values moving from the old state to the model; layout
//! and hit-testing read the model.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    //! Called once by kit::make right after construction; subclasses build here, base first.
    virtual void setup() {}

    // Geometry
    QRectF frame() const;
    void setFrame(const QRectF& frame);
    QRectF bounds() const { return bounds_; }
    void setBounds(const QRectF& bounds);
    QPointF center() const { return center_; }
    void setCenter(QPointF center);
    QPointF anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(QPointF anchorPoint);
    QTransform transform() const { return transform_; }
    void setTransform(const QTransform& transform);

    // Look
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    //! One radius for every corner.
    double cornerRadius() const { return cornerRadii_.topLeft; }
    void setCornerRadius(double radius);
    CornerRadii cornerRadii() const { return cornerRadii_; }
    void setCornerRadii(CornerRadii radii);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    //! The tint: the view's own, else its superview's, else the system blue.
    Color tintColor() const;
    //! The tint set on this view itself, if any.
    std::optional<Color> ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    //! Called when the tint this view resolves may have changed (own or inherited).
    virtual void tintColorDidChange() {}
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
    //! A name for finding the view in tests and logs.
    QString identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Tree
    //! Adds the view on top of the others (moving it if it is already a subview here or elsewhere).
    void addSubview(std::shared_ptr<View> view);
    //! Inserts at an index, clamped to [0, count].
    void insertSubview(std::shared_ptr<View> view, int index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    Window* window() const { return window_; }
    bool isDescendantOf(const View* view) const;
    //! The first view in this subtree (this included, depth first) with that identifier.
    View* viewWithIdentifier(const QString& identifier);

    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // Layout
    //! Marks the view for layout in the next pass (which runs before the next frame, or on a
    //! coalesced turn of the main queue).
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    //! Runs the layout pass over this subtree now while any view in it is marked: parents
    //! first, up to 10 rounds.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    //! The size the view would like within a size; by default its current bounds size.
    virtual QSizeF sizeThatFits(QSizeF size) const;
    void sizeToFit();

    // Drawing
    //! Draws the content in bounds coordinates, between the background and the border.
    virtual void draw(QPainter& /*painter*/, const QRectF& /*rect*/) const {}
    //! Asks the item to repaint (views whose draw() output changed call it).
    void setNeedsDisplay();
    //! The graphics item that draws the view (kit internals and tests).
    QGraphicsObject* graphicsItem() const;

    // Hit-testing and coordinates
    //! The deepest view at a point in bounds coordinates that takes touches, or null. Skips a
    //! view that is hidden, has user interaction off, has alpha below 0.01, is running an
    //! animation without allowUserInteraction, or refuses pointInside; subviews are tried front
    //! to back, then the view itself. Model geometry throughout.
    virtual View* hitTest(QPointF point, const Event* event);
    virtual bool pointInside(QPointF point, const Event* event) const;
    //! Converts between this view's bounds coordinates and another view's (null: the window's).
    QPointF convertPoint(QPointF point, const View* to) const;
    QPointF convertPointFrom(QPointF point, const View* from) const;
    QRectF convertRect(const QRectF& rect, const View* to) const;
    QRectF convertRectFrom(const QRectF& rect, const View* from) const;
    //! The overlap of the bounds with the safe rectangle of the controller view above it.
    EdgeInsets safeAreaInsets() const;

    //! The controller whose root view this is, or null.
    ViewController* viewController() const { return viewController_; }
    Responder* nextResponder() const override;
    Window* responderWindow() const override { return window_; }

    // Gestures: the view owns its recognisers; each knows its view through a plain pointer,
    // cleared when it is removed or the view goes.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // Animation
    //! Ends every animation of the view; their groups report finished = false.
    void removeAllAnimations();
    bool hasAnimations() const;
    //! The presentation's geometry: what is drawn now (equal to the model at rest).
    QRectF presentationFrame() const;
    QRectF presentationBounds() const;
    QPointF presentationCenter() const;
    QTransform presentationTransform() const;
    double presentationAlpha() const;
    std::optional<Color> presentationBackgroundColor() const;

    //! The transform of the item from presentation values (kit internals).
    QTransform itemTransform() const;

protected:
    //! Called after hidden changes (the window uses it for appearance).
    virtual void hiddenDidChange() {}

private:
    friend class ViewController;
    friend class Window;
    friend class ViewItem;
    friend class Animator;
    friend struct AnimationRecord;

    enum Property { PropertyBounds, PropertyCenter, PropertyTransform, PropertyAlpha, PropertyBackgroundColor, PropertyCount };

    template <typename T>
    void changeAnimatable(Property property, T& member, const T& value, T AnimationValue::*field, const T& presentation);
    void insertAt(std::shared_ptr<View> view, int index);
    void detachFromSuperview(bool notify);
    void restack();
    void setWindowRecursively(Window* window);
    void boundsSizeDidChange(QSizeF oldSize);
    void autoresizeSubviews(QSizeF oldSize, QSizeF newSize);
    void applyItemGeometry();
    void updateItemLook();
    void propagateTintChange();
    int layoutRound();
    bool subtreeNeedsLayout() const;
    void runLayoutSubviews();

    std::unique_ptr<ViewItem> item_;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    ViewController* viewController_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;

    QRectF bounds_;
    QPointF center_;
    QPointF anchorPoint_{0.5, 0.5};
    QTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    CornerRadii cornerRadii_;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_;
    bool clipsToBounds_ = false;
    std::optional<Color> tintColor_;
    bool userInteractionEnabled_ = true;
    bool opaque_ = false;
    unsigned autoresizingMask_ = ViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    QString identifier_;
    int tag_ = 0;
    bool needsLayout_ = true;

    // The running animation of each animatable property (null when at rest).
    std::shared_ptr<AnimationRecord> animations_[PropertyCount];
};

} // namespace orv::platform::kit
