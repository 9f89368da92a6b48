#pragma once
// A node script of testing/service/ as a child process on a free loopback port: it is started
// with "--port 0" and names its port on standard output. Header-only: the benchmarks use it too.

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace orv::test {

class NodeProcess {
public:
    enum class Start { Started, NoNode, NotStarted, NoPort };

    NodeProcess() = default;
    ~NodeProcess() { stop(); }
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    static QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

    //! Runs node with the script and its arguments, then waits, without running the event loop,
    //! until the output matches portLine, whose first group is the port. On failure nothing is
    //! left running and detail() says why (the process error, or what the script wrote to stderr).
    Start start(const QString& script, const QStringList& arguments, const QRegularExpression& portLine,
                int timeoutMs) {
        stop();
        detail_.clear();
        const QString program = node();
        if (program.isEmpty()) {
            detail_ = QStringLiteral("node is not on the PATH");
            return Start::NoNode;
        }
        process_ = std::make_unique<QProcess>();
        process_->setWorkingDirectory(QFileInfo(script).absolutePath());
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->start(program, QStringList{script} + arguments);
        if (!process_->waitForStarted(timeoutMs)) {
            detail_ = process_->errorString();
            process_.reset();
            return Start::NotStarted;
        }
        QByteArray output;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (process_->canReadLine() || process_->waitForReadyRead(int(deadline.remainingTime()))) {
                output += process_->readAll();
                const auto match = portLine.match(QString::fromUtf8(output));
                bool ok = false;
                const uint port = match.hasMatch() ? match.captured(1).toUInt(&ok) : 0;
                if (ok && port > 0 && port <= 65535) {
                    port_ = quint16(port);
                    return Start::Started;
                }
            }
            if (process_->state() != QProcess::Running) {
                break;
            }
        }
        const QString errors = QString::fromUtf8(process_->readAllStandardError());
        stop();
        detail_ = errors;
        return Start::NoPort;
    }

    //! Closes the script's input (each one leaves with it) and sends SIGTERM; kills it when it
    //! has not ended within the wait.
    void stop(int waitMs = 5000) {
        if (!process_) {
            return;
        }
        if (process_->state() != QProcess::NotRunning) {
            process_->closeWriteChannel();
            process_->terminate();
            if (!process_->waitForFinished(waitMs)) {
                process_->kill();
                process_->waitForFinished(waitMs);
            }
        }
        process_.reset();
        port_ = 0;
    }

    bool isRunning() const { return process_ && process_->state() == QProcess::Running && port_ != 0; }
    //! The port it listens on; 0 when it does not run.
    quint16 port() const { return port_; }
    QString detail() const { return detail_; }

private:
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString detail_;
};

} // namespace orv::test
