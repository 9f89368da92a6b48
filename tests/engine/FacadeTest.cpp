/*
 * Tests the static facade without a service, mostly in the state before it has settings. A table
 * of refusal cases drives one parameterised test, which raises the screen flags a case asks for,
 * makes the call on a worker thread and compares the recorded answer with the log. The other tests
 * cover queries, pending names, screen flags, bundle resources and application events. The
 * facade's state is shared by the whole process, and no test here initialises it successfully. The
 * tests that raise screen flags or change the input flag put them back.
 */
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "platform/app/Application.h"
#include "platform/core/NotificationCenter.h"
#include "support/CompletionRecorder.h"
#include "support/TestSupport.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVMVMessagingViewController.h"
#include "ui/screens/ORVConversationListViewController.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>

#include <functional>
#include <ostream>
#include <thread>

// GoogleTest finds a printer through the namespace of the printed type. QString is in the global
// namespace, so this overload must stay outside the anonymous one below, or failed comparisons
// would no longer show the text in this form.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using orv::test::LogCapture;

using orv::test::Answer;
using orv::test::recordInto;

std::shared_ptr<ORVSettings> settingsWithId(const QString& integrationId) {
    return ORVSettings::settingsWithIntegrationId(integrationId);
}

// One refused call with what it must produce. The text is expected twice, as the description in
// the answer and, after the level's tag, as the log line. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits and underscores.
struct RefusalCase {
    const char* name;
    std::function<void(ORVErrorUserInfoCompletion)> call;
    QString level;
    QString text;
    // The two flags say which screens count as shown during the call. They stand last with a
    // default, so most rows can leave them out.
    bool conversationShown = false;
    bool listShown = false;
};

// A completion without user information carries the refusal's on its error; handed on in the
// shape of the others.
void answerAsRefusal(const ORVErrorUserInfoCompletion& done, const std::optional<ORVError>& error) {
    // A failed assertion leaves just this helper. The completion is then not called, and the count
    // of answers in the test fails as well.
    ASSERT_TRUE(error.has_value());
    // The error is rebuilt from its domain and code alone and its user information goes into the
    // second argument. The test can then expect an empty map on the error for these calls too.
    done(ORVError(error->domain, error->code), error->userInfo);
}

// Prints a case by its name; without a printer GoogleTest would fall back to dumping the object's
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// Lowers both screen flags after each case, whether the case raised them or not. TearDown also
// runs when an assertion ended the test early, so a failure does not carry a raised flag into the
// next case.
class FacadeRefusals : public ::testing::TestWithParam<RefusalCase> {
protected:
    void TearDown() override {
        ORVConversationViewController().viewDidDisappear();
        ORVConversationListViewController().viewDidDisappear();
    }
};

// Every refusal answers at once on the caller's thread (here a worker thread, so a hop to the
// main thread would show), with the 400 error, "bad_request" and the text, and logs the text.
TEST_P(FacadeRefusals, AnswerAtOnceOnTheCallersThread) {
    const RefusalCase& c = GetParam();
    // Raised before the call to show that a facade without settings refuses for that reason even
    // while screens are showing.
    if (c.conversationShown) {
        ORVConversationViewController().viewDidAppear();
    }
    if (c.listShown) {
        ORVConversationListViewController().viewDidAppear();
    }
    LogCapture log;
    Answer answer;
    std::thread::id caller;
    // Starts at -1 so that it differs from a real count. The worker sets it right after the call
    // returns: 1 means answered once by then, 0 would mean that the answer was still to come.
    int callsWhenReturned = -1;
    std::thread worker([&] {
        caller = std::this_thread::get_id();
        c.call(recordInto(answer));
        callsWhenReturned = answer.calls;
    });
    // The lambda writes to locals of this test, so it must have finished before they are read.
    worker.join();

    EXPECT_EQ(callsWhenReturned, 1);
    EXPECT_EQ(answer.thread, caller);
    ASSERT_TRUE(answer.error.has_value());
    EXPECT_EQ(answer.error->domain, QStringLiteral("ORVErrorDomainIdentifier"));
    EXPECT_EQ(answer.error->code, 400);
    // The details travel beside the error and not on it: its own map is empty, while the second
    // argument holds the code, the status and the description.
    EXPECT_TRUE(answer.error->userInfo.isEmpty());
    EXPECT_EQ(answer.userInfo.size(), 3);
    EXPECT_EQ(answer.userInfo.value(ORVErrorCodeIdentifier).toString(), QStringLiteral("bad_request"));
    EXPECT_EQ(answer.userInfo.value(ORVStatusCodeIdentifier).toLongLong(), 400);
    EXPECT_EQ(answer.userInfo.value(ORVErrorDescriptionIdentifier).toString(), c.text);
    // For the nil settings case this gives "<ORVMESSAGINGSDK::ERROR> Init called with nil
    // settings, aborting init sequence!". The single line also shows that the refusal is logged
    // once. Passing both values in one arg call keeps a percent sign in the text from being taken
    // for a placeholder.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("<ORVMESSAGINGSDK::%1> %2").arg(c.level, c.text)});
    // A refused initialisation must not leave its settings behind, or later calls would pass for
    // initialised.
    EXPECT_EQ(OrvMessagingSdk::settings(), nullptr);
}

