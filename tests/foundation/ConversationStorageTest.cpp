/*
 * Checks storing, reading, merging and clearing conversations and their list through the storage
 * manager, over real files in a temporary home. Conversations and the list have separate stores
 * that write into one directory. The manager also keeps live objects in memory, so many checks
 * compare pointers to tell a live object from a copy read back. Calling rebuild() drops the
 * objects in memory and keeps the files, which forces the next read to come from disk. The last
 * tests cover change notices and saves that come from another thread.
 */
#include "foundation/ORVConversationListStorage.h"
#include "foundation/ORVConversationStorage.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVConversationStorageManagerDelegate.h"
#include "foundation/ORVOrvMessagingSdkFileIO.h"
#include "foundation/ORVOrvMessagingSdkScopeURLProvider.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>

#include <thread>

namespace {

// Base for the times in the test records. Helpers add small offsets to it, so a larger offset
// means a later time.
constexpr double T0 = 1'600'000'000.0;

// No write queue is passed here, unlike in the CoalescedSaves fixture, and the tests look at the
// directory right after a store without flushing anything.
std::shared_ptr<ORVStorage> userScopeStore(const QString& className, const std::shared_ptr<ORVScopeURLProvider>& provider) {
    return std::make_shared<ORVOrvMessagingSdkStorage>(className, std::make_shared<ORVOrvMessagingSdkSerializer>(),
                                                       std::make_shared<ORVOrvMessagingSdkFileIO>(), provider);
}

// Fills the conversation through deserialize(), as a service reply would. Message ids derive from
// the conversation id, so "c1" with two messages holds c1-m0 and c1-m1, received one unit apart.
// Two calls with the same arguments give equal content in separate objects, which the sync test
// depends on.
std::shared_ptr<ORVConversation> conversationWith(const QString& id, double updatedSeconds, int messages = 1) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), std::make_shared<ORVUser>());
    QJsonArray array;
    for (int i = 0; i < messages; ++i) {
        array.append(QJsonObject{{QStringLiteral("_id"), QStringLiteral("%1-m%2").arg(id).arg(i)},
                                 {QStringLiteral("text"), QStringLiteral("hello")},
                                 {QStringLiteral("authorId"), QStringLiteral("agent")},
                                 {QStringLiteral("received"), T0 + i}});
    }
    QJsonObject entry{{QStringLiteral("messages"), array}, {QStringLiteral("lastUpdatedAt"), T0 + updatedSeconds}};
    // A null id leaves "_id" out altogether, which is how the tests get a conversation without an
    // identifier.
    if (!id.isNull()) {
        entry.insert(QStringLiteral("_id"), id);
    }
    conversation->deserialize(entry);
    return conversation;
}

std::shared_ptr<ORVConversationList> listWith(const QList<std::shared_ptr<ORVConversation>>& conversations) {
    auto list = ORVConversationList::initWithAppId(QStringLiteral("app"), std::make_shared<ORVUser>());
    list->setConversations(conversations);
    list->setUsers({});
    return list;
}

// Notes each changed conversation and whether the call came on the main thread. Entries at the
// same index in the two lists belong to the same call.
class RecordingOwner : public ORVConversationStorageManagerDelegate {
public:
    void conversationHasChanged(const std::shared_ptr<ORVConversation>& conversation) override {
        changed.append(conversation);
        onMain.append(orv::platform::MainQueue::isMainThread());
    }
    QList<std::shared_ptr<ORVConversation>> changed;
    QList<bool> onMain;
};

struct StoresFixture : ::testing::Test {
    void SetUp() override {
        // Both stores share this provider, so the list file lies beside the conversation files,
        // and files() shows them together.
        provider = std::make_shared<ORVOrvMessagingSdkScopeURLProvider>(QStringLiteral("user"));
        conversationStore = userScopeStore(ORVConversation::ArchiveClassName, provider);
        listStore = userScopeStore(ORVConversationList::ArchiveClassName, provider);
        rebuild();
    }
    // A new object graph over the same files, as after a restart.
    void rebuild() {
        storage = ORVConversationStorage::initWithStorage(conversationStore);
        listStorage = ORVConversationListStorage::initWithStorage(listStore);
        manager = ORVConversationStorageManager::initWithStorage(storage, listStorage);
    }
    // Sorted by name, so results can be compared with a fixed list. Subdirectories are not
    // included.
    QStringList files() const {
        return QDir(provider->baseDirectory().toLocalFile()).entryList(QDir::Files, QDir::Name);
    }

