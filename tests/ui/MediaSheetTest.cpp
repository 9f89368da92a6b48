// The conversation screen's media sheet: its entries over the menu items, the host's usage
// descriptions and the camera; the permission alerts; the pickers through a scripted chooser up
// to the hand-over of photos, movies and documents.
#include "ui/MediaFixture.h"

#include "foundation/ORVSettings.h"
#include "platform/kit/Button.h"
#include "platform/kit/DocumentPickerController.h"
#include "platform/kit/Label.h"
#include "platform/kit/TestingInput.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVPhotoConfirmationViewController.h"

#include "support/FakePositionProvider.h"
#include "support/Screenshot.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace orv::platform::kit;
namespace kt = orv::platform::kit::testing;
using orv::test::MediaFixture;

namespace {

// These repeat keys from the fixture's UsageKeys. declare() goes through that list alone, so a key
// missing there would be ignored without an error.
const QString Camera = QStringLiteral("NSCameraUsageDescription");
const QString CameraAdd = QStringLiteral("NSPhotoLibraryAddUsageDescription");
const QString Library = QStringLiteral("NSPhotoLibraryUsageDescription");
const QString WhenInUse = ORVLocationWhenInUseUsageDescriptionKey;
const QString Always = ORVLocationAlwaysUsageDescriptionKey;
const QStringList AllItems{ORVMenuItemCamera, ORVMenuItemGallery, ORVMenuItemDocument, ORVMenuItemLocation};
const QString TakePhoto = QStringLiteral("Take Photo");
const QString PhotoLibrary = QStringLiteral("Photo & Video Library");
const QString UploadDocument = QStringLiteral("Upload Document");
const QString ShareLocation = QStringLiteral("Share Location");
const QString Cancel = QStringLiteral("Cancel");

// Offers two ways to the sheet: openSheet calls the screen directly and returns what it presents,
// while choose goes through real taps and picks an entry.
class MediaSheet : public MediaFixture {
protected:
    //! Taps the media button's path (the composer's delegate call) and returns the sheet shown.
    std::shared_ptr<AlertController> openSheet() {
        // Calling the delegate method works even when the composer shows no media button, which
        // the rows with nothing but Cancel need. The result is null if no sheet came up.
        screen->messageInputViewDidSelectMediaButton(*screen->chatInputView());
        settle();
        return presented<AlertController>();
    }

    //! Taps the composer's media button, then the sheet's entry with that title.
    void choose(const QString& title) {
        // The ASSERT macros return from the function they are in and need it to be void, which is
        // why choose reports failures itself and returns nothing.
        ASSERT_TRUE(screen->chatInputView()->mediaButton());
        tapView(*screen->chatInputView()->mediaButton());
        settle();
        const auto sheet = presented<AlertController>();
        ASSERT_TRUE(sheet);
        // Button indexes follow the order of the actions, so the title's position is also the
        // button's. indexOf gives -1 for a missing entry, and the check then names the title.
        const int index = int(actionTitles(*sheet).indexOf(title));
        ASSERT_GE(index, 0) << title.toStdString();
        tapView(*sheet->buttonForAction(index));
        settle();
    }

    // The QFile is closed when it goes out of scope at the return, so the bytes are on disk before
    // anyone gets the URL. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    QUrl writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // A real image file is needed because the picked photo is decoded later and its size compared.
    // save() chooses the format from the name's suffix.
    QUrl writePhoto(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path));
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir files;
};

