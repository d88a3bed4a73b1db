#pragma once

#include <QString>

// A till restored from an older file may hold fewer of a bill's lines than the account and the
// other tills counted: a settle or a cancel closed from that copy would leave the lines it lacks
// on no bill. From a restore until its first whole download since (StoredDeviceId's restore and
// download generations, kept device-local and durable), a till signed in to an account, now or
// before, closes no running bill. A till that never had an account has no one to hear from and
// is not held back.
namespace RestoreGate {

inline constexpr auto Message = "This till was restored from a backup: it settles and cancels "
                                "bills once it has downloaded the account's data";

// This till may not close a running bill now.
[[nodiscard]] bool holds();
// Throws AppException(Message) while holds(); called by a settle or a cancel before it stores
// anything.
void ensureMayClose();

} // namespace RestoreGate
