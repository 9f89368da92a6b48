/*
 * Builds one carousel card and turns taps on it into delegate calls. setup creates the view tree,
 * and setContent then lays it out from top to bottom, each step starting at the bottom edge of the
 * one before: image, title, description, actions, then the outer sizes and the image mask.
 * Pictures come separately: loadImage needs a view model and works on the one held when it is
 * called. Button taps and the default action both end in actionSelected. Tap handlers and the
 * download callback hold the card weakly, so they don't keep it alive.
 */
#include "ui/conversation/ORVMessageItemView.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/TextView.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVRoundedRectView.h"

#include <limits>

using namespace orv::platform::kit;

namespace {

// A tap recogniser calling a member of the card while it lives.
template <typename Member>
std::shared_ptr<TapGestureRecognizer> tapCalling(const std::weak_ptr<View>& weakSelf, Member member) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    // The recogniser belongs to a view inside the card, so a strong reference here would form a
    // cycle. Once the card is gone, lock gives null and the tap is ignored.
    tap->setHandler([weakSelf, member](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVMessageItemView>(weakSelf.lock())) {
            ((*self).*member)();
        }
    });
    return tap;
}

// With scrolling off, the view must be given the full height of its text, which setUpTextView
// measures. With no line padding, the inset is the only side margin.
std::shared_ptr<TextView> newCardTextView(EdgeInsets inset) {
    auto view = make<TextView>();
    view->setScrollEnabled(false);
    view->setSelectable(false);
    view->setEditable(false);
    view->setBackgroundColor(Color::clear());
    view->setLineFragmentPadding(0);
    view->setTextContainerInset(inset);
    return view;
}

} // namespace

void ORVMessageItemView::setup() {
    View::setup();
    // weak_from_this yields an empty pointer until a shared_ptr owns the card, so setup must not
    // be called from a constructor.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    borderView_ = make<ORVRoundedRectView>();
    containerView_ = make<ORVRoundedRectView>();
    imageView_ = make<ImageView>();
    imageView_->setContentMode(ViewContentModeScaleAspectFill);
    imageView_->setClipsToBounds(true);
    imageView_->setBackgroundColor(Color::clear());
    imageView_->setUserInteractionEnabled(true);
    imageView_->addGestureRecognizer(tapCalling(weakSelf, &ORVMessageItemView::handleImageTap));
    dimOverlay_ = make<View>();
    dimOverlay_->setBackgroundColor(Color::black().withAlpha(0.04));
    dimOverlay_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    activityIndicator_ = make<ActivityIndicatorView>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    failureLabel_ = make<Label>();
    failureLabel_->setFrame(QRectF(0, 0, 300, 400));
    failureLabel_->setTextAlignment(TextAlignmentCenter);
    failureLabel_->setNumberOfLines(2);
    failureLabel_->setFont(Font::system(14));
    const QString retry = ORVLocalization::localizedStringForKey(QStringLiteral("Tap to reload image"));
    if (const auto icon = Font::named(QStringLiteral("ios7-icon"), 35)) {
        AttributedString text(QStringLiteral("%1\n%2").arg(QString(QChar(0xF145)), retry));
        TextAttributes iconAttributes;
        iconAttributes.font = *icon;
        // Only the first character, the icon glyph, takes the icon font; the retry text follows on
        // the second line.
        text.addAttributes(TextRange{0, 1}, iconAttributes);
        failureLabel_->setAttributedText(text);
    } else {
        failureLabel_->setText(retry);
    }
    failureLabel_->sizeToFit();
    failureLabel_->setHidden(true);
    imageView_->addSubview(dimOverlay_);
    imageView_->addSubview(activityIndicator_);
    imageView_->addSubview(failureLabel_);

    titleLabelView_ = newCardTextView(EdgeInsets{15, 10, 0, 10});
    descriptionLabelView_ = newCardTextView(EdgeInsets{0, 10, 0, 10});
    titleLabelView_->addGestureRecognizer(tapCalling(weakSelf, &ORVMessageItemView::handleTextTap));
    descriptionLabelView_->addGestureRecognizer(tapCalling(weakSelf, &ORVMessageItemView::handleTextTap));
    actionsContainer_ = make<View>();

    // The outline goes in first so that the face lies over it and leaves only a thin rim in view.
    addSubview(borderView_);
    addSubview(containerView_);
    containerView_->addSubview(imageView_);
    containerView_->addSubview(titleLabelView_);
    containerView_->addSubview(descriptionLabelView_);
    containerView_->addSubview(actionsContainer_);
}

