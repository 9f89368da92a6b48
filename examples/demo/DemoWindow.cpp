#include "DemoWindow.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for the presentation and the conversation's first load.
constexpr int SnapshotDelayMs = 2500;

} // namespace

DemoWindow::DemoWindow(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

void DemoWindow::say(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void DemoWindow::start() {
    say(QStringLiteral("Starting the messaging library against %1.").arg(options_.serviceUrl));
    auto settings = ORVSettings::settingsWithIntegrationId(options_.integrationId);
    settings->setConfigBaseUrl(options_.serviceUrl);
    const QPointer<DemoWindow> self(this);
    // Answers come on the main thread; the login's may come from a worker, so both hop there.
    OrvMessagingSdk::initWithSettings(settings, [self](const std::optional<ORVError>& error, const QVariantMap& info) {
        orv::platform::MainQueue::ensureAsync([self, error, info] {
            if (!self) {
                return;
            }
            if (error) {
                self->say(QStringLiteral("Initialisation failed: %1")
                              .arg(info.value(ORVErrorDescriptionIdentifier).toString()));
                QCoreApplication::exit(1);
                return;
            }
            self->say(QStringLiteral("Initialised; logging in as %1.").arg(self->options_.externalId));
            OrvMessagingSdk::login(self->options_.externalId, self->options_.jwt,
                                   [self](const std::optional<ORVError>& loginError, const QVariantMap& loginInfo) {
                                       orv::platform::MainQueue::ensureAsync([self, loginError, loginInfo] {
                                           if (!self) {
                                               return;
                                           }
                                           if (loginError) {
                                               self->say(QStringLiteral("Login failed: %1")
                                                             .arg(loginInfo.value(ORVErrorDescriptionIdentifier)
                                                                      .toString()));
                                               QCoreApplication::exit(1);
                                               return;
                                           }
                                           self->showConversation();
                                       });
                                   });
        });
    });
    OrvMessagingSdk::reportApplicationDidBecomeActive();
}

void DemoWindow::showConversation() {
    say(QStringLiteral("Logged in; the library shows its conversation screen in a window of its own."));
    OrvMessagingSdk::show();
    if (options_.snapshotPath.isEmpty()) {
        return;
    }
    const QPointer<DemoWindow> self(this);
    QTimer::singleShot(SnapshotDelayMs, this, [self] {
        if (self) {
            self->writeSnapshot();
        }
    });
}

void DemoWindow::writeSnapshot() {
    orv::platform::kit::HostWidget* own = orv::platform::kit::HostWidget::libraryTopLevel();
    if (!own) {
        say(QStringLiteral("No conversation window to write."));
        QCoreApplication::exit(1);
        return;
    }
    const QImage image = orv::platform::kit::testing::render(own->window());
    if (!image.save(options_.snapshotPath)) {
        say(QStringLiteral("Could not write %1.").arg(options_.snapshotPath));
        QCoreApplication::exit(1);
        return;
    }
    say(QStringLiteral("Wrote the conversation window to %1.").arg(options_.snapshotPath));
    QCoreApplication::exit(0);
}
