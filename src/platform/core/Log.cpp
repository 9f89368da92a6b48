/*
 * Sends every line first to a replaceable sink, then to the Qt category, which receives it at info
 * severity whatever level the text names.
 */
#include "platform/core/Log.h"

#include <mutex>

Q_LOGGING_CATEGORY(lcOrv, "orv.messaging")

namespace orv::platform {
namespace {
std::mutex sinkMutex;
LogSink& sinkRef() {
    static LogSink sink;
    return sink;
}
} // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Info:
        break;
    }
    return QStringLiteral("INFO");
}

void log(LogLevel level, const QString& text) {
    logLine(QStringLiteral("<ORVMESSAGINGSDK::%1> %2").arg(logLevelName(level), text));
}

void logLine(const QString& line) {
    LogSink sink;
    {
        // The sink is copied under the lock and called after its release, so a sink that calls
        // setLogSink does not deadlock.
        std::lock_guard lock(sinkMutex);
        sink = sinkRef();
    }
    if (sink) {
        sink(line);
    }
    qCInfo(lcOrv).noquote() << line;
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex);
    sinkRef() = std::move(sink);
}

} // namespace orv::platform