// Expected texts that serve more than one purpose or case are named here; those used by a single
// case stand in its row.
const QString kNilSettings = QStringLiteral("Init called with nil settings, aborting init sequence!");
const QString kNoIntegrationId =
    QStringLiteral("Provided settings did not have an integration id, aborting init sequence!");
const QString kNotAServiceIdentifier = QStringLiteral(
    "Provided settings have an integration id or region with characters other than letters, digits, "
    "\"-\" and \"_\", aborting init sequence!");
// The id holds a small and a capital letter, a digit, an underscore and a dash, so it passes the
// character check with each permitted kind. A refusal can then come from the region alone.
std::shared_ptr<ORVSettings> settingsWithRegion(const QString& region) {
    auto settings = settingsWithId(QStringLiteral("int_1-A"));
    settings->setRegion(region);
    return settings;
}
// One message covers both a null and an empty identifier; the cases below try both.
const QString kNoExternalId = QStringLiteral("Login called with nil or empty externalId. Call logout instead!");
const QString kNoJwt = QStringLiteral("Login called with nil or empty jwt. Ignoring!");
const QString kLoginEarly = QStringLiteral("Login called before settings have been initialized. Ignoring!");
const QString kLogoutEarly = QStringLiteral("Logout called before settings have been initialized. Ignoring!");

