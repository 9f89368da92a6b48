/*
 * Drives the image loader through a strategy whose downloads end only when the test says so, then
 * repeats the main cases with the library's own strategy over HTTP. A test loads a URL with a
 * waiter made by Deliveries, ManualStrategy parks the loader's completion, and answer() hands it
 * an image that the loader passes on to the waiters, which record it. Answers go to the oldest
 * parked download first, so the order of the loads decides which URL an answer belongs to. An
 * answer given on the main thread has reached its waiters when answer() returns; answers from
 * other threads or from HTTP must be waited for.
 */
#include "foundation/ORVAvatarImageLoaderStrategy.h"
#include "foundation/ORVImageLoader.h"
#include "platform/app/Application.h"
#include "platform/core/MainQueue.h"
#include "support/StandInService.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>

#include <mutex>
#include <thread>
#include <vector>

using orv::platform::MainQueue;
using orv::test::ScriptedReply;
using orv::test::TestHttpServer;
using orv::test::waitUntil;

namespace {

// A strategy the test answers by hand; it records every URL it was asked for.
class ManualStrategy : public ORVImageLoaderStrategy {
public:
    // Parks the completion instead of calling it, so the download counts as running until answer()
    // takes it. asked only grows and is the log of downloads started; pending shrinks with each
    // answer.
    void loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion) override {
        std::lock_guard lock(mutex);
        asked.push_back(url);
        pending.push_back(std::move(completion));
    }

    // Returns a copy, so a test can compare the log after the lock is released.
    std::vector<QString> askedUrls() {
        std::lock_guard lock(mutex);
        return asked;
    }

    //! Answers the oldest unanswered load.
    void answer(const QImage& image) {
        // The completion is moved out under the lock but called after the inner block has released
        // it. The loader starts its next download from inside the completion, which comes back
        // into loadImageForUrl on the same thread; with the non-recursive mutex still held, that
        // would lock up.
        ORVImageLoaderCompletion completion;
        {
            std::lock_guard lock(mutex);
            // ASSERT leaves answer() only: the failure is recorded, but the calling test goes on.
            ASSERT_FALSE(pending.empty()) << "nothing to answer";
            completion = std::move(pending.front());
            pending.erase(pending.begin());
        }
        completion(image);
    }

    // Guards both vectors, because a worker thread may call answer() and through it start the next
    // load.
    std::mutex mutex;
    std::vector<QString> asked;
    std::vector<ORVImageLoaderCompletion> pending;
};

// QImage compares size, format and pixels, so two images built separately from the same colour and
// side are equal. The tests rely on that when they expect solidImage(...) back. The fill is needed
// because a new QImage has undefined pixels.
QImage solidImage(const QColor& colour, int side = 4) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// QBuffer writes straight into bytes, so the array is complete once save returns. PNG is lossless,
// which lets a test compare the decoded picture with the one it started from.
QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What each waiter received, in the order the waiters were called.
struct Deliveries {
    struct Delivery {
        QString who;
        QImage image;
        // Recorded during the call itself, as it cannot be found out afterwards.
        bool onMainThread = false;
    };
    std::vector<Delivery> all;

    // The closure keeps a pointer to this Deliveries, so the object must outlive each waiter it
    // hands out. The vector has no lock: it relies on the loader calling waiters on the main
    // thread, where the tests also read it.
    ORVImageLoaderCompletion waiter(const QString& who) {
        return [this, who](const QImage& image) { all.push_back({who, image, MainQueue::isMainThread()}); };
    }
    std::vector<QString> order() const {
        std::vector<QString> names;
        for (const Delivery& d : all) {
            names.push_back(d.who);
        }
        return names;
    }
};

// The loader accepts these because they are https and name a host. ManualStrategy only writes them
// down, so nothing is fetched from them.
const QString UrlA = QStringLiteral("https://images.example.com/a.png");
const QString UrlB = QStringLiteral("https://images.example.com/b.png");
const QString UrlC = QStringLiteral("https://images.example.com/c.png");

