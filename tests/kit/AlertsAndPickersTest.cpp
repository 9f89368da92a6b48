// Alerts and action sheets that never block, permissions answered off the main thread, and the
// pickers over a scripted file chooser.
#include "KitFixture.h"

#include "platform/core/MainQueue.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/Button.h"
#include "platform/kit/Color.h"
#include "platform/kit/DocumentPickerController.h"
#include "platform/kit/FileChooser.h"
#include "platform/kit/ImagePickerController.h"
#include "platform/kit/Make.h"
#include "platform/kit/Permissions.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"

#include "support/Screenshot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace orv::platform;
using namespace orv::platform::kit;
namespace kt = orv::platform::kit::testing;

namespace {

// The fixture is itself the delegate of both pickers. Action handlers and delegate calls add lines
// of text to log, so a test checks what happened, how often and in which order by comparing one
// list.
class AlertsAndPickers : public orv::test::KitFixture,
                         public ImagePickerControllerDelegate,
                         public DocumentPickerDelegate {
protected:
    // The base class comes first because it supplies the window. The root is on screen and laid
    // out before any test presents on it, and the scripted chooser then takes the place of the
    // current one.
    void SetUp() override {
        KitFixture::SetUp();
        root = make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        kt::flush();
        FileChooser::setCurrent(chooser);
    }
    // The chooser and the permissions are shared by the whole process, so both are put back or the
    // next test would inherit them. The root is let go before the base class takes down its
    // window.
    void TearDown() override {
        FileChooser::setCurrent(nullptr);
        Permissions::shared().resetForTesting();
        root.reset();
        KitFixture::TearDown();
    }
    // Moves the test clock far enough for the presentations and dismissals used here to finish; no
    // real time has to pass.
    void settle() { kt::advance(*clock, 400); }
    // For answers that arrive on later turns of the event loop: each poll also steps the test
    // clock, so animations go on while real events are being waited for.
    bool settleUntil(const std::function<bool()>& condition) {
        return orv::test::waitUntil([&] {
            kt::advance(*clock, 50);
            return condition();
        });
    }
    // A frame is given in the superview's coordinates, so it is converted from there to the
    // window's (the null target) before its centre is tapped. The view must have a superview.
    void tapView(View& view) { tap(view.superview()->convertRect(view.frame(), nullptr).center()); }
    // The handler records whether anything is still presented when it runs: "presented 0" means
    // the alert had already gone.
    std::shared_ptr<AlertAction> logged(const QString& title, AlertActionStyle style) {
        return AlertAction::make(title, style, [this](AlertAction& action) {
            log << QStringLiteral("%1, presented %2").arg(action.title()).arg(root->presentedViewController() ? 1 : 0);
        });
    }

    // The pickers' delegate.
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker, const QVariantMap& info) override {
        // A movie has no image under this key, which gives a null QImage of size 0x0. That also
        // selects the media URL below, so a clip is logged as "public.movie 0x0 clip.mov".
        const QImage image = info.value(ImagePickerOriginalImageKey).value<QImage>();
        log << QStringLiteral("%1 %2x%3 %4")
                   .arg(info.value(ImagePickerMediaTypeKey).toString())
                   .arg(image.width())
                   .arg(image.height())
                   .arg(info.value(image.isNull() ? ImagePickerMediaURLKey : ImagePickerImageURLKey).toUrl().fileName());
        // Here the delegate dismisses the image picker. The document picker's delegate does not,
        // since that picker has gone by the time it is told.
        picker.dismissViewController(false);
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        log << QStringLiteral("cancelled");
        picker.dismissViewController(false);
    }
    void documentPickerDidPickDocumentsAtURLs(DocumentPickerController&, const QList<QUrl>& urls) override {
        QStringList names;
        for (const QUrl& url : urls)
            names << url.fileName();
        log << QStringLiteral("documents [%1], presented %2").arg(names.join(QLatin1Char(' '))).arg(root->presentedViewController() ? 1 : 0);
    }
    void documentPickerWasCancelled(DocumentPickerController&) override { log << QStringLiteral("documents cancelled"); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The file is
    // closed, and its bytes written out, when file goes out of scope on return.
    QUrl writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }
    //! The fixture as the pickers' (weakly held) delegate, for the test's length.
    std::shared_ptr<AlertsAndPickers> self() {
        // The deleter does nothing because the test framework owns the fixture. The pointer is
        // kept in me; a temporary one would expire at once and leave the pickers without a
        // delegate.
        if (!me)
            me = std::shared_ptr<AlertsAndPickers>(this, [](AlertsAndPickers*) {});
        return me;
    }
    std::shared_ptr<AlertsAndPickers> me;