// Rows give the name, the call, the log level, the text and, where needed, the two screen flags.
// Refused initialisations are logged as errors, the other refusals as warnings. The last lambda
// names the tests, for example
// Facade/FacadeRefusals.AnswerAtOnceOnTheCallersThread/InitNilSettings.
INSTANTIATE_TEST_SUITE_P(
    Facade, FacadeRefusals,
    ::testing::Values(
        RefusalCase{"InitNilSettings", [](auto done) { OrvMessagingSdk::initWithSettings(nullptr, done); },
                    QStringLiteral("ERROR"), kNilSettings},
        RefusalCase{"InitEmptyIntegrationId",
                    [](auto done) { OrvMessagingSdk::initWithSettings(settingsWithId(QStringLiteral("")), done); },
                    QStringLiteral("ERROR"), kNoIntegrationId},
        RefusalCase{"InitNullIntegrationId",
                    [](auto done) { OrvMessagingSdk::initWithSettings(settingsWithId(QString()), done); },
                    QStringLiteral("ERROR"), kNoIntegrationId},
        RefusalCase{"InitBlankIntegrationId",
                    [](auto done) {
                        // An id made of nothing but white space counts as no id, line breaks and
                        // tabs included, so it gets that message and not the one about characters.
                        OrvMessagingSdk::initWithSettings(settingsWithId(QStringLiteral(" \n\t \r\n")), done);
                    },
                    QStringLiteral("ERROR"), kNoIntegrationId},
        // Either would become part of the configuration host's name.
        RefusalCase{"InitIntegrationIdNamingAnotherHost",
                    [](auto done) {
                        // The letters would pass; the dot and the slash are what the check
                        // refuses.
                        OrvMessagingSdk::initWithSettings(settingsWithId(QStringLiteral("attacker.example/")),
                                                          done);
                    },
                    QStringLiteral("ERROR"), kNotAServiceIdentifier},
        RefusalCase{"InitIntegrationIdWithSpaces",
                    [](auto done) {
                        // The spaces around a valid id are not trimmed away. Unlike a blank id,
                        // this one counts as given and is refused for its characters.
                        OrvMessagingSdk::initWithSettings(settingsWithId(QStringLiteral(" int1 ")), done);
                    },
                    QStringLiteral("ERROR"), kNotAServiceIdentifier},
        RefusalCase{"InitRegionNamingAnotherHost",
                    [](auto done) {
                        // Starts like an ordinary region, so a check of the beginning alone would
                        // let it through; the whole string has to match.
                        OrvMessagingSdk::initWithSettings(
                            settingsWithRegion(QStringLiteral("eu.attacker.example/")), done);
                    },
                    QStringLiteral("ERROR"), kNotAServiceIdentifier},
        RefusalCase{"InitRegionWithANonAsciiLetter",
                    [](auto done) {
                        // The first character is a letter in Unicode, but the check means the
                        // ASCII letters only.
                        OrvMessagingSdk::initWithSettings(settingsWithRegion(QStringLiteral("\u00e9u")),
                                                          done);
                    },
                    QStringLiteral("ERROR"), kNotAServiceIdentifier},
        RefusalCase{"LoginEmptyExternalId",
                    [](auto done) { OrvMessagingSdk::login(QStringLiteral(""), QStringLiteral("jwt"), done); },
                    QStringLiteral("WARNING"), kNoExternalId},
        // The external identifier is checked before the token.
        RefusalCase{"LoginNullExternalIdAndJwt",
                    [](auto done) { OrvMessagingSdk::login(QString(), QString(), done); }, QStringLiteral("WARNING"),
                    kNoExternalId},
        RefusalCase{"LoginEmptyJwt",
                    [](auto done) { OrvMessagingSdk::login(QStringLiteral("user"), QStringLiteral(""), done); },
                    QStringLiteral("WARNING"), kNoJwt},
        RefusalCase{"LoginNotInitialized",
                    [](auto done) { OrvMessagingSdk::login(QStringLiteral("user"), QStringLiteral("jwt"), done); },
                    QStringLiteral("WARNING"), kLoginEarly},
        // Not being initialised is checked before the screens.
        RefusalCase{"LoginNotInitializedOnConversationScreen",
                    [](auto done) { OrvMessagingSdk::login(QStringLiteral("other"), QStringLiteral("jwt"), done); },
                    QStringLiteral("WARNING"), kLoginEarly, true, true},
        RefusalCase{"LogoutNotInitialized", [](auto done) { OrvMessagingSdk::logoutWithCompletionHandler(done); },
                    QStringLiteral("WARNING"), kLogoutEarly, true, true},
        RefusalCase{"LoadConversationNotInitialized",
                    [](auto done) { OrvMessagingSdk::loadConversation(QStringLiteral("c1"), done); },
                    QStringLiteral("WARNING"),
                    QStringLiteral("Load conversation called before settings have been initialized. Ignoring!")},
        RefusalCase{"GetConversationsNotInitialized",
                    [](auto done) {
                        // This completion takes a list where the recorder expects a map. The
                        // wrapper checks that the list is empty and passes the error on in the
                        // common shape.
                        OrvMessagingSdk::getConversations(
                            [done](const std::optional<ORVError>& error,
                                   const QList<std::shared_ptr<ORVConversation>>& conversations) {
                                EXPECT_TRUE(conversations.isEmpty());
                                answerAsRefusal(done, error);
                            });
                    },
                    QStringLiteral("WARNING"),
                    QStringLiteral("Get conversations called before settings have been initialized. Ignoring!")},
        RefusalCase{"ConversationByIdNotInitialized",
                    [](auto done) {
                        // As with the list, the second argument is checked here, where a refusal
                        // must bring no conversation, and the error is handed on.
                        OrvMessagingSdk::conversationById(
                            QStringLiteral("c1"),
                            [done](const std::optional<ORVError>& error, const std::shared_ptr<ORVConversation>& found) {
                                EXPECT_EQ(found, nullptr);
                                answerAsRefusal(done, error);
                            });
                    },
                    QStringLiteral("WARNING"),
                    QStringLiteral("Get Conversation by ID called before settings have been initialized. Ignoring!")},
        RefusalCase{"GetMoreConversationsNotInitialized",
                    [](auto done) {
                        // This completion carries the error alone, so there is nothing else to
                        // check before handing it on.
                        OrvMessagingSdk::getMoreConversations(
                            [done](const std::optional<ORVError>& error) { answerAsRefusal(done, error); });
                    },
                    QStringLiteral("WARNING"),
                    QStringLiteral("Get more conversations called before settings have been initialized. Ignoring!")},
        RefusalCase{"CreateConversationNotInitialized",
                    [](auto done) {
                        OrvMessagingSdk::createConversation(QStringLiteral("n"), {}, {}, {}, std::nullopt,
                                                            std::nullopt, done);
                    },
                    QStringLiteral("WARNING"),
                    QStringLiteral("Create conversation called before settings have been initialized. Ignoring!")},
        RefusalCase{"UpdateConversationNotInitialized",
                    [](auto done) {
                        OrvMessagingSdk::updateConversationById(QStringLiteral("c1"), QStringLiteral("n"), {}, {},
                                                                std::nullopt, done);
                    },
                    QStringLiteral("WARNING"),
                    QStringLiteral("Update conversation called before settings have been initialized. Ignoring!")}),
    [](const auto& info) { return std::string(info.param.name); });

