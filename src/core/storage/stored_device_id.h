#pragma once

#include <QString>

#include <optional>

namespace StoredDeviceId {

// Where DeviceIdService keeps this installation's id.
inline constexpr auto BoxName = "metadataBox";
inline constexpr auto Key = "stable_device_id";

// This installation's id as stored, read without waiting; none before its first look-up or
// while the store is closed.
[[nodiscard]] std::optional<QString> read();

} // namespace StoredDeviceId