    std::shared_ptr<ViewController> root;
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    QStringList log;
    QTemporaryDir files;
};

TEST_F(AlertsAndPickers, AnAlertsHandlerRunsAfterItHasGoneAndOnlyTheFirstChoiceCounts) {
    auto alert = AlertController::make(QStringLiteral("Can't Access Photos"), QStringLiteral("Allow it."), AlertControllerStyleAlert);
    alert->addAction(logged(QStringLiteral("Dismiss"), AlertActionStyleCancel));
    alert->addAction(logged(QStringLiteral("Settings"), AlertActionStyleDefault));
    root->presentViewController(alert, true);
    settle();
    ASSERT_EQ(root->presentedViewController(), alert.get());
    EXPECT_EQ(alert->modalPresentationStyle(), ModalPresentationStyleOverCurrentContext);
    // A 270-pt panel in the middle, two buttons side by side (cancel first); the dim takes no choice.
    const QRectF panel = alert->panelView()->frame();
    EXPECT_EQ(panel.width(), AlertController::AlertWidth);
    // The window is 375 by 667, so its middle is (187.5, 333.5).
    EXPECT_EQ(panel.center(), QPointF(187.5, 333.5));
    // Two buttons share the 270-pt panel, 270 / 2 = 135 each.
    EXPECT_EQ(alert->buttonForAction(0)->frame().width(), 135);
    EXPECT_LT(alert->buttonForAction(0)->frame().x(), alert->buttonForAction(1)->frame().x());
    // The panel spans x from 52.5 to 322.5, so this point lies on the dimmed area beside it.
    tap(QPointF(20, 20));
    settle();
    EXPECT_EQ(root->presentedViewController(), alert.get());
    EXPECT_TRUE(root->view()->window()); // the screen stays beneath

    // Three choices in a row with no time passing between them: two taps and a direct trigger. The
    // first one wins, and its handler waits until the alert is gone.
    tapView(*alert->buttonForAction(1));
    tapView(*alert->buttonForAction(0));
    alert->triggerAction(0);
    settle();
    EXPECT_EQ(log, QStringList{QStringLiteral("Settings, presented 0")});
}

TEST_F(AlertsAndPickers, ASheetStacksItsRowsWithCancelApartAndTheDimCancels) {
    auto sheet = AlertController::make(QString(), QString(), AlertControllerStyleActionSheet);
    sheet->addAction(logged(QStringLiteral("One"), AlertActionStyleDefault));
    sheet->addAction(logged(QStringLiteral("Cancel"), AlertActionStyleCancel));
    sheet->addAction(logged(QStringLiteral("Two"), AlertActionStyleDefault));
    root->presentViewController(sheet, true);
    settle();
    // Buttons are looked up by the order in which their actions were added, not by their place on
    // screen, so Cancel is index 1 although it is drawn last.
    const auto frameOf = [&](int index) {
        Button* button = sheet->buttonForAction(index);
        return button->superview()->convertRect(button->frame(), nullptr);
    };
    // Counted up from the bottom of the 667-pt window: Cancel starts at 667 - 8 - 57 = 602, the
    // group above it ends at 594, and its two 57-pt rows start at 480 and 537. The width is 375
    // less 8 on each side.
    EXPECT_EQ(frameOf(0), QRectF(8, 667 - 8 - 57 - 8 - 114, 359, 57));
    EXPECT_EQ(frameOf(2), QRectF(8, 667 - 8 - 57 - 8 - 57, 359, 57));
    EXPECT_EQ(frameOf(1), QRectF(8, 667 - 8 - 57, 359, 57));
    // A point above all the rows. On a sheet this runs the Cancel action's handler, whereas an
    // alert ignores the same kind of tap.
    tap(QPointF(187, 100));
    settle();
    EXPECT_EQ(log, QStringList{QStringLiteral("Cancel, presented 0")});
}