// The completion is optional. The facade has to test for null before answering, and the log is
// then the only sign of the refusal.
TEST(Facade, RefusalWithoutCompletionOnlyLogs) {
    LogCapture log;
    // The token is valid in form, so the null identifier alone causes this refusal.
    OrvMessagingSdk::login(QString(), QStringLiteral("jwt"), nullptr);
    OrvMessagingSdk::initWithSettings(nullptr, nullptr);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("<ORVMESSAGINGSDK::WARNING> ") + kNoExternalId,
                                        QStringLiteral("<ORVMESSAGINGSDK::ERROR> ") + kNilSettings}));
}

// Without initialisation there is nothing to destroy, so the call leaves a single warning. The
// queries that follow have to cope with the absent dependency manager.
TEST(Facade, DestroyAndQueriesBeforeInitialisation) {
    LogCapture log;
    OrvMessagingSdk::destroy();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "<ORVMESSAGINGSDK::WARNING> Tried to destroy without being initialized first. Ignoring!")});
    EXPECT_FALSE(OrvMessagingSdk::isUserLoggedIn());
    EXPECT_EQ(OrvMessagingSdk::dependencyManager(), nullptr);
    // Emptied so that the comparison below sees just the line from isPreparedToShow, which both
    // answers false and logs.
    log.clear();
    EXPECT_FALSE(OrvMessagingSdk::isPreparedToShow());
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("<ORVMESSAGINGSDK::ERROR> Show called before settings have been initialized!")});
}

TEST(Facade, PendingNamesOnlyOnceTheHostGaveThem) {
    // Holds as long as nothing earlier in the process has given names, since they are kept by the
    // static facade.
    EXPECT_FALSE(OrvMessagingSdk::pendingUserNames().has_value());
    OrvMessagingSdk::setUserFirstName(QStringLiteral("Ada"), QString());
    const auto names = OrvMessagingSdk::pendingUserNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->first, QStringLiteral("Ada"));
    // Tests for null and not for emptiness: a name that the host left out stays distinct from one
    // given as an empty string.
    EXPECT_TRUE(names->second.isNull());
}

// Calls the appearance methods directly, with no window, because the flags depend on those calls
// alone.
TEST(Facade, ScreenFlagsFollowAppearAndDisappear) {
    ORVConversationViewController conversation;
    ORVConversationListViewController list;
    EXPECT_FALSE(OrvMessagingSdk::isConversationShown());
    conversation.viewDidAppear();
    EXPECT_TRUE(OrvMessagingSdk::isConversationShown());
    EXPECT_FALSE(OrvMessagingSdk::isConversationListShown());
    // The list appears before the conversation disappears, so for a moment both are up. With one
    // flag for both screens, the late disappearance would wrongly mark the list as hidden.
    list.viewDidAppear();
    conversation.viewDidDisappear();
    EXPECT_FALSE(OrvMessagingSdk::isConversationShown());
    EXPECT_TRUE(OrvMessagingSdk::isConversationListShown());
    list.viewDidDisappear();
    EXPECT_FALSE(OrvMessagingSdk::isConversationListShown());

    int posts = 0;
    // The observer reads the value while the notification is being delivered, which shows that the
    // flag is changed before the post.
    auto token = orv::platform::NotificationCenter::defaultCenter().addObserver(
        ORVInputDisplayedDidChangeNotification, [&](const orv::platform::Notification&) {
            ++posts;
            EXPECT_FALSE(ORVMVMessagingViewController::isInputDisplayed());
        });
    EXPECT_TRUE(ORVMVMessagingViewController::isInputDisplayed());
    ORVMVMessagingViewController::setInputDisplayed(false);
    EXPECT_EQ(posts, 1);
    // Removed before the flag goes back to true, since the observer would be called again and its
    // expectation of false would fail.
    token.reset();
    // The flag is shared by the process, so its starting value is restored for later tests.
    ORVMVMessagingViewController::setInputDisplayed(true);
}