// GoogleTest builds a new fixture for each test, so the tests can use the same three URLs without
// finding each other's images or queued requests. strategy must stay declared before loader, whose
// initializer uses it.
struct ImageLoaderTest : ::testing::Test {
    std::shared_ptr<ManualStrategy> strategy = std::make_shared<ManualStrategy>();
    std::shared_ptr<ORVImageLoader> loader = ORVImageLoader::initWithStrategy(strategy);
    Deliveries deliveries;
};

} // namespace

TEST_F(ImageLoaderTest, LoadsOfOneUrlAreJoinedAndAnsweredInCallOrderAfterTheRunningDownload) {
    // A takes the only download slot, so the three loads of B that follow have to queue and become
    // one request.
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("a")));
    for (const char* who : {"b1", "b2", "b3"}) {
        loader->loadImageForUrl(UrlB, deliveries.waiter(QString::fromLatin1(who)));
    }
    EXPECT_EQ(strategy->askedUrls(), std::vector<QString>{UrlA}) << "one download at a time";

    // Ending A starts B within this same call, which is why the log can be checked on the next
    // line without waiting.
    strategy->answer(solidImage(Qt::red));
    EXPECT_EQ(strategy->askedUrls(), (std::vector<QString>{UrlA, UrlB})) << "the three loads of B share one download";
    const QImage blue = solidImage(Qt::blue);
    strategy->answer(blue);

    ASSERT_EQ(deliveries.order(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b1"), QStringLiteral("b2"),
                                                        QStringLiteral("b3")}));
    for (const auto& delivery : deliveries.all) {
        EXPECT_TRUE(delivery.onMainThread);
    }
    // Indexes 1 and 3 are b1 and b3, the first and the last waiter of the joined request.
    EXPECT_EQ(deliveries.all[1].image, blue);
    EXPECT_EQ(deliveries.all[3].image, blue);

    // Cached now: answered before the call returns, without a download.
    loader->loadImageForUrl(UrlB, deliveries.waiter(QStringLiteral("cached")));
    ASSERT_EQ(deliveries.all.size(), 4u + 1u);
    EXPECT_EQ(deliveries.all.back().image, blue);
    // Still two downloads, A and B; the cached load added none.
    EXPECT_EQ(strategy->askedUrls().size(), 2u);
}

TEST_F(ImageLoaderTest, AFailedDownloadAnswersNullCachesNothingAndTheNextLoadTriesAgain) {
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("first")));
    // A null QImage is how a strategy reports a failed download.
    strategy->answer(QImage());
    ASSERT_EQ(deliveries.all.size(), 1u);
    EXPECT_TRUE(deliveries.all[0].image.isNull());
    EXPECT_TRUE(loader->cachedImageForUrl(UrlA).isNull());

    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("second")));
    // UrlA appears twice: the failed request was dropped from the loader and left nothing behind
    // that could answer the second load.
    EXPECT_EQ(strategy->askedUrls(), (std::vector<QString>{UrlA, UrlA}));
}

