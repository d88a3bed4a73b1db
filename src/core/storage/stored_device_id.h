#pragma once

#include <QString>

#include <optional>

namespace StoredDeviceId {

// Where DeviceIdService keeps this installation's id.
inline constexpr auto BoxName = "metadataBox";
inline constexpr auto Key = "stable_device_id";

// How many restores this installation has made, in the same store. Device-local: a restore
// raises it and never takes it from the file, so units added after a restore never reuse the
// identities of units added before it.
inline constexpr auto RestoreGenerationKey = "restore_generation";

// This installation's id as stored, read without waiting; none before its first look-up or
// while the store is closed.
[[nodiscard]] std::optional<QString> read();
// The restore generation (0 before any restore, or while the store is closed).
[[nodiscard]] qint64 restoreGeneration();

} // namespace StoredDeviceId
