/*
 * Runs the owner, manager and employee PIN services through the same checks: storing a digest,
 * verifying digits, refusing malformed PINs, and reporting a store that cannot be read or that
 * loses a write. A table of PinApi rows holds each service's functions, so several tests loop over
 * it and name the failing service through SCOPED_TRACE. The fixture puts the services over a fake
 * keychain, whose entries are read directly to see what was stored, and counts the snapshots sent
 * to other devices. Tests of a broken store call usePins first, which replaces the keychain path.
 */
#include "features/staff/employee_pin_service.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/pin_digest.h"
#include "staff_fixture.h"

#include <QCryptographicHash>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The functions are static members of three separate classes; holding them as std::function lets
// one loop body call whichever row it is given.
struct PinApi
{
    const char *name;
    QString entry;
    QString label;
    std::function<QCoro::Task<bool>()> isPinSet;
    std::function<QCoro::Task<>(QString)> setPin;
    std::function<QCoro::Task<bool>(QString)> verifyPin;
};

// The entry is the keychain key where the service's digest is looked up, and the label begins its
// error messages, so both must match the service exactly.
QList<PinApi> allPins()
{
    return {
        {"owner", u"owner_pin_hash"_s, u"Owner PIN"_s, &OwnerPinService::isPinSet,
         &OwnerPinService::setPin, &OwnerPinService::verifyPin},
        {"manager", u"manager_pin_hash"_s, u"Manager PIN"_s, &ManagerPinService::isPinSet,
         &ManagerPinService::setPin, &ManagerPinService::verifyPin},
        {"employee", u"employee_pin_hash"_s, u"Employee PIN"_s, &EmployeePinService::isPinSet,
         &EmployeePinService::setPin, &EmployeePinService::verifyPin},
    };
}

// An empty result means that nothing was thrown. An exception that is not an AppException escapes
// and fails the test.
QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const AppException &e) {
        return e.message();
    }
    return {};
}

class PinServicesTest : public StaffFixture
{
};

} // namespace

TEST_F(PinServicesTest, StoresTheSharedDigestAndVerifiesOnlyTheExactDigits)
{
    for (const PinApi &pin : allPins()) {
        SCOPED_TRACE(pin.name);
        EXPECT_FALSE(syncWait(pin.isPinSet()));
        EXPECT_FALSE(syncWait(pin.verifyPin(u"0000"_s))) << "no PIN set guards nothing here";

        // The count covers the whole test so far, and earlier turns of the loop have added to it,
        // so only the difference tells anything.
        const qsizetype syncsBefore = pinSyncs();
        syncWait(pin.setPin(u"4821"_s));
        EXPECT_TRUE(syncWait(pin.isPinSet()));
        // Worked out here without the service: the SHA-256 of the four ASCII digits in lowercase
        // hex, 32 bytes giving 64 characters.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash("4821", QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(keychain.entries.value(pin.entry), expected);
        EXPECT_EQ(expected.size(), 64);
        EXPECT_GT(pinSyncs(), syncsBefore) << "the new digest goes to the other devices";

        // Near misses of 4821. A check that trimmed its input would accept three of them: the two
        // with a space and the one with a newline.
        for (const QString &wrong : {u"4822"_s, u" 4821"_s, u"4821 "_s, u"482"_s, u""_s,
                                     u"4821\n"_s})
            EXPECT_FALSE(syncWait(pin.verifyPin(wrong))) << wrong.toStdString();
        EXPECT_TRUE(syncWait(pin.verifyPin(u"4821"_s)));
    }
    // The digest depends on the digits alone and not on which PIN they belong to.
    EXPECT_EQ(EmployeePinService::hash(u"4821"_s), keychain.entries.value(u"owner_pin_hash"_s));
}

TEST_F(PinServicesTest, RejectsAnythingButFourDigitsAndKeepsTheOldDigest)
{
    for (const PinApi &pin : allPins()) {
        SCOPED_TRACE(pin.name);
        syncWait(pin.setPin(u"1234"_s));
        const QString stored = keychain.entries.value(pin.entry);
        const qsizetype syncsBefore = pinSyncs();
        // The fourth value uses full-width digits, which QChar::isDigit accepts, and the last has
        // a trailing newline, which a regular expression ending in $ can let through.
        for (const QString &bad : {u"123"_s, u"12345"_s, u"12a4"_s, u"１２３４"_s, u"1234\n"_s}) {
            SCOPED_TRACE(bad.toStdString());
            EXPECT_EQ(errorOf([&] { syncWait(pin.setPin(bad)); }),
                      pin.label + u" must be exactly 4 digits"_s);
        }
        EXPECT_EQ(keychain.entries.value(pin.entry), stored);
        EXPECT_EQ(pinSyncs(), syncsBefore) << "nothing is sent for a refused PIN";
    }
}