TEST_F(ImageLoaderTest, AWaiterMayLoadTheSameUrlAgainFromItsCallback) {
    // After a failure the reload starts a download of its own; after a success it finds the cache.
    int reloads = 0;
    // This waiter calls back into the loader while the loader is still answering the request, so
    // the loader must not add the reload to the list it is working through. The true is written by
    // hand, as this test does not check the thread.
    loader->loadImageForUrl(UrlA, [&](const QImage& image) {
        deliveries.all.push_back({QStringLiteral("first"), image, true});
        ++reloads;
        loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("reload")));
    });
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("joined")));
    loader->loadImageForUrl(UrlB, deliveries.waiter(QStringLiteral("b")));

    // Fails the first download of A. "first" runs and queues its reload behind B, then "joined" is
    // answered, and only then is B seen to be running.
    strategy->answer(QImage());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(deliveries.order(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("joined")}))
        << "the reload is not among the waiters being answered";
    EXPECT_EQ(strategy->askedUrls(), (std::vector<QString>{UrlA, UrlB})) << "B was queued before the reload";

    // Answers B, which lets the queued reload of A start as the third download.
    strategy->answer(solidImage(Qt::green));
    EXPECT_EQ(strategy->askedUrls(), (std::vector<QString>{UrlA, UrlB, UrlA}));
    const QImage red = solidImage(Qt::red);
    strategy->answer(red);
    ASSERT_EQ(deliveries.order(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("joined"),
                                                        QStringLiteral("b"), QStringLiteral("reload")}));
    EXPECT_EQ(deliveries.all.back().image, red);

    // A success: the waiter's reload is answered from the cache at once.
    loader->loadImageForUrl(UrlC, [&](const QImage&) {
        loader->loadImageForUrl(UrlC, deliveries.waiter(QStringLiteral("cached reload")));
    });
    // The image is in the cache before the waiters are called; otherwise the nested load would
    // start another download of C and get no answer here.
    strategy->answer(solidImage(Qt::yellow));
    EXPECT_EQ(deliveries.all.back().who, QStringLiteral("cached reload"));
    EXPECT_EQ(deliveries.all.back().image, solidImage(Qt::yellow));
    // The four downloads are A, B, A again and C.
    EXPECT_EQ(strategy->askedUrls().size(), 4u);
}

TEST_F(ImageLoaderTest, CancellingWithdrawsOnlyAQueuedRequestWithOneWaiter) {
    // Sets up the three states a cancel can meet: A is running, B is queued with one waiter, and C
    // is queued with two. A cancel names only the URL, so with two waiters it cannot tell which of
    // them gave up, and C stays.
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("a")));
    loader->loadImageForUrl(UrlB, deliveries.waiter(QStringLiteral("b")));
    loader->loadImageForUrl(UrlC, deliveries.waiter(QStringLiteral("c1")));
    loader->loadImageForUrl(UrlC, deliveries.waiter(QStringLiteral("c2")));

    loader->cancelRequestForURL(UrlA); // running
    loader->cancelRequestForURL(UrlB); // one waiter
    loader->cancelRequestForURL(UrlC); // two waiters
    // A null URL matches no request and must leave the queue as it is.
    loader->cancelRequestForURL(QString());

    strategy->answer(solidImage(Qt::red));
    // This answer goes to C, because B was withdrawn and never reached the strategy.
    strategy->answer(solidImage(Qt::blue));
    EXPECT_EQ(strategy->askedUrls(), (std::vector<QString>{UrlA, UrlC}));
    // "b" is missing altogether: a withdrawn waiter is not called, not even with null.
    EXPECT_EQ(deliveries.order(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c1"), QStringLiteral("c2")}));
}

TEST_F(ImageLoaderTest, UrlsThatAreNotHttpAreAnsweredNullAtOnceWithoutADownload) {
    // Covers a null and an empty string, schemes other than http and https, a bare path, and in
    // the last entry an https URL whose host is empty.
    const QString refused[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("ftp://images.example.com/a.png"),
        QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral("qrc:/OrvMessagingSdk.bundle/defaultAvatar.png"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("https:///no-host.png"),
    };
    for (const QString& url : refused) {
        // Emptied for each URL so that a size of 1 means exactly one answer to this load. There is
        // no wait, so the answer must come before the load returns.
        deliveries.all.clear();
        loader->loadImageForUrl(url, deliveries.waiter(url));
        ASSERT_EQ(deliveries.all.size(), 1u) << url.toStdString();
        EXPECT_TRUE(deliveries.all[0].image.isNull()) << url.toStdString();
    }
    EXPECT_TRUE(strategy->askedUrls().empty());

    // An image the screens put in the cache themselves is still found under its key.
    const QString placeholder = QStringLiteral("file:///tmp/upload.jpg");
    // The check on the scheme belongs to loading only; cacheImage and cachedImageForUrl take this
    // file URL as a plain key.
    loader->cacheImage(solidImage(Qt::red), placeholder);
    EXPECT_EQ(loader->cachedImageForUrl(placeholder), solidImage(Qt::red));
}

TEST_F(ImageLoaderTest, CacheStoresOnlyRealImagesAndAMemoryWarningEmptiesIt) {
    // A null image or a null key is dropped without an error, and looking up something absent
    // gives a null image.
    loader->cacheImage(QImage(), UrlA);
    EXPECT_TRUE(loader->cachedImageForUrl(UrlA).isNull());
    loader->cacheImage(solidImage(Qt::red), QString());
    EXPECT_TRUE(loader->cachedImageForUrl(QString()).isNull());

    loader->cacheImage(solidImage(Qt::red), UrlA);
    EXPECT_EQ(loader->cachedImageForUrl(UrlA), solidImage(Qt::red));
    // The warning is raised on the shared Application, not on the loader, and the cache must be
    // empty by the time this call returns.
    orv::platform::Application::shared().didReceiveMemoryWarning();
    EXPECT_TRUE(loader->cachedImageForUrl(UrlA).isNull());
    // With the cache emptied, the same URL goes to the strategy again.
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("a")));
    EXPECT_EQ(strategy->askedUrls(), std::vector<QString>{UrlA});
}

