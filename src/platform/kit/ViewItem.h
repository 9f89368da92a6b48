#pragma once

#include <QGraphicsObject>

namespace orv::platform::kit {

class View;

//! The graphics item drawing one view: its background, then View::draw, then its border, all
//! from presentation values. Private to the kit; only View sets item parents, so no item ever
//! deletes another.
class ViewItem final : public QGraphicsObject {
public:
    explicit ViewItem(View& view);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    View& view() const { return view_; }
    //! Called before the presentation bounds change.
    void willChangeGeometry() { prepareGeometryChange(); }
    //! Follows the view's mask: a clip to its outline when it has one, else an alpha effect.
    void updateMask();

    //! Paints one view's background, content and border in its bounds coordinates.
    static void paintView(QPainter& painter, const View& view);

private:
    View& view_;
};

} // namespace orv::platform::kit