TEST_F(AlertsAndPickers, PermissionsAnswerOffTheMainThreadAndPromptOnceForWaitingRequests) {
    // Guards answers, which the permission callbacks fill from other threads while the test polls
    // it.
    std::mutex mutex;
    QStringList answers;
    std::atomic<int> offMain{0};
    // The name is captured by copy, since the parameter is gone when a returned callback finally
    // runs.
    const auto record = [&](const QString& name) {
        return [&, name](PermissionStatus status) {
            if (!MainQueue::isMainThread())
                ++offMain;
            std::lock_guard lock(mutex);
            answers << QStringLiteral("%1 %2").arg(name).arg(int(status));
        };
    };
    const auto answered = [&](int count) {
        std::lock_guard lock(mutex);
        return answers.size() == count;
    };
    // The desktop defaults: the library is authorised, the camera denied.
    Permissions::shared().request(PermissionKindPhotoLibrary, record(QStringLiteral("library")));
    Permissions::shared().request(PermissionKindCamera, record(QStringLiteral("camera")));
    ASSERT_TRUE(orv::test::waitUntil([&] { return answered(2); }));

    // Not determined: one prompt for both requests; its answer becomes the status.
    Permissions::shared().setStatus(PermissionKindCamera, PermissionStatusNotDetermined);
    // The handler only stores the answer callback, so the prompt stays open while the second
    // request comes in and has to join it.
    std::vector<Permissions::Answer> prompts;
    Permissions::shared().setPromptHandler(PermissionKindCamera, [&](Permissions::Answer answer) {
        EXPECT_TRUE(MainQueue::isMainThread());
        prompts.push_back(std::move(answer));
    });
    Permissions::shared().request(PermissionKindCamera, record(QStringLiteral("first")));
    Permissions::shared().request(PermissionKindCamera, record(QStringLiteral("second")));
    // The prompt is shown on a later turn of the main thread, not inside request().
    ASSERT_TRUE(orv::test::waitUntil([&] { return !prompts.empty(); }));
    EXPECT_EQ(prompts.size(), 1u);
    // Answers from a thread of its own, which must be allowed. The join makes sure that both calls
    // have been made before the results are checked.
    std::thread([answer = prompts.front()] {
        answer(PermissionStatusAuthorized);
        answer(PermissionStatusDenied); // only the first answer counts
    }).join();
    ASSERT_TRUE(orv::test::waitUntil([&] { return answered(4); }));
    EXPECT_EQ(Permissions::shared().status(PermissionKindCamera), PermissionStatusAuthorized);
    // Taken only after the last wait, because answered() locks the same mutex and std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard lock(mutex);
    // The number is the status value, 3 for authorised and 2 for denied. The order of the list
    // follows the order of the requests.
    EXPECT_EQ(answers.mid(0, 2), (QStringList{QStringLiteral("library 3"), QStringLiteral("camera 2")}));
    EXPECT_EQ(answers.mid(2), (QStringList{QStringLiteral("first 3"), QStringLiteral("second 3")}));
    EXPECT_EQ(offMain.load(), 4);
}

TEST_F(AlertsAndPickers, TheImagePickerReportsImagesMoviesAndCancels) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(files.filePath(QStringLiteral("red.jpg"))));
    // An empty pick stands for a chooser closed without a choice. The broken.png row has an
    // image's name but cannot be decoded, and the picker reports that as a cancel, not as an image
    // of size zero.
    const struct {
        std::optional<QList<QUrl>> pick;
        QString expected;
    } rows[] = {
        {QList<QUrl>{QUrl::fromLocalFile(files.filePath(QStringLiteral("red.jpg")))}, QStringLiteral("public.image 64x48 red.jpg")},
        {QList<QUrl>{writeFile(QStringLiteral("clip.mov"), QByteArray(32, 'm'))}, QStringLiteral("public.movie 0x0 clip.mov")},
        {QList<QUrl>{writeFile(QStringLiteral("broken.png"), "not a picture")}, QStringLiteral("cancelled")},
        {std::nullopt, QStringLiteral("cancelled")},
    };
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceTypeCamera));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceTypePhotoLibrary));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        log.clear();
        auto picker = make<ImagePickerController>();
        picker->setMediaTypes({MediaTypeImage, MediaTypeMovie});
        picker->setDelegate(self());
        root->presentViewController(picker, true);
        settle();
        EXPECT_TRUE(log.isEmpty()); // it waits for the chooser
        // The answer is scripted after the picker has opened its request; the document test does
        // it beforehand, so the scripted chooser has to serve both orders.
        chooser->script(row.pick);
        ASSERT_TRUE(settleUntil([&] { return !log.isEmpty(); }));
        // The delegate dismisses the picker while it is being told, so the dismissal is given time
        // to end before the root is checked.
        settle();
        EXPECT_EQ(log, QStringList{row.expected});
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
    // One request per row, so a picker asks the chooser once and does not ask again after an
    // unreadable file.
    EXPECT_EQ(chooser->requests().size(), 4u);
    // The picker's media types must be turned into MIME types, for images and for movies alike.
    EXPECT_TRUE(chooser->requests()[0].mimeTypes.contains(QStringLiteral("image/jpeg")));
    EXPECT_TRUE(chooser->requests()[0].mimeTypes.contains(QStringLiteral("video/quicktime")));
}

