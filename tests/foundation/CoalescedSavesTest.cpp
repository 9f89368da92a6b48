// Conversation saves through the write queue: saves asked for while one waits or runs become
// one more write after it, the last write holds the latest state, and reads, removals and
// clearing see every save asked for before them.
#include "foundation/ORVConversationListStorage.h"
#include "foundation/ORVConversationStorage.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVOrvMessagingSdkFileIO.h"
#include "foundation/ORVOrvMessagingSdkScopeURLProvider.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/store/FileWriteQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using orv::platform::FileWriteQueue;

//! Real file writes, counted, that can be held: a held write waits until released.
class GatedFileIO : public ORVOrvMessagingSdkFileIO {
public:
    void writeData(const QByteArray& data, const QUrl& url) override {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        ORVOrvMessagingSdkFileIO::writeData(data, url);
        ++writes;
        changed.notify_all();
    }
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    void waitForStarted(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    int writeCount() {
        std::lock_guard lock(mutex);
        return writes;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int started = 0;
    int writes = 0;
};

std::shared_ptr<ORVMessage> text(const QString& id) {
    auto message = ORVMessage::init();
    message->setMessageId(id);
    message->setText(id);
    message->setType(ORVMessageTypeText);
    message->setUploadStatus(ORVMessageUploadStatusSent);
    return message;
}

struct CoalescedSaves : ::testing::Test {
    void SetUp() override {
        provider = std::make_shared<ORVOrvMessagingSdkScopeURLProvider>(QStringLiteral("user"));
        conversationStore = store(ORVConversation::ArchiveClassName);
        listStore = store(ORVConversationList::ArchiveClassName);
        manager = ORVConversationStorageManager::initWithStorage(ORVConversationStorage::initWithStorage(conversationStore),
                                                                 ORVConversationListStorage::initWithStorage(listStore));
        conversation = ORVConversation::initWithAppId(QStringLiteral("app"), std::make_shared<ORVUser>());
        conversation->setConversationId(QStringLiteral("c1"));
        conversation->setPersistence(manager);
    }
    void TearDown() override {
        fileIO->release();
        writes.flush();
    }

    std::shared_ptr<ORVStorage> store(const QString& className) {
        return std::make_shared<ORVOrvMessagingSdkStorage>(className, std::make_shared<ORVOrvMessagingSdkSerializer>(),
                                                           fileIO, provider, &writes);
    }
    QString path() const { return QDir(provider->baseDirectory().toLocalFile()).filePath(QStringLiteral("c1")); }
    //! The message identifiers the conversation's file holds, read by a store of its own.
    QStringList onDisk() const {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {QStringLiteral("<no file>")};
        }
        const auto stored = std::dynamic_pointer_cast<ORVConversation>(
            ORVOrvMessagingSdkSerializer().deserializeData(file.readAll(), ORVConversation::ArchiveClassName));
        QStringList ids;
        for (const auto& message : stored ? stored->messages() : ORVConversation::MessageList()) {
            ids.append(message->messageId());
        }
        return ids;
    }

    orv::test::TemporaryHome home;
    FileWriteQueue writes;
    std::shared_ptr<GatedFileIO> fileIO = std::make_shared<GatedFileIO>();
    std::shared_ptr<ORVOrvMessagingSdkScopeURLProvider> provider;
    std::shared_ptr<ORVStorage> conversationStore;
    std::shared_ptr<ORVStorage> listStore;
    std::shared_ptr<ORVConversationStorageManager> manager;
    std::shared_ptr<ORVConversation> conversation;
};

TEST_F(CoalescedSaves, SavesDuringARunningWriteBecomeOneWriteAfterItHoldingTheLastState) {
    fileIO->hold();
    conversation->addMessage(text(QStringLiteral("m0")));
    fileIO->waitForStarted(1);
    // The first write runs (held); every save meanwhile joins the one waiting behind it.
    QStringList expected{QStringLiteral("m0")};
    for (int i = 1; i <= 200; ++i) {
        expected.append(QStringLiteral("m%1").arg(i));
        conversation->addMessage(text(expected.last()));
    }
    fileIO->release();
    writes.flush();
    EXPECT_EQ(fileIO->writeCount(), 2);
    EXPECT_EQ(onDisk(), expected);
    EXPECT_TRUE(writes.isIdle());
}

TEST_F(CoalescedSaves, AReadRemovalOrClearSeesEverySaveAskedForBeforeIt) {
    // Each step: a write runs (held) and a newer save waits behind it when the call comes.
    int started = 0;
    const auto writeRunningAndOneWaiting = [&](const QString& running, const QString& waiting) {
        fileIO->hold();
        conversation->addMessage(text(running));
        fileIO->waitForStarted(++started);
        conversation->addMessage(text(waiting));
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fileIO->release();
        });
    };

    // A read by another graph over the same files (as after a rebuild) gets the waiting save.
    auto releaser = writeRunningAndOneWaiting(QStringLiteral("m0"), QStringLiteral("m1"));
    const auto read = conversationStore->objectOfClassForKey<ORVConversation>(QStringLiteral("c1"));
    releaser.join();
    ++started;
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messageCount(), 2);

    // A removal drops the waiting save: the file stays gone.
    releaser = writeRunningAndOneWaiting(QStringLiteral("m2"), QStringLiteral("m3"));
    conversationStore->removeObjectForKey(QStringLiteral("c1"));
    releaser.join();
    writes.flush();
    EXPECT_FALSE(QFile::exists(path()));

    // So does clearing the directory, from the list's store too.
    releaser = writeRunningAndOneWaiting(QStringLiteral("m4"), QStringLiteral("m5"));
    listStore->clear();
    releaser.join();
    writes.flush();
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(writes.isIdle());
}

TEST_F(CoalescedSaves, SavesFromManyThreadsLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                conversation->addMessage(text(QStringLiteral("t%1-%2").arg(t).arg(i)));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    writes.flush();
    EXPECT_EQ(onDisk().size(), 100);
}

} // namespace
