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
// The restore generation under which this installation last asked for a whole download of its
// account's data and applied all of it, in the same store and as device-local. Below the
// restore generation, the till holds what an older file held and has not heard since.
inline constexpr auto DownloadedGenerationKey = "downloaded_restore_generation";

// This installation's id as stored, read without waiting; none before its first look-up or
// while the store is closed.
[[nodiscard]] std::optional<QString> read();
// The restore generation (0 before any restore, or while the store is closed).
[[nodiscard]] qint64 restoreGeneration();
// The restore generation of the last whole download (0 before any, or while the store is closed).
[[nodiscard]] qint64 downloadedGeneration();
// A whole download asked for under `generation` has been applied: durable when it returns, and
// never lowers what is stored. Nothing while the store is closed.
void noteDownloaded(qint64 generation);

} // namespace StoredDeviceId