TEST_F(PinServicesTest, EmptyEntryIsNotSetAndClearingRemovesTheDigest)
{
    // An entry that exists but is empty counts as no PIN, and an empty attempt must not match it.
    keychain.entries.insert(u"owner_pin_hash"_s, QString());
    EXPECT_FALSE(syncWait(OwnerPinService::isPinSet()));
    EXPECT_FALSE(syncWait(OwnerPinService::verifyPin(QString())));

    syncWait(ManagerPinService::setPin(u"9999"_s));
    const qsizetype syncsBefore = pinSyncs();
    syncWait(ManagerPinService::clearPin());
    EXPECT_FALSE(keychain.entries.contains(u"manager_pin_hash"_s));
    EXPECT_FALSE(syncWait(ManagerPinService::verifyPin(u"9999"_s)));
    EXPECT_GT(pinSyncs(), syncsBefore);
    syncWait(OwnerPinService::clearPin()); // nothing to delete: still fine
    EXPECT_FALSE(syncWait(OwnerPinService::isPinSet()));
}

TEST_F(PinServicesTest, RetriesAreUnlimited)
{
    syncWait(ManagerPinService::setPin(u"2468"_s));
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(syncWait(ManagerPinService::verifyPin(u"1357"_s)));
    EXPECT_TRUE(syncWait(ManagerPinService::verifyPin(u"2468"_s)));
}

TEST_F(PinServicesTest, EmployeePinIsInForceOnlyWhenSetAndSwitchedOn)
{
    EXPECT_FALSE(syncWait(EmployeePinService::isEnabled()));
    syncWait(EmployeePinService::setEnabled(true));
    EXPECT_TRUE(settings->getSettings().employeePinEnabled);
    EXPECT_FALSE(syncWait(EmployeePinService::isEnabled())) << "switched on but not set";

    // Switched off again before the PIN is set, so the next check can show that setPin leaves the
    // switch alone.
    syncWait(EmployeePinService::setEnabled(false));
    syncWait(EmployeePinService::setPin(u"1111"_s));
    EXPECT_FALSE(settings->getSettings().employeePinEnabled) << "setting does not switch on";
    EXPECT_FALSE(syncWait(EmployeePinService::isEnabled()));
    syncWait(EmployeePinService::setEnabled(true));
    EXPECT_TRUE(syncWait(EmployeePinService::isEnabled()));
}

TEST_F(PinServicesTest, UnreadableStoreFailsTheCheckInsteadOfCountingAsUnset)
{
    BrokenPinHashStore broken;
    usePins(&broken);
    for (const PinApi &pin : allPins()) {
        SCOPED_TRACE(pin.name);
        const QString why = u"The %1 could not be read from this device's secure storage. "
                            "Try again."_s.arg(pin.label);
        EXPECT_EQ(errorOf([&] { syncWait(pin.isPinSet()); }), why);
        EXPECT_EQ(errorOf([&] { syncWait(pin.verifyPin(u"1234"_s)); }), why);
    }
    // With the switch on, the answer depends on whether a PIN is set, so the failed read must
    // surface as an exception and not as a plain no.
    change([](AppSettings &s) { s.employeePinEnabled = true; });
    EXPECT_THROW(syncWait(EmployeePinService::isEnabled()), PinUnreadableError);
}

TEST_F(PinServicesTest, SetPinReportsADigestThatWasNotStored)
{
    BrokenPinHashStore lost;
    lost.failReads = false; // writes vanish, reads answer "nothing stored"
    usePins(&lost);
    const qsizetype syncsBefore = pinSyncs();
    for (const PinApi &pin : allPins()) {
        SCOPED_TRACE(pin.name);
        // The save itself raises nothing, so the loss can only show when the store is read
        // afterwards.
        EXPECT_EQ(errorOf([&] { syncWait(pin.setPin(u"4321"_s)); }),
                  pin.label + u" could not be saved. Try again."_s);
    }
    EXPECT_EQ(pinSyncs(), syncsBefore);
}

TEST(PinDigest, FourDigitRule)
{
    struct Case
    {
        QString text;
        bool ok;
    };
    // The sixth text has four Arabic-Indic digits, which Unicode counts as digits but which are
    // not ASCII 0 to 9. The ones with a space and a newline are also four characters long, so a
    // length check alone would pass them.
    const Case cases[] = {{u"0000"_s, true}, {u"9876"_s, true}, {u"987"_s, false},
                          {u"98765"_s, false}, {u"98 6"_s, false}, {u"٠١٢٣"_s, false},
                          {u"123\n"_s, false}, {u""_s, false}};
    for (const Case &c : cases)
        EXPECT_EQ(PinDigest::isFourDigits(c.text), c.ok) << c.text.toStdString();
}
