#pragma once

#include "platform/kit/View.h"

#include <QString>

namespace orv::platform::kit {

enum TableViewCellSelectionStyle { TableViewCellSelectionStyleNone = 0, TableViewCellSelectionStyleDefault = 3 };

//! A row of a table: a content view that fills it, a reuse identifier, and the selection.
//! The table sets its frame and never its hidden flag.
class TableViewCell : public View {
public:
    explicit TableViewCell(QString reuseIdentifier = {});
    void setup() override;

    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    //! Where the cell's content goes; it fills the cell and follows its size.
    View* contentView() const { return contentView_.get(); }

    //! Called by dequeueReusableCell before the cell is handed out again.
    virtual void prepareForReuse() {}

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    bool isSelected() const { return selected_; }
    //! Selected cells of a style other than None draw a grey background.
    virtual void setSelected(bool selected, bool animated);

    void draw(QPainter& painter, const QRectF& rect) const override;

private:
    QString reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyleDefault;
    bool selected_ = false;
};

} // namespace orv::platform::kit