// Strips spaces and tabs only, from both ends, and stops at the first other character: "\t Hi \n"
// becomes "Hi \n", as the final line break shields the space before it. Null stays null, and an
// all-blank text becomes empty.
QString ORVMessageItemView::trimmedStringForString(const QString& string) {
    if (string.isNull()) {
        return string;
    }
    qsizetype start = 0;
    qsizetype end = string.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isBlank(string[start])) {
        ++start;
    }
    while (end > start && isBlank(string[end - 1])) {
        --end;
    }
    return string.mid(start, end - start);
}

// Inner width of the card, without the outline. A preferred width of 260 with a border area of 2
// gives 258; a preferred width of 0 gives -2 and falls through to the image's width, or to the
// widest message when there is no image. Needs a view model.
double ORVMessageItemView::contentWidth() const {
    const ORVMessageItemViewModel& model = *viewModel_;
    const double preferred = model.preferredContentWidth - model.borderArea;
    if (preferred > 0) {
        return preferred;
    }
    return model.mediaUrl.isNull() ? model.messageMaxWidth : model.imageViewSize.width();
}

// A null view model is ignored and the card keeps what it shows. The order of the steps matters,
// since each reads frames set by earlier ones. The picture itself is left alone until loadImage
// runs.
void ORVMessageItemView::setContent(std::shared_ptr<const ORVMessageItemViewModel> viewModel) {
    if (!viewModel) {
        return;
    }
    viewModel_ = std::move(viewModel);
    const ORVMessageItemViewModel& model = *viewModel_;
    setUpImageView();
    setUpTextView(*titleLabelView_, trimmedStringForString(model.text), model.titleTextColor,
        Font::boldSystem(model.titleFontSize), imageView_->frame().bottom());
    setUpTextView(*descriptionLabelView_, trimmedStringForString(model.itemDescription), model.descriptionTextColor,
        Font::system(model.descriptionFontSize), titleLabelView_->frame().bottom());
    setUpActions();
    setUpContainerView();
    maskImageView();
}

void ORVMessageItemView::setUpImageView() {
    failureLabel_->setHidden(true);
    if (viewModel_->mediaUrl.isNull()) {
        // An empty frame has its bottom at 0, so the title moves up to the top of the card.
        imageView_->setFrame(QRectF());
        imageView_->setHidden(true);
        activityIndicator_->setHidden(true);
        return;
    }
    imageView_->setFrame(QRectF(QPointF(0, 0), viewModel_->imageViewSize));
    dimOverlay_->setFrame(imageView_->bounds());
    activityIndicator_->setCenter(imageView_->bounds().center());
    failureLabel_->setCenter(imageView_->bounds().center());
    imageView_->setHidden(false);
    activityIndicator_->setHidden(false);
}

void ORVMessageItemView::setUpTextView(TextView& view, const QString& text, const Color& color, const Font& font, double top) {
    if (text.isEmpty()) {
        // An empty text takes no height, so the next view starts at the same top. The title's
        // upper margin is part of its own inset and goes with it.
        view.setFrame(QRectF(0, top, 0, 0));
        return;
    }
    TextAttributes links;
    links.foregroundColor = viewModel_->accentColor;
    links.underline = true;
    view.setLinkTextAttributes(links);
    TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = color;
    ParagraphStyle paragraph;
    paragraph.lineSpacing = viewModel_->textLineSpacing;
    attributes.paragraphStyle = paragraph;
    view.setAttributedText(AttributedString(text, attributes));
    // The height is unbounded, so the text wraps at the content width and grows as tall as it
    // needs.
    const QSizeF size = view.sizeThatFits(QSizeF(contentWidth(), std::numeric_limits<double>::max()));
    view.setFrame(QRectF(0, top, size.width(), size.height()));
}