// Images are asked for by name without an extension. An unknown name gives a null image, which
// callers can test for.
TEST(Facade, ResourceBundleImages) {
    const QImage avatar = OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("defaultAvatar"));
    EXPECT_EQ(avatar.size(), QSize(40, 40));
    for (const auto* name : {"mediaButton", "paperClip", "locationIcon", "backArrow"}) {
        EXPECT_FALSE(OrvMessagingSdk::getImageFromResourceBundle(QString::fromLatin1(name)).isNull()) << name;
    }
    EXPECT_TRUE(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("noSuchImage")).isNull());
    EXPECT_EQ(OrvMessagingSdk::getResourceBundle(), QStringLiteral(":/OrvMessagingSdk.bundle"));
}

TEST(Facade, ResourcesResolveOnlyInsideTheBundle) {
    // Some resource outside the bundle (Qt brings its own) must not be reachable through "../".
    QString outside;
    // Takes the first file outside the bundle that has an extension, because pathForResource wants
    // name and type as separate arguments.
    for (QDirIterator it(QStringLiteral(":/"), QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        if (file.isFile() && !file.suffix().isEmpty() &&
            !file.filePath().startsWith(QStringLiteral(":/OrvMessagingSdk.bundle/"))) {
            outside = file.filePath();
            break;
        }
    }
    // With no such file the refusal below would have nothing to refuse, so the test stops here.
    ASSERT_FALSE(outside.isEmpty());
    const QFileInfo file(outside);
    // Builds a way out of the bundle: for ":/fonts/a.b.png" the path without its colon is "/fonts"
    // and the base name "a.b", which gives "../fonts/a.b" with the type "png". Both base name and
    // suffix split at the last dot, so together they name the file again.
    const QString name =
        QStringLiteral("..") + file.path().mid(1) + QLatin1Char('/') + file.completeBaseName();
    EXPECT_TRUE(OrvMessagingSdk::pathForResource(name, file.suffix()).isNull()) << name.toStdString();
    // The counterpart: a plain name still resolves, so the null above is not the answer to
    // everything.
    EXPECT_EQ(OrvMessagingSdk::pathForResource(QStringLiteral("defaultAvatar"), QStringLiteral("png")),
              QStringLiteral(":/OrvMessagingSdk.bundle/defaultAvatar.png"));
}

TEST(Facade, FollowsTheApplicationEvents) {
    auto& application = orv::platform::Application::shared();
    LogCapture log;
    // Launching is what makes the icon font available. An empty log shows that this went without
    // complaint.
    application.didFinishLaunching();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Must hold before the metrics are taken, because Qt quietly substitutes another font when a
    // family is unknown.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("ios7-icon")));
    const QFontMetrics icons{QFont(QStringLiteral("ios7-icon"), 35)};
    // The code point lies in Unicode's private use area, where ordinary fonts have no agreed
    // character. The width check then makes sure that drawing it takes up space.
    EXPECT_TRUE(icons.inFontUcs4(0xF145));
    EXPECT_GT(icons.horizontalAdvance(QString(QChar(0xF145))), 0);

    // Launching alone does not raise this flag; becoming active does.
    EXPECT_FALSE(OrvMessagingSdk::didBecomeActiveOnce());
    application.didEnterBackground();
    application.didBecomeActive();
    EXPECT_TRUE(OrvMessagingSdk::didBecomeActiveOnce());
    // A launch from a payload that is not the library's leaves the launch flag alone.
    application.didFinishLaunching(
        {{orv::platform::ApplicationLaunchOptionsRemoteNotificationKey, QVariantMap{{QStringLiteral("aps"), 1}}}});
    EXPECT_FALSE(OrvMessagingSdk::wasLaunchedFromPushNotification());
}

} // namespace
