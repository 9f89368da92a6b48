// Saves still waiting when the application goes to the background, quits or destroys the
// library: the first two write them before they return, destroy leaves no file behind. Against
// the stand-in service, with the writer held by a slow write while the save is asked for.
#include "ConversationServiceFixture.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "foundation/ORVScopeURLFactory.h"
#include "model/ORVConversationList.h"
#include "platform/store/FileWriteQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using orv::platform::FileWriteQueue;

//! Holds the shared writer in a write of its own until released from another thread.
class HeldWriter {
public:
    HeldWriter() {
        FileWriteQueue::shared().enqueue(QDir::temp().filePath(QStringLiteral("orv-held-write")), [this] {
            std::unique_lock lock(mutex_);
            running_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return running_; });
    }
    ~HeldWriter() {
        release();
        if (releaser_.joinable()) {
            releaser_.join();
        }
    }
    //! Lets the write end after the delay, from another thread (the caller meanwhile waits).
    void releaseAfter(int ms) {
        releaser_ = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            release();
        });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool released_ = false;
    std::thread releaser_;
};

class PendingSaves : public ConversationService {
protected:
    void SetUp() override {
        ConversationService::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The first message starts the conversation; the list refresh after it stores the list.
        const auto first = send(QStringLiteral("hello"));
        ASSERT_TRUE(runUntil([&] {
            const auto list = manager()->conversationStorageManager()->getConversationList();
            return first->uploadStatus() == ORVMessageUploadStatusSent && list && !list->conversations().isEmpty();
        }));
        orv::test::processEvents(200);
        FileWriteQueue::shared().flush();
    }

    //! A message from the agent, added as a realtime event adds it (a save is asked for).
    static std::shared_ptr<ORVMessage> addAgentMessage(const QString& id) {
        auto message = ORVMessage::initWithDictionary(
            {{QStringLiteral("_id"), id},
             {QStringLiteral("type"), QStringLiteral("text")},
             {QStringLiteral("text"), id},
             {QStringLiteral("authorId"), QStringLiteral("agent")},
             {QStringLiteral("role"), QStringLiteral("appMaker")},
             {QStringLiteral("received"), 1'900'000'000.0}},
            false);
        current()->addMessage(message);
        return message;
    }

    QString fileOf(const QString& key, const QString& className) const {
        return directory_ + QLatin1Char('/') + ORVOrvMessagingSdkStorage::fileNameForKey(key, className);
    }
    template <class T>
    std::shared_ptr<T> readFile(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<T>(
            ORVOrvMessagingSdkSerializer().deserializeData(file.readAll(), T::ArchiveClassName));
    }
    static std::string lastMessageId(const std::shared_ptr<ORVConversation>& conversation) {
        const auto messages = conversation ? conversation->messages() : ORVConversation::MessageList();
        return messages.isEmpty() ? std::string() : messages.last()->messageId().toStdString();
    }

    const QString directory_ = ORVScopeURLFactory().urlProviderFor(ORVStorageScopeUser)->baseDirectory().toLocalFile();
};

TEST_F(PendingSaves, EnteringTheBackgroundOrQuittingWritesTheSavesStillWaiting) {
    struct Case {
        const char* name;
        std::function<void()> event;
    };
    const Case cases[] = {
        {"background", [] { OrvMessagingSdk::reportApplicationDidEnterBackground(); }},
        {"quit", [] { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }},
    };
    int sequence = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = current()->conversationId();
        HeldWriter held;
        const auto message = addAgentMessage(QStringLiteral("late%1").arg(++sequence));
        held.releaseAfter(300);
        c.event();
        // Nothing ran the event loop: the files are current because the event wrote them.
        EXPECT_EQ(lastMessageId(readFile<ORVConversation>(fileOf(id, ORVConversation::ArchiveClassName))),
                  message->messageId().toStdString());
        const auto list = readFile<ORVConversationList>(fileOf(QStringLiteral("conversations"), ORVConversationList::ArchiveClassName));
        ASSERT_TRUE(list);
        EXPECT_EQ(lastMessageId(list->getConversationById(id)), message->messageId().toStdString());
        EXPECT_TRUE(FileWriteQueue::shared().isIdle());
        OrvMessagingSdk::reportApplicationDidBecomeActive();
    }
}

TEST_F(PendingSaves, DestroyLeavesNoSaveToBringAFileBack) {
    const QString id = current()->conversationId();
    const auto conversation = current();
    {
        HeldWriter held;
        addAgentMessage(QStringLiteral("late"));
        held.releaseAfter(300);
        OrvMessagingSdk::destroy();
    }
    // The conversation outlives the library (a screen may hold it); saving it again reaches no store.
    conversation->addMessage(ORVMessage::initWithText(QStringLiteral("after"), QString(), QJsonObject()));
    orv::test::processEvents(100);
    FileWriteQueue::shared().flush();
    EXPECT_FALSE(QFile::exists(fileOf(id, ORVConversation::ArchiveClassName)));
}

} // namespace
