// Stored conversations are read back by later versions: the bytes an archive is written as must
// not drift. The fixture holds the bytes this conversation archived to when it was recorded.

#include "ConversationFixtures.h"
#include "MessageArchiveFixture.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "platform/store/KeyedArchive.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace orv::test;

namespace {

const QString FixturePath = QStringLiteral(ORV_TEST_DATA_DIR "/model/fixtures/conversation.archive");

// One of every kind of field a conversation archives: attributes, participants, messages with
// actions, items, coordinates, display settings and metadata, text beyond ASCII, dates before
// 1970 and with milliseconds, and the user's failed message.
std::shared_ptr<ORVConversation> richConversation() {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    conversation->deserialize(json(R"({
        "conversation": {"_id": "c1", "displayName": "Support \u00e9quipe", "description": "Help",
                         "iconUrl": "https://example.com/icon.png", "appMakerLastRead": 1600000123.456,
                         "metadata": {"plan": "gold", "seats": 3, "nested": {"\u00fc": true}},
                         "participants": [{"_id": "p1", "appUserId": "me", "userId": "ext-me",
                                           "unreadCount": 2, "lastRead": 1600000100.5}]},
        "previous": true,
        "messages": [
          {"_id": "m1", "type": "text", "text": "Hello \u2603", "authorId": "agent", "role": "appMaker",
           "name": "Ana", "avatarUrl": "https://example.com/a.png", "received": -12345.678,
           "metadata": {"k": "v"}, "payload": "P1",
           "actions": [{"_id": "a1", "type": "link", "text": "Open", "uri": "https://example.com/x",
                        "metadata": {"n": 1}},
                       {"_id": "a2", "type": "reply", "text": "Yes", "payload": "YES", "iconUrl": "https://example.com/y.png"},
                       {"_id": "a3", "type": "buy", "text": "Buy", "amount": 1500, "currency": "eur", "state": "offered"}]},
          {"_id": "m2", "type": "carousel", "authorId": "agent", "role": "appMaker", "received": 1600000000.007,
           "items": [{"title": "One", "description": "First", "mediaUrl": "https://example.com/1.png",
                      "mediaType": "image/png", "actions": [{"_id": "a4", "type": "postback", "text": "Pick", "payload": "1"}]}],
           "displaySettings": {"imageAspectRatio": "square"}},
          {"_id": "m3", "type": "image", "text": "photo", "mediaUrl": "https://example.com/p.jpg", "mediaSize": 2048,
           "authorId": "me", "role": "appUser", "received": 1600000001},
          {"_id": "m4", "type": "location", "authorId": "me", "role": "appUser", "received": 1600000002.999,
           "coordinates": {"lat": 45.5, "long": -73.25}},
          {"_id": "m5", "type": "file", "text": "report.pdf", "mediaUrl": "https://example.com/r.pdf",
           "authorId": "agent", "role": "appMaker", "received": 4102444800.5, "textFallback": "a file"}
        ]})"));
    auto failed = ORVMessage::initWithText(QStringLiteral("not sent"));
    failed->setDate(QDateTime::fromMSecsSinceEpoch(1'600'000'003'000, Qt::UTC));
    failed->setUploadStatus(ORVMessageUploadStatusFailed);
    conversation->insertObject(failed, conversation->messageCount());
    conversation->setLastUpdatedAt(QDateTime::fromMSecsSinceEpoch(1'600'000'004'321, Qt::UTC));
    return conversation;
}

QByteArray fixture() {
    QFile file(FixturePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ArchiveBytes, ConversationArchivesToTheRecordedBytes) {
    const auto conversation = richConversation();
    ASSERT_EQ(conversation->messageCount(), 6);
    const QByteArray written = orv::platform::KeyedArchive::archivedData(*conversation);
    if (qEnvironmentVariableIsSet("ORV_RECORD_ARCHIVE_FIXTURE")) {
        QFile file(FixturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(written);
    }
    const QByteArray expected = fixture();
    ASSERT_FALSE(expected.isEmpty()) << "no fixture at " << FixturePath.toStdString();
    EXPECT_EQ(written.toHex().toStdString(), expected.toHex().toStdString());

    // Reading the bytes back and writing them again gives the same bytes.
    const auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversation>(
        expected, {ORVConversation::ArchiveClassName});
    ASSERT_TRUE(read);
    EXPECT_EQ(orv::platform::KeyedArchive::archivedData(*read).toHex().toStdString(), expected.toHex().toStdString());

    // The same archive with its root record's array of indefinite length is read through Qt's
    // tree of it, not straight from the bytes: both readings give the same conversation.
    QByteArray indefinite = expected;
    ASSERT_EQ(indefinite.mid(0, 6).toHex(), QByteArray("d9d9f7d81b82"));
    indefinite[5] = char(0x9f);
    indefinite += char(0xff);
    const auto viaTree = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversation>(
        indefinite, {ORVConversation::ArchiveClassName});
    ASSERT_TRUE(viaTree);
    EXPECT_EQ(orv::platform::KeyedArchive::archivedData(*viaTree).toHex().toStdString(), expected.toHex().toStdString());
}
