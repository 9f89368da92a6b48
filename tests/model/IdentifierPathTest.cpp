// Identifiers from the service or the host name REST paths, header values and files: those
// that URL normalisation or UTF-8 would change are refused by every path builder.
#include "foundation/ORVApiClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRemoteResponse.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Gives one identifier to each kind of record that puts it in a path. The temporary home is the
// first member, so it is in place before the user is made and outlives it.
struct Builders {
    orv::test::TemporaryHome home;
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();

    //! The path of each record whose identifier (or app identifier) is `id`.
    QStringList pathsFor(const QString& id) {
        // Seven paths come back in a fixed order, and failures print the index: 0 and 1 are the
        // conversation's, 2 the message's, 3 a conversation under that app id, 4 and 5 the user's,
        // 6 the config's.
        QStringList paths;
        const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), user);
        conversation->setConversationId(id);
        paths << conversation->remotePath() << conversation->messagesRemotePath();
        const auto message = ORVMessage::initWithText(QStringLiteral("hi"));
        // The message gets no identifier of its own; its path depends on the conversation, which
        // therefore has to be set first.
        message->setConversation(conversation);
        paths << message->remotePath();
        const auto inApp = ORVConversation::initWithAppId(id, user);
        inApp->setConversationId(QStringLiteral("c1"));
        paths << inApp->remotePath();

        ORVUser appUser;
        appUser.setAppId(QStringLiteral("app"));
        appUser.setUserId(id);
        paths << appUser.remotePath();
        // The identifier moves to the app's place and the user gets a plain "u1", so a refusal can
        // come only from the app id.
        appUser.setAppId(id);
        appUser.setUserId(QStringLiteral("u1"));
        paths << appUser.remotePath();
        paths << ORVConfig(id).remotePath();
        return paths;
    }
};

} // namespace

TEST(IdentifierPaths, IdentifiersThatNormalisationOrUtf8WouldChangeAreRefused) {
    Builders builders;
    // Capturing starts before any path is built, so every refusal's log line is seen.
    orv::test::LogCapture log;
    // A readable part inside most of the refused identifiers, there to show whether the log
    // repeats them.
    const QString secret = QStringLiteral("secret-part");
    const QStringList refused = {
        QStringLiteral("."),
        QStringLiteral(".."),
        secret + QStringLiteral("\r\nX-Injected: 1"),
        secret + QChar(0x01),
        secret + QChar(0x7F),
        secret + QChar(0x85),                   // a C1 control (next line)
        secret + QChar(0xD800),                 // a lone high surrogate
        QChar(0xDC00) + secret,                 // a lone low surrogate
        QString(QChar(0xDC00)) + QChar(0xD800), // a pair in the wrong order
    };
    for (const QString& id : refused) {
        const QStringList paths = builders.pathsFor(id);
        for (int i = 0; i < paths.size(); ++i) {
            // Refusal means a null path, which the caller can tell from a path that was built.
            EXPECT_TRUE(paths.at(i).isNull()) << "builder " << i << ": " << paths.at(i).toStdString();
        }
    }
    // Without at least one logged line the loop below would pass having checked nothing.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

// Everything else is encoded, not refused. In "%2e" the percent sign itself becomes "%25", giving
// "%252e", so decoding once yields the identifier and not a dot. In "../x?y=1" the slash becomes
// "%2F", which keeps the whole identifier in one segment.
TEST(IdentifierPaths, OtherIdentifiersAreOneEncodedSegment) {
    Builders builders;
    struct Case {
        QString id;
        QString segment;
    };
    const Case cases[] = {
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral("%2e"), QStringLiteral("%252e")},
        {QStringLiteral("%2e%2e"), QStringLiteral("%252e%252e")},
        {QStringLiteral("../x?y=1"), QStringLiteral("..%2Fx%3Fy%3D1")},
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("\U0001F600"), QStringLiteral("%F0%9F%98%80")},
    };
    for (const Case& c : cases) {
        const QStringList paths = builders.pathsFor(c.id);
        for (int i = 0; i < paths.size(); ++i) {
            const QString& path = paths.at(i);
            ASSERT_FALSE(path.isNull()) << "builder " << i << ": " << c.id.toStdString();
            // The segment must be bounded by slashes or by the end of the path, so a longer
            // segment that merely contains it does not pass.
            EXPECT_TRUE(path.contains(QLatin1Char('/') + c.segment + QLatin1Char('/')) ||
                        path.endsWith(QLatin1Char('/') + c.segment))
                << path.toStdString();
            // The request URL keeps the path as built: nothing is normalised away.
            const QUrl url(QStringLiteral("https://api.example.net") + path);
            EXPECT_EQ(url.path(QUrl::FullyEncoded), path) << path.toStdString();
        }
    }
    EXPECT_EQ(ORVConfig(QStringLiteral("abc/../x?y=1")).remotePath(),
              QStringLiteral("/sdk/v2/integrations/abc%2F..%2Fx%3Fy%3D1/config"));
}

// Carries the refusal through to the network layer: the fetch has to end in a bad URL error
// through its callback, not in silence.
TEST(IdentifierPaths, AConversationNamedDotDotSendsNoRequest) {
    orv::test::TemporaryHome home;
    orv::test::TestHttpServer server;
    auto client = std::make_shared<ORVApiClient>(server.baseUrl());
    client->setHeadersBlock([] {
        return ORVApiClientHeaders{{QStringLiteral("Authorization"), QStringLiteral("Basic x")}};
    });
    auto synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    const auto conversation =
        ORVConversation::initWithAppId(QStringLiteral("app"), std::make_shared<ORVUser>());
    conversation->setConversationId(QStringLiteral(".."));

    // Atomic because the callback may run on another thread. It stores the error before setting
    // this flag, so the error can be read once the flag is seen.
    std::atomic<bool> answered{false};
    std::optional<ORVError> error;
    synchronizer->fetch(conversation, [&](const std::shared_ptr<ORVRemoteResponse>& response) {
        error = response->error();
        answered = true;
    });
    ASSERT_TRUE(orv::test::waitUntil([&] { return answered.load(); }));
    // Checked before the error is dereferenced in the next line.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, orv::platform::URLErrorBadURL);
    // Comes after the answer, when a request that was going to be sent would have been.
    server.expectNoMoreRequests();
}
