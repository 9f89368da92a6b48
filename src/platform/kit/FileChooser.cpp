/*
 * Gets files from the user, or from a script, and reports them through a completion. The installed
 * chooser is one shared pointer, filled with a dialog chooser when first needed. Both choosers
 * post their answer to the main queue, so a completion does not run inside choose().
 */
#include "platform/kit/FileChooser.h"

#include "platform/core/MainQueue.h"

#include <QFileDialog>

#include <memory>

namespace orv::platform::kit {

namespace {

std::shared_ptr<FileChooser>& installed() {
    static std::shared_ptr<FileChooser> chooser;
    return chooser;
}

} // namespace

std::shared_ptr<FileChooser> FileChooser::current() {
    // A reference to the shared slot, so the assignment below installs the default for later calls
    // too.
    auto& chooser = installed();
    if (!chooser) {
        chooser = std::make_shared<DialogFileChooser>();
    }
    return chooser;
}

void FileChooser::setCurrent(std::shared_ptr<FileChooser> chooser) {
    installed() = std::move(chooser);
}

void DialogFileChooser::choose(const ChooseRequest& request, Completion completion) {
    auto* dialog = new QFileDialog(request.parent.data(), request.title);
    // The dialog has no other owner: closing it deletes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.mimeTypes.isEmpty()) {
        dialog->setMimeTypeFilters(request.mimeTypes);
    }
    // The QPointer reads as null once its widget is destroyed, which also leads to application
    // modality.
    dialog->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Held through a pointer so that the lambda, whose captures are const, can still empty it.
    auto pending = std::make_shared<Completion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
        if (!*pending) {
            return;
        }
        // Emptying the slot makes a second finished signal return early, so the completion is
        // answered at most once.
        const Completion done = std::exchange(*pending, nullptr);
        // Read now, because the dialog may be deleted before the queued answer runs.
        const QList<QUrl> urls = dialog->selectedUrls();
        // Answer on a later turn: the dialog is still closing.
        MainQueue::async([done, urls, result] {
            if (result == QDialog::Accepted && !urls.isEmpty()) {
                done(urls);
            } else {
                done(std::nullopt);
            }
        });
    });
    dialog->open();
}

void ScriptedFileChooser::script(std::optional<QList<QUrl>> answer) {
    answers_.push_back(std::move(answer));
    answerWaiting();
}

void ScriptedFileChooser::choose(const ChooseRequest& request, Completion completion) {
    requests_.push_back(request);
    waiting_.push_back(std::move(completion));
    answerWaiting();
}

void ScriptedFileChooser::answerWaiting() {
    // Pairs the oldest request with the oldest answer. With two requests and one answer, the first
    // is served and the second stays queued until script() is called again.
    while (!waiting_.empty() && !answers_.empty()) {
        Completion completion = std::move(waiting_.front());
        waiting_.pop_front();
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        MainQueue::async([completion = std::move(completion), answer = std::move(answer)] {
            if (completion) {
                completion(answer);
            }
        });
    }
}

} // namespace orv::platform::kit