TEST_F(AlertsAndPickers, TheDocumentPickerGoesBeforeItTellsItsDelegate) {
    const QUrl a = writeFile(QStringLiteral("a.txt"), "a");
    const QUrl b = writeFile(QStringLiteral("b.txt"), "b");
    // With single selection a pick of two files is cut to the first. An empty list is still a pick
    // and reaches the delegate as "documents []"; only a missing list counts as a cancel.
    const struct {
        bool multiple;
        std::optional<QList<QUrl>> pick;
        QString expected;
    } rows[] = {
        {false, QList<QUrl>{a, b}, QStringLiteral("documents [a.txt], presented 0")},
        {true, QList<QUrl>{a, b}, QStringLiteral("documents [a.txt b.txt], presented 0")},
        {false, QList<QUrl>{}, QStringLiteral("documents [], presented 0")},
        {false, std::nullopt, QStringLiteral("documents cancelled")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        log.clear();
        auto picker = make<DocumentPickerController>(QStringList{MediaTypeData}, DocumentPickerModeImport);
        picker->setAllowsMultipleSelection(row.multiple);
        picker->setDelegate(self());
        chooser->script(row.pick);
        root->presentViewController(picker, true);
        ASSERT_TRUE(settleUntil([&] { return !log.isEmpty(); }));
        // No settling is needed first: the "presented 0" in the logged line was recorded inside
        // the delegate call itself.
        EXPECT_EQ(log, QStringList{row.expected});
        EXPECT_EQ(chooser->requests().back().allowsMultipleSelection, row.multiple);
    }
}

} // namespace

namespace {

TEST_F(AlertsAndPickers, AlertScreenshot) {
    // A fixed colour beneath the dim, so the rendered picture depends on the alert alone.
    root->view()->setBackgroundColor(Color(QColor(230, 236, 240)));
    auto alert = AlertController::make(QStringLiteral("Can't Access Camera"),
                                       QStringLiteral("Make sure to allow camera access for this app in your privacy settings."),
                                       AlertControllerStyleAlert);
    alert->addAction(AlertAction::make(QStringLiteral("Dismiss"), AlertActionStyleCancel));
    alert->addAction(AlertAction::make(QStringLiteral("Settings"), AlertActionStyleDefault));
    root->presentViewController(alert, true);
    settle();
    EXPECT_SCREENSHOT(kt::render(*window), "tests/kit/screenshots/alert.png");
}

} // namespace

namespace {

// Looks at visible dialogs only, so one that is closed but not yet deleted is not taken for the
// open one. Gives null when there is none.
QFileDialog* openFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(DialogFileChooser, OpensWithoutBlockingAndAnswersFromTheDialog) {
    QTemporaryDir files;
    const QString path = QDir(files.path()).filePath(QStringLiteral("picked.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    DialogFileChooser chooser;
    ChooseRequest request;
    request.title = QStringLiteral("Upload Document");
    request.mimeTypes = {QStringLiteral("text/plain")};
    // The length counts the answers, and an empty entry is a cancel, so a repeated answer would
    // show as well.
    std::vector<std::optional<QList<QUrl>>> answers;
    chooser.choose(request, [&](std::optional<QList<QUrl>> urls) { answers.push_back(std::move(urls)); });
    // choose() has returned while the dialog is open: no nested event loop.
    QFileDialog* dialog = openFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(dialog->windowTitle(), request.title);
    // The request leaves multiple selection at its default, which must give a dialog for one
    // existing file.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(files.path());
    dialog->selectFile(path);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept"); // as the Open button does
    EXPECT_TRUE(answers.empty()); // answered on a later turn
    ASSERT_TRUE(orv::test::waitUntil([&] { return !answers.empty(); }));
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(*answers[0], QList<QUrl>{QUrl::fromLocalFile(path)});

    // The same chooser serves a second request. Rejecting its dialog must answer with no list at
    // all, not with an empty one.
    chooser.choose(request, [&](std::optional<QList<QUrl>> urls) { answers.push_back(std::move(urls)); });
    ASSERT_TRUE(orv::test::waitUntil([&] { return openFileDialog() != nullptr; }));
    openFileDialog()->reject();
    ASSERT_TRUE(orv::test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers[1]);
}

} // namespace