    // Declared first so that it is set up before the stores and, as members are destroyed in
    // reverse order, outlives them.
    orv::test::TemporaryHome home;
    std::shared_ptr<ORVScopeURLProvider> provider;
    std::shared_ptr<ORVStorage> conversationStore;
    std::shared_ptr<ORVStorage> listStore;
    std::shared_ptr<ORVConversationStorage> storage;
    std::shared_ptr<ORVConversationListStorage> listStorage;
    std::shared_ptr<ORVConversationStorageManager> manager;
};

} // namespace

TEST_F(StoresFixture, OneLiveObjectPerIdentifierAlsoAfterReadingItsFile) {
    const auto conversation = conversationWith(QStringLiteral("c1"), 1);
    manager->storeConversation(conversation);
    EXPECT_EQ(manager->readConversation(QStringLiteral("c1")), conversation);

    rebuild();
    const auto first = manager->readConversation(QStringLiteral("c1"));
    ASSERT_TRUE(first);
    // A different object proves that the conversation came from its file and not from memory.
    EXPECT_NE(first, conversation);
    EXPECT_EQ(first->messageCount(), conversation->messageCount());
    // The first read from the file registers the object, so a second read returns that same one
    // and not another copy.
    EXPECT_EQ(manager->readConversation(QStringLiteral("c1")), first);
    EXPECT_FALSE(manager->readConversation(QString()));
    EXPECT_FALSE(manager->readConversation(QStringLiteral("unknown")));

    // A message added to the object read back survives a later store of that identifier.
    first->insertObject(ORVMessage::initWithDictionary({{QStringLiteral("_id"), QStringLiteral("late")},
                                                        {QStringLiteral("received"), T0 + 100}}),
                        first->countOfMessages());
    // Works only because the read returns the live object that was just changed. A fresh copy from
    // the file would lack the "late" message, and storing it would write the old state again.
    manager->storeConversation(manager->readConversation(QStringLiteral("c1")));
    rebuild();
    const auto again = manager->readConversation(QStringLiteral("c1"))->messages();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(again.last()->messageId(), QStringLiteral("late"));
}

