/*
 * Gives tests a repeatable process environment and small helpers for events, logs, files and
 * permissions. Several helpers change state of the whole process for as long as an object lives
 * and undo it in the destructor, so their scope sets how long the change lasts.
 */
#include "support/TestSupport.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <ctime>

#include <sys/stat.h>

namespace orv::test {

void prepareTestProcess(const QString& applicationName) {
    qputenv("TZ", "UTC");
    // Makes the C library read the new TZ at once.
    tzset();
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication::setOrganizationName(QStringLiteral("OrvTests"));
    QCoreApplication::setApplicationName(applicationName);
}

// The body runs before the time is checked, so the default of 0 ms still makes one full pass over
// events and main queue.
void processEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::MainQueue::drain();
    } while (timer.elapsed() < ms);
}

// The variable must read as the number 1, but CI counts as soon as it is set, even to 0 or to
// nothing.
bool peerRequired(const char* variable) {
    return qEnvironmentVariableIntValue(variable) == 1 || qEnvironmentVariableIsSet("CI");
}

struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    // The sink holds the state only weakly: a line that arrives after the capture is gone is
    // dropped instead of touching freed memory.
    std::weak_ptr<State> weak = state_;
    platform::setLogSink([weak](const QString& line) {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->lines.append(line);
        }
    });
}

LogCapture::~LogCapture() {
    platform::setLogSink({});
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(const QString& line) const {
    return lines().contains(line);
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

TemporaryHome::TemporaryHome() {
    // The old values are read before any is overwritten; the destructor puts them back before the
    // directory member is removed.
    oldHome_ = qgetenv("HOME");
    oldData_ = qgetenv("XDG_DATA_HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    oldCache_ = qgetenv("XDG_CACHE_HOME");
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (dir_.path() + QStringLiteral("/cache")).toUtf8());
}

namespace {
// qgetenv gives a null array for a variable that was not set: it is unset again, not left empty.
void restoreVariable(const char* name, const QByteArray& old) {
    if (old.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, old);
    }
}
} // namespace

TemporaryHome::~TemporaryHome() {
    restoreVariable("HOME", oldHome_);
    restoreVariable("XDG_DATA_HOME", oldData_);
    restoreVariable("XDG_CONFIG_HOME", oldConfig_);
    restoreVariable("XDG_CACHE_HOME", oldCache_);
}

QString uniqueWord(const QString& prefix) {
    return prefix + QString::number(QRandomGenerator::global()->generate64(), 16);
}

int fileMode(const QString& path) {
    struct stat status {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
    // 0644.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// umask() returns the previous mask as it sets the new one, so a single call both saves and
// replaces it.
ScopedUmask::ScopedUmask(unsigned int mask) : old_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
    ::umask(static_cast<mode_t>(old_));
}

} // namespace orv::test