TEST_F(ImageLoaderTest, AnswersFromAnotherThreadReachTheWaitersOnTheMainThread) {
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("a")));
    loader->loadImageForUrl(UrlB, deliveries.waiter(QStringLiteral("b")));
    // The loader's completion runs on the worker here, so the loader has to carry the answer over
    // to the main thread before it calls the waiter.
    std::thread worker([this] { strategy->answer(solidImage(Qt::red)); });
    worker.join();
    // Joining the worker does not mean the waiter has run: the answer still has to cross to the
    // main thread, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return deliveries.all.size() == 1; }));
    EXPECT_TRUE(deliveries.all[0].onMainThread);
    EXPECT_EQ(strategy->askedUrls(), (std::vector<QString>{UrlA, UrlB}));
}

TEST_F(ImageLoaderTest, ALoaderDestroyedWithWaitersAnswersThemNull) {
    loader->loadImageForUrl(UrlA, deliveries.waiter(QStringLiteral("a")));
    loader->loadImageForUrl(UrlB, deliveries.waiter(QStringLiteral("b")));
    // Takes over the completion of A, the running download; B is still queued inside the loader.
    // After the clear, the strategy holds no completion and the test has the only one.
    ORVImageLoaderCompletion late = std::move(strategy->pending.front());
    strategy->pending.clear();
    // This must really destroy the loader, so the completion may not keep it alive. If it did, the
    // late answer below would reach "a" as a red image instead of null.
    loader.reset();
    late(solidImage(Qt::red)); // the download's answer arrives after the loader went
    ASSERT_TRUE(waitUntil([&] { return deliveries.all.size() == 2; }));
    // Each waiter is answered exactly once: the late answer adds no second call for "a".
    EXPECT_EQ(deliveries.order(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(deliveries.all[0].image.isNull());
    EXPECT_TRUE(deliveries.all[1].image.isNull());
}

// The library's strategy against a real HTTP server on loopback.
TEST(AvatarImageLoaderStrategy, DecodesImagesWhateverTheStatusAndStopsAtTheSizeLimit) {
    TestHttpServer server;
    const QImage avatar = solidImage(Qt::magenta, 16);
    const QByteArray png = pngBytes(avatar);
    server.setReply(QStringLiteral("/avatar.png"), ScriptedReply::text(200, "image/png", png));
    server.setReply(QStringLiteral("/missing.png"), ScriptedReply::text(404, "text/html", "<html>Not found</html>"));
    server.setReply(QStringLiteral("/served-with-404.png"), ScriptedReply::text(404, "image/png", png));
    // The body starts with the same PNG that loads from /avatar.png, so only its length can make
    // it fail. It has png.size() + 4096 bytes against a limit of png.size() + 1024, which is 3072
    // too many.
    server.setReply(QStringLiteral("/huge.png"), ScriptedReply::text(200, "image/png", png + QByteArray(4096, '\0')));

    const auto strategy = std::make_shared<ORVAvatarImageLoaderStrategy>(png.size() + 1024);
    const auto loader = ORVImageLoader::initWithStrategy(strategy);
    struct Case {
        const char* path;
        bool loads;
    };
    const Case cases[] = {{"/avatar.png", true}, {"/missing.png", false}, {"/served-with-404.png", true},
                          {"/huge.png", false}};
    for (const Case& c : cases) {
        // One record per case. The wait below ends before it goes out of scope, which the waiter's
        // pointer to it needs.
        Deliveries deliveries;
        loader->loadImageForUrl(server.url(QString::fromLatin1(c.path)).toString(), deliveries.waiter({}));
        ASSERT_TRUE(waitUntil([&] { return !deliveries.all.empty(); })) << c.path;
        EXPECT_TRUE(deliveries.all[0].onMainThread);
        EXPECT_EQ(deliveries.all[0].image.isNull(), !c.loads) << c.path;
        if (c.loads) {
            // The decoder may pick another pixel format than ARGB32, and images in different
            // formats do not compare equal, so the result is converted first.
            EXPECT_EQ(deliveries.all[0].image.convertToFormat(QImage::Format_ARGB32), avatar) << c.path;
        }
        // Each path must be requested once, also when the load ends in null, so a failure is not
        // retried.
        server.expectRequest("GET", QString::fromLatin1(c.path));
    }
    server.expectNoMoreRequests();
}

TEST(AvatarImageLoaderStrategy, JoinedLoadsMakeOneRequestAndARefusedHostLoadsNothing) {
    TestHttpServer server;
    const QImage avatar = solidImage(Qt::cyan, 8);
    server.setReply(QStringLiteral("/a.png"), ScriptedReply::text(200, "image/png", pngBytes(avatar)).withHeader("X", "1"));
    const auto loader = ORVImageLoader::initWithStrategy(std::make_shared<ORVAvatarImageLoaderStrategy>());
    Deliveries deliveries;
    const QString url = server.url(QStringLiteral("/a.png")).toString();
    loader->loadImageForUrl(url, deliveries.waiter(QStringLiteral("1")));
    loader->loadImageForUrl(url, deliveries.waiter(QStringLiteral("2")));
    // Plain http leaves this machine for no one: the transport refuses it, the waiter gets null.
    loader->loadImageForUrl(QStringLiteral("http://203.0.113.7/a.png"), deliveries.waiter(QStringLiteral("remote")));
    // Both joined waiters and the refused one must be in before the order is checked; the refusal
    // waits its turn behind the running download.
    ASSERT_TRUE(waitUntil([&] { return deliveries.all.size() == 3; }));
    EXPECT_EQ(deliveries.order(), (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("remote")}));
    EXPECT_FALSE(deliveries.all[1].image.isNull());
    EXPECT_TRUE(deliveries.all[2].image.isNull());
    // Two loads of the same URL, but the server sees one GET.
    server.expectRequest("GET", QStringLiteral("/a.png"));
    server.expectNoMoreRequests();
}

TEST(AvatarImageLoaderStrategy, LoadsTheImagesTheStandInServiceServes) {
    orv::test::StandInService service;
    ORV_START_STAND_IN(service);
    const auto loader = ORVImageLoader::initWithStrategy(std::make_shared<ORVAvatarImageLoaderStrategy>());
    // A failed load is expressed as a size of 0 by 0, the size of a null QImage, so one comparison
    // covers both outcomes. The second case shows that the query string does not stop the image
    // from loading.
    const struct {
        const char* path;
        QSize size;
    } cases[] = {{"/images/avatar.png", {32, 32}}, {"/images/avatar.png?d=404", {32, 32}}, {"/images/message.png", {64, 48}},
                 {"/images/nosuch.png", {0, 0}}};
    for (const auto& c : cases) {
        Deliveries deliveries;
        loader->loadImageForUrl(service.baseUrl() + QString::fromLatin1(c.path), deliveries.waiter({}));
        ASSERT_TRUE(waitUntil([&] { return !deliveries.all.empty(); })) << c.path;
        EXPECT_EQ(deliveries.all[0].image.size(), c.size) << c.path;
    }
}
