/*
 * Builds a plain Qt window that hosts a kit screen above a notes field and a button, and drives
 * the messaging library from it. The constructor only lays out widgets; it does not touch the
 * library, which startLibrary sets up separately. That call runs as a chain: settings,
 * initialisation, then login, with each answer moved to the main thread before the next step or
 * the final report. The button's click goes through presentMessages to the library's conversation
 * list. Both library entry points are static, so they share no state with the window object.
 */
#include "DemoHostWindow.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "platform/app/Bundle.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/ViewController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace orv::platform::kit;

namespace {

//! The host's own screen under the library's: a title and a line of text.
class HostHomeController : public ViewController {
public:
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        view()->setBackgroundColor(QColor(0xf2, 0xf4, 0xf7));
        auto title = make<Label>();
        title->setText(QStringLiteral("Corner Bistro"));
        title->setFont(Font::boldSystem(28));
        title->setTextAlignment(TextAlignmentCenter);
        // The width is read once, here; the flexible-width mask below lets the label follow later
        // changes of the view's width.
        title->setFrame(QRectF(0, 220, view()->bounds().width(), 40));
        title->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
        view()->addSubview(title);
        auto line = make<Label>();
        line->setText(QStringLiteral("The host app's own screen. Questions? Tap Messages."));
        line->setFont(Font::system(15));
        line->setTextColor(Color::secondaryLabel());
        line->setTextAlignment(TextAlignmentCenter);
        // Zero lines means no limit, so the sentence can wrap instead of being cut to one line.
        line->setNumberOfLines(0);
        // Starts 10 below the title, which ends at 220 + 40 = 260. Taking 48 off the width leaves
        // a margin of 24 on both sides: a view 400 wide gives a label of 352.
        line->setFrame(QRectF(24, 270, view()->bounds().width() - 48, 44));
        line->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
        view()->addSubview(line);
    }
};

} // namespace

void demoSay(const QString& text) {
    std::fprintf(stdout, "[demo] %s\n", text.toUtf8().constData());
    // Output to a pipe or a file is usually block-buffered; flushing shows each line as its step
    // happens.
    std::fflush(stdout);
}

DemoHostWindow::DemoHostWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Corner Bistro (a host of OrvMessagingSdk)"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new HostWidget(this);
    content_->setFixedSize(content_->sizeHint());
    content_->setRootViewController(make<HostHomeController>());
    layout->addWidget(content_);

    // Created without a parent; addLayout below hands it to the window's layout, which then owns
    // it.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    notes_ = new QLineEdit(this);
    notes_->setPlaceholderText(QStringLiteral("Your notes (the host's own field)"));
    messages_ = new QPushButton(QStringLiteral("Messages"), this);
    // A click leaves the keyboard focus where it was, for instance in the notes field.
    messages_->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(notes_, 1);
    bar->addWidget(messages_);
    layout->addLayout(bar);
    connect(messages_, &QPushButton::clicked, this, [] { presentMessages(); });
}

DemoHostWindow::~DemoHostWindow() = default;

void DemoHostWindow::startLibrary(const Login& login, std::function<void(const QString& failure)> done) {
    demoSay(QStringLiteral("Starting the messaging library against %1.").arg(login.serviceUrl));
    // What the host declares for its users, as a phone app's information list would: the
    // library offers the photo library only to an app that says why it wants it.
    orv::platform::Bundle::setInfoValue(QStringLiteral("NSPhotoLibraryUsageDescription"),
                                        QStringLiteral("Send photos of your party to the restaurant."));
    auto settings = ORVSettings::settingsWithIntegrationId(login.integrationId);
    settings->setConfigBaseUrl(login.serviceUrl);
    // The stand-in plays the payment service too.
    settings->setPaymentServiceBaseUrl(login.serviceUrl + QStringLiteral("/payment-service"));
    // The nested callbacks outlive this call, so they share one heap-held copy of the callback.
    // They capture login by value for the same reason, as it arrives as a reference.
    auto finish = std::make_shared<std::function<void(const QString&)>>(std::move(done));
    // Answers may come from a worker thread: each hops to the main thread.
    OrvMessagingSdk::initWithSettings(settings, [login, finish](const std::optional<ORVError>& error,
                                                                const QVariantMap& info) {
        orv::platform::MainQueue::ensureAsync([login, finish, error, info] {
            // A failed initialisation reports and stops here, so login is never tried and the
            // callback is not called a second time.
            if (error) {
                (*finish)(QStringLiteral("initialisation: %1").arg(info.value(ORVErrorDescriptionIdentifier).toString()));
                return;
            }
            demoSay(QStringLiteral("Initialised; logging in as %1.").arg(login.externalId));
            OrvMessagingSdk::login(login.externalId, login.jwt,
                                   [finish](const std::optional<ORVError>& loginError, const QVariantMap& loginInfo) {
                                       orv::platform::MainQueue::ensureAsync([finish, loginError, loginInfo] {
                                           (*finish)(loginError ? QStringLiteral("login: %1").arg(
                                                                      loginInfo.value(ORVErrorDescriptionIdentifier)
                                                                          .toString())
                                                                : QString());
                                       });
                                   });
        });
    });
    // Runs as soon as initWithSettings returns, without waiting for the login to be answered.
    OrvMessagingSdk::reportApplicationDidBecomeActive();
}

void DemoHostWindow::presentMessages() {
    OrvMessagingSdk::showConversationList();
}
