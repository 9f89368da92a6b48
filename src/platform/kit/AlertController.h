#pragma once

#include "platform/kit/ViewController.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orv::platform::kit {

class Button;
class Label;
class View;

enum AlertActionStyle { AlertActionStyleDefault = 0, AlertActionStyleCancel = 1, AlertActionStyleDestructive = 2 };

//! One button of an alert or an action sheet: a title, a style and a handler that runs after
//! the alert has gone.
class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Handler = std::function<void(AlertAction&)>;

    AlertAction(QString title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<AlertAction> make(QString title, AlertActionStyle style, Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    const QString& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    //! Runs the handler, when there is one.
    void perform();

private:
    QString title_;
    AlertActionStyle style_;
    Handler handler_;
};

enum AlertControllerStyle { AlertControllerStyleActionSheet = 0, AlertControllerStyleAlert = 1 };

//! Where a sheet would point from on a large screen. Recorded only: every window here lays the
//! sheet out as a phone does.
struct PopoverPresentation {
    std::weak_ptr<View> sourceView;
    QRectF sourceRect;
    int permittedArrowDirections = -1;
};

//! An alert (a 270-pt panel in the middle) or an action sheet (57-pt rows at the bottom, the
//! cancel row set apart), presented over the current context with a 0.3-s fade over a black dim
//! at 0.4. It never blocks: present it like any controller and its buttons answer later. A
//! button dismisses the alert and runs its handler in the dismissal's completion; a tap on the
//! dim area of a sheet does the same for its cancel action (or just dismisses). Only the first
//! choice counts. Main thread only.
class AlertController : public ViewController {
public:
    static constexpr double AlertWidth = 270;
    static constexpr double SheetRowHeight = 57;
    static constexpr double AlertButtonHeight = 44;
    static constexpr double DimAlpha = 0.4;

    AlertController(QString title, QString message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> make(QString title, QString message, AlertControllerStyle style);
    void setup() override;

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }

    //! Adds a button; once the view is loaded the panel is rebuilt.
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    //! What a tap on the button of that action index does: dismisses, then runs its handler.
    //! Ignored out of range and after the first choice.
    void triggerAction(int index);
    //! The recorded popover anchor of a sheet; null for an alert.
    PopoverPresentation* popoverPresentationController() {
        return style_ == AlertControllerStyleActionSheet ? &popover_ : nullptr;
    }

    //! The panel, and the button of each action (in the order added).
    View* panelView() const { return panel_.get(); }
    Button* buttonForAction(int index) const;

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void rebuild();
    void layoutAlert(QRectF bounds);
    void layoutSheet(QRectF bounds);
    void dimTapped();
    std::shared_ptr<Button> makeButton(int index, double fontSize);

    QString title_;
    QString message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    PopoverPresentation popover_;
    bool chosen_ = false;

    std::shared_ptr<View> dim_;
    std::shared_ptr<View> panel_;
    std::shared_ptr<View> cancelPanel_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<std::shared_ptr<View>> hairlines_;
};

} // namespace orv::platform::kit
