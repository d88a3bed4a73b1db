#pragma once

#include "models/order_record.h"

#include <QMetaType>

// Closed orders travel in signals and as the past-order sheet's answer.
Q_DECLARE_METATYPE(OrderRecord)
