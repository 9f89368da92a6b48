#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// The library's logging categories. Nothing logged here may carry a token, a key, a card
// field, an Authorization header or a user's identity.
Q_DECLARE_LOGGING_CATEGORY(lcOrv)

namespace orv::platform {

enum class LogLevel { Error, Warning, Info };

//! The level as the log line writes it: "ERROR", "WARNING", "INFO".
QString logLevelName(LogLevel level);

//! Writes "<ORVMESSAGINGSDK::LEVEL> text" to the system log.
void log(LogLevel level, const QString& text);

//! Writes a line whose level is already part of the text ("<ORVMESSAGINGSDK::WARNING> ...").
void logLine(const QString& line);

//! Tests capture what is logged; the sink receives the whole line. An empty function removes it.
using LogSink = std::function<void(const QString& line)>;
void setLogSink(LogSink sink);

} // namespace orv::platform