std::shared_ptr<ORVActionButton> ORVMessageItemView::newButton() {
    auto button = make<ORVActionButton>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    button->titleLabel()->setFont(viewModel_->actionButtonFont);
    button->setTitleEdgeInsets(EdgeInsets{-2, 14, 0, 14});
    // Connected once; a disabled button takes no touches, so a reused one never fires twice.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    // The action is read from the button at the moment of the tap, so a reused button reports the
    // action it holds now.
    button->setAction(ControlEventTouchUpInside, [weakSelf](Control& control) {
        auto self = std::static_pointer_cast<ORVMessageItemView>(weakSelf.lock());
        auto& tapped = static_cast<ORVActionButton&>(control);
        if (self && tapped.isEnabled()) {
            self->actionSelected(tapped.action());
        }
    });
    return button;
}

// Keeps the container's subviews as pairs, hairline then button, with pair i at indexes 2i and 2i
// + 1. Existing pairs are refilled, missing ones are appended and surplus ones removed. With the
// default sizes, two actions put hairlines at 15 and 61 and buttons at 16 and 62, for a height of
// 107.
void ORVMessageItemView::setUpActions() {
    const ORVMessageItemViewModel& model = *viewModel_;
    const qsizetype count = model.actions.size();
    const double below = descriptionLabelView_->frame().bottom();
    if (count == 0) {
        // Without actions the hidden container still has a height, which leaves a margin under the
        // text. Pairs from earlier content stay in it for reuse.
        actionsContainer_->setFrame(QRectF(0, below, 0, model.actionButtonSeparatorPadding));
        actionsContainer_->setHidden(true);
        return;
    }
    const double width = contentWidth();
    const double padding = model.actionButtonSeparatorPadding;
    double y = model.actionsContainerTopPadding;
    for (qsizetype i = 0; i < count; ++i) {
        const auto& subviews = actionsContainer_->subviews();
        const size_t j = size_t(2 * i);
        std::shared_ptr<View> hairline;
        std::shared_ptr<ORVActionButton> button;
        if (j + 1 < subviews.size()) {
            hairline = subviews[j];
            button = std::dynamic_pointer_cast<ORVActionButton>(subviews[j + 1]);
        } else {
            hairline = make<View>();
            hairline->setBackgroundColor(model.actionsSeparatorColor);
            actionsContainer_->addSubview(hairline);
        }
        hairline->setFrame(QRectF(padding, y, width - 2 * padding, model.actionButtonSeparatorHeight));
        y += model.actionButtonSeparatorHeight;
        if (!button) {
            button = newButton();
            actionsContainer_->addSubview(button);
        }
        const ORVMessageActionPtr& action = model.actions[i];
        button->setAction(action);
        button->setFrame(QRectF(0, y, width, model.actionsButtonHeight));
        button->setBackgroundColor(model.actionButtonBackgroundColor);
        button->setTitleColor(model.actionButtonHighlightedColor, ControlStateHighlighted);
        // A null action is treated like a disabled one: it keeps its row but shows the disabled
        // text and takes no taps.
        if (action && action->isEnabled()) {
            button->setTitle(action->text());
            button->setTitleColor(model.actionButtonEnabledColor);
            button->setEnabled(true);
        } else {
            button->setTitle(model.actionButtonDisabledText);
            button->setTitleColor(model.actionButtonDisabledColor);
            button->setEnabled(false);
        }
        y += model.actionsButtonHeight;
        button->setProcessing(action && action->isProcessing());
    }
    // Copied, because removing a view changes the container's own list. Going from three actions
    // to one removes indexes 5 down to 2.
    const auto subviews = actionsContainer_->subviews();
    for (size_t k = subviews.size(); k > size_t(2 * count); --k) {
        subviews[k - 1]->removeFromSuperview();
    }
    actionsContainer_->setFrame(QRectF(0, below, width, y));
    actionsContainer_->setHidden(false);
}

void ORVMessageItemView::setUpContainerView() {
    const ORVMessageItemViewModel& model = *viewModel_;
    containerView_->setBackgroundColor(model.backgroundColor);
    borderView_->setBackgroundColor(model.actionsSeparatorColor);
    containerView_->setFlatCorners(model.flatCorners);
    borderView_->setFlatCorners(model.flatCorners);
    const double border = model.borderArea;
    double bottom = actionsContainer_->frame().bottom();
    // A preferred height only ever stretches the card. With 300 preferred and a border area of 2,
    // the face becomes 298 high; if its content ends at 250, the actions move down by 48. Content
    // taller than that keeps its natural height.
    const double stretched = model.preferredContentHeight - border;
    if (stretched > 0 && stretched > bottom) {
        // Spare height goes above the actions, so buttons of unequal cards line up.
        actionsContainer_->setFrame(actionsContainer_->frame().translated(0, stretched - bottom));
        bottom = stretched;
    }
    const double width = contentWidth();
    // Half the border area lies on each side: a face of 258 by 298 sits at (1, 1) inside an
    // outline of 260 by 300.
    containerView_->setFrame(QRectF(border / 2, border / 2, width, bottom));
    borderView_->setFrame(QRectF(0, 0, width + border, bottom + border));
    // This puts the card back at the origin, so its owner has to position it after setContent.
    setFrame(borderView_->frame());
}

