#pragma once

#include <functional>
#include <memory>

namespace orv::platform::kit {

//! What may be asked for.
enum PermissionKind { PermissionKindCamera = 0, PermissionKindPhotoLibrary = 1 };

//! The platform's numbers: only 3 lets the picker open.
enum PermissionStatus {
    PermissionStatusNotDetermined = 0,
    PermissionStatusRestricted = 1,
    PermissionStatusDenied = 2,
    PermissionStatusAuthorized = 3,
};

//! The application's access to the camera and the photo library, one status per kind for the
//! process. A request whose status is known answers it; one not determined yet opens the prompt
//! of its kind, and the user's answer becomes the status (closing it without a choice counts as
//! denied). Every answer arrives on a worker queue, never inline and never on the main thread,
//! so callers hop to the main thread themselves.
//!
//! The desktop defaults: the photo library is authorised, because the user picks each file in
//! the file dialog; the camera is denied, as there is no capture backend. A host that asks its
//! users installs its own prompts with setPromptHandler after setting the status to
//! not determined. Thread-safe.
class Permissions {
public:
    using Answer = std::function<void(PermissionStatus)>;
    //! Shows a prompt on the main thread without blocking; calls the answer once, later, from
    //! any thread.
    using PromptHandler = std::function<void(Answer)>;

    static Permissions& shared();

    PermissionStatus status(PermissionKind kind) const;
    //! Answers the status on the worker queue, after the prompt when it is not determined.
    void request(PermissionKind kind, std::function<void(PermissionStatus)> completion);

    //! The prompt of a kind; an empty function restores the default, which grants.
    void setPromptHandler(PermissionKind kind, PromptHandler handler);
    void setStatus(PermissionKind kind, PermissionStatus status);
    //! The desktop defaults and no prompt handlers (tests).
    void resetForTesting();

    //! Opens the application's privacy settings. The desktop has no such page, so this runs the
    //! host's opener when it installed one (and only logs otherwise).
    void openSettings();
    void setSettingsOpener(std::function<void()> opener);

    Permissions();
    ~Permissions();
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace orv::platform::kit