TEST_F(MediaSheet, EntriesFollowTheMenuItemsTheUsageDescriptionsAndTheCamera) {
    struct Row {
        const char* name;
        QStringList items;
        QStringList declared;
        bool camera;
        QStringList entries;
    };
    // An entry needs its menu item and its description, and the camera needs more: a device and
    // both the camera and the photo-saving description. So the row with Camera and Library
    // declared has no Take Photo, while Camera with CameraAdd has it. For location, either of the
    // two descriptions is enough. The entries are listed in the order they are shown, with Cancel
    // last.
    const QList<Row> rows{
        {"everything", AllItems, {Camera, CameraAdd, Library, WhenInUse}, true,
         {TakePhoto, PhotoLibrary, UploadDocument, ShareLocation, Cancel}},
        {"no camera on the device", AllItems, {Camera, CameraAdd, Library, WhenInUse}, false,
         {PhotoLibrary, UploadDocument, ShareLocation, Cancel}},
        {"nothing declared: documents need no description", AllItems, {}, true, {UploadDocument, Cancel}},
        {"camera without the photo-saving description", {ORVMenuItemCamera}, {Camera, Library}, true, {Cancel}},
        {"camera with both descriptions", {ORVMenuItemCamera}, {Camera, CameraAdd}, true, {TakePhoto, Cancel}},
        {"library", {ORVMenuItemGallery}, {Library}, false, {PhotoLibrary, Cancel}},
        {"location when in use", {ORVMenuItemLocation}, {WhenInUse}, false, {ShareLocation, Cancel}},
        {"location always", {ORVMenuItemLocation}, {Always}, false, {ShareLocation, Cancel}},
        {"location undeclared", {ORVMenuItemLocation}, {Library}, false, {Cancel}},
        {"no menu items", {}, {Camera, CameraAdd, Library, WhenInUse}, true, {Cancel}},
        {"an unknown item", QStringList{QStringLiteral("takeVideo")}, {Camera, CameraAdd}, true, {Cancel}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        declare(row.declared);
        ImagePickerController::setCameraAvailableForTesting(row.camera);
        // Descriptions and camera are set before the screen is built, and each row gets a new
        // screen, so no row sees the choices of another.
        show(row.items);
        // Cancel is present in all the rows, so the button is worth showing from two entries on:
        // {UploadDocument, Cancel} gives true, {Cancel} alone false.
        EXPECT_EQ(screen->shouldDisplayMediaButton(), std::optional<bool>(row.entries.size() > 1));
        const auto sheet = openSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(actionTitles(*sheet), row.entries);
        EXPECT_EQ(sheet->title(), QString());
        EXPECT_EQ(sheet->message(), QString());
        EXPECT_EQ(sheet->actions().back()->style(), AlertActionStyleCancel);
        // A large screen would anchor it at the centre of the screen's view, without an arrow.
        const PopoverPresentation* popover = sheet->popoverPresentationController();
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->sourceView.lock().get(), screen->view());
        // The anchor is a rectangle without size in the middle of the view, and no permitted
        // direction means no arrow.
        EXPECT_EQ(popover->sourceRect, QRectF(screen->view()->bounds().center(), QSizeF(0, 0)));
        EXPECT_EQ(popover->permittedArrowDirections, 0);
        // Cancel only closes it.
        tapView(*sheet->buttonForAction(int(row.entries.size()) - 1));
        settle();
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_TRUE(delegate->log.isEmpty()) << delegate->log.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(MediaSheet, WhenSendingIsImpossibleTheBannerShakesAndNoSheetOpens) {
    declare({Library});
    show(AllItems);
    delegate->canSend = false;
    // Motion is switched on for this test because the shake is seen only between its start and its
    // end.
    kt::RealMotion motion;
    screen->messageInputViewDidSelectMediaButton(*screen->chatInputView());
    // 50 ms is inside the shake, so the label has to be displaced. The 400 ms of settle() below
    // outlast it and the transform must be the identity again.
    kt::advance(*clock, 50);
    EXPECT_NE(screen->errorMessageOverlay()->textLabel()->transform(), QTransform());
    settle();
    EXPECT_EQ(screen->errorMessageOverlay()->textLabel()->transform(), QTransform());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// Each row refuses access in its own way and must end in the same kind of alert. The Settings
// button opens the settings once, and neither the chooser nor the delegate is reached.
TEST_F(MediaSheet, RefusedAccessShowsItsAlertWithDismissAndSettingsAndSendsNothing) {
    struct Row {
        const char* name;
        QString entry;
        std::function<void()> refuse;
        QString title;
        QString message;
    };
    // Declared outside the table because the location row's lambda fills it, and the fake has to
    // live on while the screen asks it for permission.
    std::unique_ptr<orv::testing::FakeLocation> location;
    const QList<Row> rows{
        {"camera (the desktop default)", TakePhoto, [] {}, QStringLiteral("Can't Access Camera"),
         QStringLiteral("Make sure to allow camera access for this app in your privacy settings.")},
        {"photos denied", PhotoLibrary,
         [] { Permissions::shared().setStatus(PermissionKindPhotoLibrary, PermissionStatusDenied); },
         QStringLiteral("Can't Access Photos"),
         QStringLiteral("Make sure to allow photos access for this app in your privacy settings.")},
        {"photos restricted", PhotoLibrary,
         [] { Permissions::shared().setStatus(PermissionKindPhotoLibrary, PermissionStatusRestricted); },
         QStringLiteral("Can't Access Photos"),
         QStringLiteral("Make sure to allow photos access for this app in your privacy settings.")},
        {"photos prompt closed without a choice", PhotoLibrary,
         [] {
             // The prompt answers that the status is still undetermined. This has to count as a
             // refusal, otherwise the tap would end without any reaction.
             Permissions::shared().setStatus(PermissionKindPhotoLibrary, PermissionStatusNotDetermined);
             Permissions::shared().setPromptHandler(PermissionKindPhotoLibrary, [](Permissions::Answer answer) {
                 answer(PermissionStatusNotDetermined);
             });
         },
         QStringLiteral("Can't Access Photos"),
         QStringLiteral("Make sure to allow photos access for this app in your privacy settings.")},
        {"location denied", ShareLocation,
         [&] { location = std::make_unique<orv::testing::FakeLocation>(orv::platform::LocationAuthorizationStatusDenied); },
         QStringLiteral("Can't Access Location"),
         QStringLiteral("Make sure to allow location access for this app in your privacy settings.")},
    };
    // The count runs on over all rows, so each row remembers its value before the tap and expects
    // one more.
    int settingsOpened = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset comes first: it clears the status and prompt handler of the previous row, and
        // the settings opener and the refusal are then set on top of it.
        Permissions::shared().resetForTesting();
        Permissions::shared().setSettingsOpener([&] { ++settingsOpened; });
        // Whether there is a camera and whether it may be used are separate questions. Without a
        // camera the Take Photo entry would be missing and its refusal could not be tested.
        ImagePickerController::setCameraAvailableForTesting(true);
        declare({Camera, CameraAdd, Library, WhenInUse});
        // The refusal is in place before the screen is built, so the fake location provider exists
        // when the screen first needs one.
        row.refuse();
        show(AllItems);
        const int opened = settingsOpened;
        choose(row.entry);
        // Sheet and alert are both AlertControllers. choose() has already let the sheet go, and
        // the style check below makes sure that this is the alert.
        ASSERT_TRUE(settleUntil([&] { return presented<AlertController>() != nullptr; }));
        const auto alert = presented<AlertController>();
        EXPECT_EQ(alert->preferredStyle(), AlertControllerStyleAlert);
        EXPECT_EQ(alert->title(), row.title);
        EXPECT_EQ(alert->message(), row.message);
        EXPECT_EQ(actionTitles(*alert), (QStringList{QStringLiteral("Dismiss"), QStringLiteral("Settings")}));
        EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyleCancel);
        EXPECT_EQ(alert->actions()[1]->style(), AlertActionStyleDefault);
        tapView(*alert->buttonForAction(1));
        settle();
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_EQ(settingsOpened, opened + 1);
        EXPECT_TRUE(chooser->requests().empty());
        EXPECT_TRUE(delegate->log.isEmpty());
        EXPECT_TRUE(screen->pendingMessages().isEmpty());
        // Ends the fake provider together with its row; in the other rows the pointer is empty and
        // this does nothing.
        location.reset();
    }
}

TEST_F(MediaSheet, APickedPhotoIsConfirmedOnceThePickerHasGoneAndSentOnSend) {
    declare({Library});
    show(AllItems);
    // The chooser is told its answer in advance, since it is asked while choose() is still
    // running.
    chooser->pick({writePhoto(QStringLiteral("beach.png"), QSize(40, 30))});
    choose(PhotoLibrary);
    // The library asks for images and movies, modal to nothing in this offscreen window.
    ASSERT_TRUE(settleUntil([&] { return presented<ORVPhotoConfirmationViewController>() != nullptr; }));
    ASSERT_EQ(chooser->requests().size(), 1u);
    EXPECT_TRUE(chooser->requests()[0].mimeTypes.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(chooser->requests()[0].mimeTypes.contains(QStringLiteral("video/mp4")));
    const auto confirmation = presented<ORVPhotoConfirmationViewController>();
    EXPECT_EQ(confirmation->titleText(), QStringLiteral("Confirm Photo"));
    EXPECT_EQ(confirmation->image().size(), QSize(40, 30));
    EXPECT_EQ(confirmation->modalPresentationStyle(), ModalPresentationStyleCustom);
    EXPECT_EQ(confirmation->modalTransitionStyle(), ModalTransitionStyleCrossDissolve);
    // Nothing may have been sent while the confirmation is open; the image goes out with the tap
    // on its button.
    EXPECT_TRUE(delegate->log.isEmpty());
    tapView(*confirmation->okButton());
    settle();
    // The size shows that the photo reached the delegate unscaled.
    EXPECT_EQ(delegate->log, QStringList{QStringLiteral("image 40x30")});
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(MediaSheet, APickedMovieIsSentAsAFileWithoutConfirmation) {
    declare({Library});
    show(AllItems);
    // 64 times 'x' is no playable movie, so the hand-over cannot depend on decoding the content.
    chooser->pick({writeFile(QStringLiteral("clip.mp4"), QByteArray(64, 'x'))});
    choose(PhotoLibrary);
    ASSERT_TRUE(settleUntil([&] { return !delegate->log.isEmpty(); }));
    // The wait ends with the first line in the log. Settling afterwards lets the remaining lines
    // arrive, and would also reveal a confirmation screen that should not be there.
    settle();
    EXPECT_EQ(delegate->log, (QStringList{QStringLiteral("check clip.mp4"), QStringLiteral("file clip.mp4")}));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(MediaSheet, DocumentsAreCheckedFirstAndAnEmptyOrCancelledPickSendsNothing) {
    // No usage description is declared here, because documents need none.
    show(AllItems);
    const QUrl report = writeFile(QStringLiteral("report.pdf"), QByteArray(100, 'p'));

    // The chooser returns two files although one was asked for. Only the first is checked and
    // sent, so second.txt never appears in the log.
    chooser->pick({report, writeFile(QStringLiteral("second.txt"), "2")});
    choose(UploadDocument);
    ASSERT_TRUE(settleUntil([&] { return !delegate->log.isEmpty(); }));
    EXPECT_EQ(delegate->log, (QStringList{QStringLiteral("check report.pdf"), QStringLiteral("file report.pdf")}));
    EXPECT_EQ(chooser->requests().back().mimeTypes, QStringList{QStringLiteral("application/octet-stream")});
    EXPECT_FALSE(chooser->requests().back().allowsMultipleSelection);
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    // The engine's file check refuses: its text shows for 3 s and nothing is sent.
    delegate->log.clear();
    // Any text from the file check is a refusal and an empty one lets the file pass, so the test
    // sets it here and clears it again below.
    delegate->fileError = QStringLiteral("Files larger than 25 MB can't be sent");
    chooser->pick({report});
    choose(UploadDocument);
    ASSERT_TRUE(settleUntil([&] { return !delegate->log.isEmpty(); }));
    // The check line alone ends the wait. Settling gives a wrongly sent file time to add its own
    // line before the log is compared.
    settle();
    EXPECT_EQ(delegate->log, QStringList{QStringLiteral("check report.pdf")});
    EXPECT_EQ(screen->errorMessageOverlay()->textLabel()->text(), delegate->fileError);
    EXPECT_EQ(screen->errorMessageOverlay()->alpha(), 1);
    // The text is still fully visible after the 400 ms of settle(). With 3000 ms more its time and
    // its fade are both over.
    kt::advance(*clock, 3000);
    EXPECT_EQ(screen->errorMessageOverlay()->alpha(), 0);

    delegate->log.clear();
    delegate->fileError.clear();
    // Two ways of choosing nothing: a confirmed choice with no files, and then a cancelled
    // chooser. Both must end quietly.
    chooser->pick({});
    choose(UploadDocument);
    chooser->cancel();
    choose(UploadDocument);
    settle();
    // No request may still be waiting for an answer, which shows that the chooser really was asked
    // and both cases were answered.
    EXPECT_EQ(chooser->waitingCount(), 0u);
    EXPECT_TRUE(delegate->log.isEmpty());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(MediaSheet, TextSentFromTheComposerFadesTheBannerAndGoesToTheDelegate) {
    show();
    screen->showError(QStringLiteral("No Internet connection"));
    settle();
    delegate->textAccepted = false;
    // The composer asks before it sends and passes on the delegate's answer: false keeps the text
    // from going out, true lets it.
    EXPECT_EQ(screen->shouldSendMessage(*screen->chatInputView(), QStringLiteral(" hi ")), std::optional<bool>(false));
    delegate->textAccepted = true;
    EXPECT_EQ(screen->shouldSendMessage(*screen->chatInputView(), QStringLiteral(" hi ")), std::optional<bool>(true));
    // The spaces around the text are kept on the way to the delegate. The log line therefore has
    // two spaces after "text", one from the format and one from " hi ".
    screen->didSendMessage(*screen->chatInputView(), QStringLiteral(" hi "));
    settle();
    EXPECT_EQ(delegate->log, QStringList{QStringLiteral("text  hi ")});
    // About 800 ms have passed since the error was shown, less than the 3 s a refused file's text
    // stays up, so the banner is gone because of the sending and not because its time ran out.
    EXPECT_EQ(screen->errorMessageOverlay()->alpha(), 0);
}

TEST_F(MediaSheet, SheetScreenshot) {
    // Everything is declared and the camera is present, so the picture contains all five entries.
    // The fixture's TearDown takes both settings back.
    declare({Camera, CameraAdd, Library, WhenInUse});
    ImagePickerController::setCameraAvailableForTesting(true);
    show(AllItems);
    ASSERT_TRUE(openSheet());
    EXPECT_SCREENSHOT(kt::render(*window), "tests/ui/screenshots/media-sheet.png");
}

} // namespace
