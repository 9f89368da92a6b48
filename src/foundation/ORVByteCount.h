#pragma once

#include <QString>

//! A byte count in the platform's file style: decimal units (1 KB = 1,000 bytes), whole
//! kilobytes, megabytes to one decimal and larger units to two, trailing zeros dropped, in the
//! current locale's number style: "500 bytes", "1 byte", "12 KB", "1.2 MB", "3 MB", "Zero KB".
QString ORVByteCountString(qint64 bytes);
