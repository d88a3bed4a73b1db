#pragma once

#include <QLoggingCategory>

// The structured log channels. Background failures are one line on their channel:
// "<job> failed: <error>".
Q_DECLARE_LOGGING_CATEGORY(logWindow)
Q_DECLARE_LOGGING_CATEGORY(logQrOrder)