// The mask has the size of the whole face, not of the image. Both start at the same corner, so the
// image is cut only where it meets the rounded corners of the face. It must run after
// setUpContainerView, whose bounds and corners it copies.
void ORVMessageItemView::maskImageView() {
    auto shape = make<ORVRoundedRectView>();
    shape->setFrame(containerView_->bounds());
    shape->setFlatCorners(containerView_->flatCorners());
    shape->setBackgroundColor(Color::black());
    shape->layoutIfNeeded();
    imageView_->setMaskView(shape);
}

void ORVMessageItemView::loadImage() {
    if (!viewModel_) {
        return;
    }
    // Held weakly so that a pending download does not prolong the life of a replaced view model.
    const std::weak_ptr<const ORVMessageItemViewModel> remembered = viewModel_;
    failureLabel_->setHidden(true);
    dimOverlay_->setHidden(true);
    activityIndicator_->stopAnimating();
    const auto loader = OrvMessagingSdk::avatarImageLoader();
    const QString url = viewModel_->mediaUrl;
    const QImage cached = loader ? loader->cachedImageForUrl(url) : QImage();
    // When nothing is cached this clears the previous picture, and handleImageTap then takes a tap
    // as a request to load.
    imageView_->setImage(Image(cached));
    if (!cached.isNull() || url.isNull()) {
        return;
    }
    // Switched on before the request, so that even an answer given during the call finds the
    // spinner running and can stop it.
    activityIndicator_->startAnimating();
    dimOverlay_->setHidden(false);
    if (!loader) {
        activityIndicator_->stopAnimating();
        failureLabel_->setHidden(false);
        return;
    }
    const std::weak_ptr<View> weakSelf = weak_from_this();
    loader->loadImageForUrl(url, [weakSelf, remembered](const QImage& image) {
        auto self = std::static_pointer_cast<ORVMessageItemView>(weakSelf.lock());
        const auto model = remembered.lock();
        // An answer for a view model the card no longer shows is dropped.
        if (!self || !model || self->viewModel_ != model) {
            return;
        }
        self->activityIndicator_->stopAnimating();
        if (image.isNull()) {
            // The dimming stays on after a failure, behind the retry text.
            self->failureLabel_->setHidden(false);
        } else {
            self->imageView_->setImage(Image(image));
            self->dimOverlay_->setHidden(true);
        }
    });
}

// Without a picture a tap only loads, or retries after a failure. With one, the default action
// comes first and the delegate gets the image only when the card has none.
void ORVMessageItemView::handleImageTap() {
    if (imageView_->image().isNull()) {
        loadImage();
        return;
    }
    if (!handleDefaultAction()) {
        if (auto delegate = delegate_.lock()) {
            delegate->messageItemViewDidTapImage(*this, imageView_->image().qimage());
        }
    }
}

void ORVMessageItemView::handleTextTap() {
    handleDefaultAction();
}

bool ORVMessageItemView::handleDefaultAction() {
    if (!viewModel_) {
        return false;
    }
    for (const auto& action : viewModel_->actions) {
        if (action && action->isDefault()) {
            // A default action that is disabled or processing still counts as found, so true is
            // returned and an image tap doesn't fall through to the delegate. Later default
            // actions are not tried.
            if (action->isEnabled() && !action->isProcessing()) {
                actionSelected(action);
            }
            return true;
        }
    }
    return false;
}

// If the delegate no longer exists, the selection is dropped.
void ORVMessageItemView::actionSelected(const ORVMessageActionPtr& action) {
    if (auto delegate = delegate_.lock()) {
        delegate->messageItemViewDidSelectAction(*this, action);
    }
}