TEST_F(StoresFixture, ADatePastTheYear9999LosesOnlyItselfNotTheConversationOrTheList) {
    // About 149,000 years after 1970, far beyond four-digit years. After the round trip such a
    // date comes back invalid, while everything around it must still load.
    const QDateTime farFuture = QDateTime::fromMSecsSinceEpoch(4'700'000'000'000'000LL, Qt::UTC);
    const auto conversation = conversationWith(QStringLiteral("c1"), 1, 3);
    conversation->messages().first()->setDate(farFuture);
    conversation->setLastUpdatedAt(farFuture);
    conversation->setBusinessLastRead(farFuture);
    manager->storeConversation(conversation);
    manager->storeConversationList(listWith({conversation, conversationWith(QStringLiteral("c2"), 2)}), QString());

    rebuild();
    const auto read = manager->readConversation(QStringLiteral("c1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messageCount(), 3);
    EXPECT_FALSE(read->lastUpdatedAt().isValid());
    EXPECT_FALSE(read->messages().first()->date().isValid());
    // The untouched date of the last message must survive, so the loss stays limited to the fields
    // that held the distant date.
    EXPECT_EQ(read->messages().last()->date(), conversation->messages().last()->date());
    const auto list = manager->getConversationList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->conversations().size(), 2);
}

TEST_F(StoresFixture, AConversationWithoutIdentifierIsNotStoredButTheListIs) {
    manager->storeConversationList(listWith({conversationWith(QStringLiteral("c1"), 1)}), QString());
    // Taken after the list is stored, so the comparison below shows that storing the conversation
    // without an id adds no file.
    const auto before = files();
    manager->storeConversation(conversationWith(QString(), 2));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(manager->getConversationList()->conversations().size(), 1);
}

TEST_F(StoresFixture, TheListIsWholeInMemoryAndItsFirstTenOnDisk) {
    QList<std::shared_ptr<ORVConversation>> conversations;
    for (int i = 0; i < 15; ++i) {
        // Offsets fall from 100 to 86, so c0 is the most recently updated and c14 the oldest. The
        // ten kept on disk therefore start with c0.
        conversations.append(conversationWith(QStringLiteral("c%1").arg(i), 100 - i));
    }
    const auto list = listWith(conversations);
    manager->storeConversationList(list, QString());
    // In memory the very object that was stored is returned, with all 15 entries. The limit of ten
    // applies to the file alone.
    EXPECT_EQ(manager->getConversationList(), list);
    EXPECT_EQ(manager->getConversationList()->conversations().size(), 15);

    rebuild();
    const auto read = manager->getConversationList();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->conversations().size(), 10);
    EXPECT_EQ(read->conversations().first()->conversationId(), QStringLiteral("c0"));
    EXPECT_FALSE(read->hasUserArray());
    // Unlike a conversation, a list read from its file is not registered as live, so each call
    // here builds a new object. Changes made to one such copy do not show up in the next.
    EXPECT_NE(manager->getConversationList(), read); // a file read is not kept
}

TEST_F(StoresFixture, StoringAFetchedListClearsFirstAndSparesTheActiveConversation) {
    const auto active = conversationWith(QStringLiteral("active"), 1, 3);
    manager->storeConversation(active);
    manager->storeConversation(conversationWith(QStringLiteral("stale"), 1));

    // Has one message where the stored conversation has three. This difference lets the message
    // count below reveal which of the two was kept.
    const auto listedActive = conversationWith(QStringLiteral("active"), 5);
    const auto other = conversationWith(QStringLiteral("other"), 4);
    manager->storeConversationList(listWith({listedActive, other}), QStringLiteral("active"));

    // The stored object stays in place of its listed entry, so messages already loaded for the
    // active conversation are not lost to the shorter version in the list.
    EXPECT_EQ(manager->readConversation(QStringLiteral("active")), active);
    EXPECT_EQ(manager->readConversation(QStringLiteral("other")), other);
    EXPECT_FALSE(manager->readConversation(QStringLiteral("stale")));
    // The file of "stale" is gone because the old files are cleared before the new entries are
    // written. "conversations" is the file of the list itself.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("active"), QStringLiteral("conversations"), QStringLiteral("other")}));
    rebuild();
    // The file of the active conversation was spared as well, not just the object in memory: it
    // still holds three messages and not the one from the list.
    EXPECT_EQ(manager->readConversation(QStringLiteral("active"))->messageCount(), 3);

    // With no stored active conversation its listed entry is written like every other.
    manager->clearStorage();
    manager->storeConversationList(listWith({listedActive, other}), QStringLiteral("active"));
    EXPECT_EQ(manager->readConversation(QStringLiteral("active")), listedActive);
}

TEST_F(StoresFixture, MergingAPageWithoutAStoredListMakesItTheList) {
    const auto page = listWith({conversationWith(QStringLiteral("c1"), 1)});
    manager->mergeConversationListWith(page, QString());
    EXPECT_EQ(manager->getConversationList(), page);
    // Now a list exists, so this page is merged into it. c2 has the later update time, 9 against
    // 1, and comes first.
    manager->mergeConversationListWith(listWith({conversationWith(QStringLiteral("c2"), 9)}), QString());
    const auto merged = manager->getConversationList()->conversations();
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged.first()->conversationId(), QStringLiteral("c2"));
    // Merging also stores the conversations of the page, so each can be read by its own id.
    EXPECT_TRUE(manager->readConversation(QStringLiteral("c2")));
}

