#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv::platform::kit {

//! What a picker asks the user for.
struct ChooseRequest {
    QString title;
    //! MIME types the user may pick ("image/png", "video/mp4"); empty or
    //! "application/octet-stream" allows any file.
    QStringList mimeTypes;
    bool allowsMultipleSelection = false;
    //! The widget the dialog is modal to; none makes it application-modal.
    QPointer<QWidget> parent;
};

//! Asks the user for files without blocking. The pickers call the current chooser; programs and
//! tests replace it with setCurrent() (a ScriptedFileChooser, for one) to pick without a dialog.
//! Main thread only.
class FileChooser {
public:
    //! The chosen files, or nullopt when the user cancelled. Called once, on the main thread,
    //! never from inside choose().
    using Completion = std::function<void(std::optional<QList<QUrl>> urls)>;

    virtual ~FileChooser() = default;
    virtual void choose(const ChooseRequest& request, Completion completion) = 0;

    //! The chooser the pickers use: the one set, else a DialogFileChooser.
    static std::shared_ptr<FileChooser> current();
    //! Replaces the chooser for every picker opened from now on; null restores the dialog.
    static void setCurrent(std::shared_ptr<FileChooser> chooser);
};

//! A window-modal QFileDialog opened with open() (never exec()), filtered by the request's MIME
//! types; its finished signal answers.
class DialogFileChooser : public FileChooser {
public:
    void choose(const ChooseRequest& request, Completion completion) override;
};

//! Answers from a script instead of asking the user, for programs that drive the screens
//! themselves (a demo writing pictures, a test). Each request takes the next scripted answer on
//! a later turn of the main queue; a request that finds none waits until one is scripted.
//! Every request is recorded.
class ScriptedFileChooser : public FileChooser {
public:
    //! The files the next request picks.
    void pick(QList<QUrl> urls) { script(std::move(urls)); }
    //! The next request is cancelled.
    void cancel() { script(std::nullopt); }
    void script(std::optional<QList<QUrl>> answer);

    const std::vector<ChooseRequest>& requests() const { return requests_; }
    //! Requests still waiting for an answer.
    size_t waitingCount() const { return waiting_.size(); }

    void choose(const ChooseRequest& request, Completion completion) override;

private:
    void answerWaiting();

    std::vector<ChooseRequest> requests_;
    std::deque<std::optional<QList<QUrl>>> answers_;
    std::deque<Completion> waiting_;
};

} // namespace orv::platform::kit
