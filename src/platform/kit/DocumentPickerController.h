#pragma once

#include "platform/kit/ViewController.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace orv::platform::kit {

class DocumentPickerController;

enum DocumentPickerMode { DocumentPickerModeImport = 0, DocumentPickerModeOpen = 1 };

//! Hears the picked documents, after the picker has gone.
class DocumentPickerDelegate {
public:
    virtual ~DocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentsAtURLs(DocumentPickerController&, const QList<QUrl>&) {}
    virtual void documentPickerWasCancelled(DocumentPickerController&) {}
};

//! The document picker: a controller with a transparent view that, once it has appeared, asks
//! the current FileChooser for files of its types ("public.data": any file). It dismisses
//! itself, then tells its delegate. Import and open behave alike here: the files stay where they
//! are and their URLs are reported. Present it over the current context; main thread only.
class DocumentPickerController : public ViewController {
public:
    DocumentPickerController(QStringList documentTypes, DocumentPickerMode mode);
    void setup() override;

    const QStringList& documentTypes() const { return documentTypes_; }
    DocumentPickerMode mode() const { return mode_; }
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool allows) { multiple_ = allows; }
    void setDelegate(std::weak_ptr<DocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<DocumentPickerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void chosen(const std::optional<QList<QUrl>>& urls);

    QStringList documentTypes_;
    DocumentPickerMode mode_;
    bool multiple_ = false;
    std::weak_ptr<DocumentPickerDelegate> delegate_;
    bool asked_ = false;
};

} // namespace orv::platform::kit