// Being in sync means that the list entry and the stored conversation share the same last message
// object. Equal ids and content are not enough, so a false result can also mean two copies of the
// same message.
TEST_F(StoresFixture, SyncCheckFollowsTheLastMessageObject) {
    manager->storeConversationList(listWith({conversationWith(QStringLiteral("c1"), 1, 2)}), QStringLiteral("c1"));
    const auto conversation = conversationWith(QStringLiteral("c1"), 1, 2);
    manager->storeConversation(conversation); // its list entry now shares its last message
    EXPECT_TRUE(manager->messagesAreInSyncInStorageForConversationId(QStringLiteral("c1")));
    EXPECT_TRUE(manager->messagesAreInSyncInStorageForConversationId(QStringLiteral("none"))); // both absent

    // A service page replaces the list but spares the active conversation: out of step.
    manager->storeConversationList(listWith({conversationWith(QStringLiteral("c1"), 1, 2)}), QStringLiteral("c1"));
    EXPECT_EQ(manager->readConversation(QStringLiteral("c1")), conversation);
    // The new list entry has its own copy of c1-m1, while the spared conversation still holds the
    // earlier one. The content is equal but the objects differ, so the check fails until the
    // conversation is stored again.
    EXPECT_FALSE(manager->messagesAreInSyncInStorageForConversationId(QStringLiteral("c1")));

    manager->storeConversation(conversation);
    ASSERT_TRUE(manager->messagesAreInSyncInStorageForConversationId(QStringLiteral("c1")));
    rebuild();
    // The list and the conversation are loaded from separate files and so get separate message
    // objects, even though the two matched before the rebuild.
    EXPECT_FALSE(manager->messagesAreInSyncInStorageForConversationId(QStringLiteral("c1"))); // read from files
}

TEST_F(StoresFixture, RemovingAndClearing) {
    const auto a = conversationWith(QStringLiteral("a"), 1);
    const auto b = conversationWith(QStringLiteral("b"), 2);
    manager->storeConversationList(listWith({a, b}), QString());
    // One call has to take the conversation out of both places, its own store and the list, while
    // b stays in the list as the same object.
    manager->removeConversation(a);
    EXPECT_FALSE(manager->readConversation(QStringLiteral("a")));
    ASSERT_EQ(manager->getConversationList()->conversations().size(), 1);
    EXPECT_EQ(manager->getConversationList()->conversations().first(), b);

    // Clears the memory as well as the files: without a rebuild, the reads below find neither the
    // list nor b.
    manager->clearStorage();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(manager->getConversationList());
    EXPECT_FALSE(manager->readConversation(QStringLiteral("b")));
}

TEST_F(StoresFixture, ChangedConversationsReachTheOwnerOnTheMainThread) {
    auto owner = std::make_shared<RecordingOwner>();
    manager->setDelegate(owner);
    const auto conversation = conversationWith(QStringLiteral("c1"), 1);
    std::thread worker([&] { manager->conversationHasChanged(conversation); });
    worker.join();
    // The notice moves from the worker to the main thread, so it may still be pending after the
    // join. Waiting for the entry also makes the calls to first() below valid.
    ASSERT_TRUE(orv::test::waitUntil([&] { return owner->changed.size() == 1; }));
    EXPECT_EQ(owner->changed.first(), conversation);
    EXPECT_TRUE(owner->onMain.first());
}

TEST_F(StoresFixture, SavesFromWorkersAndTheMainThreadDoNotInterfere) {
    const auto conversation = conversationWith(QStringLiteral("c1"), 1);
    // Ties the conversation to the manager, so that changes made on the worker are saved through
    // it while the main thread stores lists.
    conversation->setPersistence(manager);
    manager->storeConversationList(listWith({conversation}), QString());
    std::thread worker([&] {
        for (int i = 0; i < 30; ++i) {
            conversation->deserialize({{QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}}},
                                       {QStringLiteral("messages"),
                                        QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("w%1").arg(i)},
                                                               {QStringLiteral("received"), T0 + i}}}}});
        }
    });
    for (int i = 0; i < 30; ++i) {
        // Passes c1 as the active conversation, so each new list spares the object the worker is
        // changing. The list holds that same object, and c2 is a new one in every round.
        manager->storeConversationList(listWith({conversationWith(QStringLiteral("c2"), i), conversation}),
                                       QStringLiteral("c1"));
        (void)manager->messagesAreInSyncInStorageForConversationId(QStringLiteral("c1"));
        orv::test::processEvents();
    }
    // The worker uses the local variables by reference, so it must end before they go out of
    // scope.
    worker.join();
    orv::test::processEvents();
    // Compares the object, not its messages: after all the rounds the manager must still hand out
    // the one live conversation for c1.
    EXPECT_EQ(manager->readConversation(QStringLiteral("c1")), conversation);
}
