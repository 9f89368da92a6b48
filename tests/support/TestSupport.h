#pragma once

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>

namespace orv::test {

//! What every test process sets before its application object: UTC, QStandardPaths in test
//! mode, the en_US locale and the suite's organisation and application names.
void prepareTestProcess(const QString& applicationName);

//! Processes pending events (and the main queue) for a short while.
void processEvents(int ms = 0);

//! Whether the suite must fail rather than skip when a live peer is missing (CI sets it).
bool peerRequired(const char* variable);

//! Collects every line the library logs while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& line) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
};

//! Points QStandardPaths' writable locations (and the user defaults) at a fresh temporary root
//! for the life of the object.
//! "<prefix>" followed by random hexadecimal digits: a word-character identifier no other test uses.
QString uniqueWord(const QString& prefix);

class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldData_, oldConfig_, oldCache_;
};

//! The permission bits of a path (0644, 0700, ...), or -1 when it does not exist.
int fileMode(const QString& path);

//! Sets the process's umask for the life of the object, so that files made meanwhile would be
//! open to others unless the code makes them private.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned int mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned int old_;
};

} // namespace orv::test
