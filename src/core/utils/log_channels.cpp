/*
 * Defines the two Qt logging categories; filter rules match their quoted names.
 */
#include "core/utils/log_channels.h"

Q_LOGGING_CATEGORY(logWindow, "window")
Q_LOGGING_CATEGORY(logQrOrder, "qr_order")
