// The settings an account shares, between two tills and the local cloud, with the account made
// through the sign-up screen and each till joining through the sign-in screen: the sign-up's GST
// reaches the account and the till that joins, a GSTIN being edited changes nothing anywhere
// until it is applied, and a till's own theme stays on it.
#include "till_harness.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace {

const QString FirstGstin = u"27ABCDE1234F1Z5"_s;
const QString SecondGstin = u"29ABCDE1234F1Z5"_s;

QJsonObject settingsOf(Till &till)
{
    return QJsonDocument::fromJson(till.ask("settings")).object();
}

QJsonObject accountDetails(Account &account)
{
    const Account::Reply reply =
        account.call("POST", u"/auth/user-details"_s, QJsonObject{{u"email"_s, Email}});
    return reply.status == 200 ? reply.body : QJsonObject();
}

// GST on at 5 % with that GSTIN, as a till stores it or the account holds it.
bool chargesGst(const QJsonObject &settings, const QString &gstin)
{
    return settings.value(u"gstEnabled"_s).toBool() &&
           settings.value(u"gstRate"_s).toDouble() == 5.0 &&
           settings.value(u"gstin"_s).toString() == gstin;
}

// A quick bill of one tea settled on the till: what it filed as GST.
QJsonObject billGst(Till &till)
{
    const QByteArray opened = till.ask("quick p-tea");
    if (!opened.startsWith("ok "))
        return {};
    const QByteArray id = opened.mid(3);
    if (till.ask("settle " + id) != "ok " + id)
        return {};
    return QJsonDocument::fromJson(till.ask("gst-of " + id)).object();
}

bool billCarriesGst(const QJsonObject &gst)
{
    return gst.value(u"gstEnabled"_s).toBool() && gst.value(u"gstPercent"_s).toDouble() == 5.0 &&
           gst.value(u"gst"_s).toDouble() > 0;
}

std::string text(const QJsonObject &object)
{
    return compact(object).toStdString();
}

} // namespace

TEST(SharedSettingsSync, TheSignUpsGstReachesAJoiningTillAndAGstinEditWaitsForApply)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CloudProgram cloud(dir.filePath(u"cloud"_s));
    ASSERT_TRUE(cloud.start(0)) << cloud.log().toStdString();
    Account account(cloud);
    Till a(u"A"_s, dir.filePath(u"a"_s));
    Till b(u"B"_s, dir.filePath(u"b"_s));
    a.setSignedOut(true);
    b.setSignedOut(true);

    // A: the account made through the sign-up screen, with a GSTIN, then signed in.
    ASSERT_TRUE(a.start(cloud.root())) << a.report();
    ASSERT_EQ(a.ask("signup-send " + Email.toUtf8()), "ok") << a.report();
    const QRegularExpression codeLine(
        u"OTP for %1 \\(SIGNUP\\): (\\d{6})"_s.arg(QRegularExpression::escape(Email)));
    QString code;
    ASSERT_TRUE(pollUntil(
        [&] {
            code = codeLine.match(cloud.log()).captured(1);
            return !code.isEmpty();
        },
        30000))
        << cloud.log().toStdString();
    ASSERT_EQ(a.ask("signup-finish " + code.toUtf8() + ' ' + Password.toUtf8() + ' ' +
                    FirstGstin.toUtf8()),
              "ok")
        << a.report();
    ASSERT_EQ(a.ask("signin " + Email.toUtf8() + ' ' + Password.toUtf8()), "ok") << a.report();
    EXPECT_TRUE(chargesGst(settingsOf(a), FirstGstin)) << text(settingsOf(a));

    // The account holds the sign-up's GST.
    EXPECT_TRUE(pollUntil([&] { return chargesGst(accountDetails(account), FirstGstin); }, 60000))
        << text(accountDetails(account)) << "\n"
        << a.report();
    ASSERT_EQ(a.ask("seed"), "ok") << a.report();
    ASSERT_TRUE(Shop::drained(a)) << a.report();

    // B joins through the sign-in screen and charges GST from its first bill.
    ASSERT_TRUE(b.start(cloud.root())) << b.report();
    ASSERT_EQ(b.ask("signin " + Email.toUtf8() + ' ' + Password.toUtf8()), "ok") << b.report();
    EXPECT_TRUE(chargesGst(settingsOf(b), FirstGstin)) << text(settingsOf(b));
    ASSERT_TRUE(b.waitFor(
        [](const QJsonObject &s) { return tillCopy(s).products.contains(u"p-tea"_s); }, 120000))
        << b.report();
    EXPECT_TRUE(billCarriesGst(billGst(b))) << b.report();
    ASSERT_TRUE(Shop::online(a) && Shop::online(b)) << a.report() << b.report();

    // A: a GSTIN half typed, and a theme of its own. Neither is stored or shared: once a
    // shared change made after them has reached B and the account, GST is on there as before.
    ASSERT_EQ(a.ask("gstin-type 29ABCDE"), "ok") << a.report();
    EXPECT_TRUE(chargesGst(settingsOf(a), FirstGstin)) << text(settingsOf(a));
    ASSERT_EQ(a.ask("theme 2"), "ok");
    ASSERT_EQ(a.ask("hotel-on"), "ok");
    ASSERT_TRUE(pollUntil(
        [&] { return accountDetails(account).value(u"hotelModuleEnabled"_s).toBool(); }, 60000))
        << text(accountDetails(account));
    const QJsonObject atAccount = accountDetails(account);
    EXPECT_TRUE(chargesGst(atAccount, FirstGstin)) << text(atAccount);
    EXPECT_FALSE(atAccount.contains(u"themeMode"_s)) << text(atAccount);
    ASSERT_TRUE(
        pollUntil([&] { return settingsOf(b).value(u"hotelModuleEnabled"_s).toBool(); }, 60000))
        << b.report();
    const QJsonObject afterEdit = settingsOf(b);
    EXPECT_TRUE(chargesGst(afterEdit, FirstGstin)) << text(afterEdit);
    EXPECT_EQ(afterEdit.value(u"themeMode"_s).toInt(), 1) << "B keeps its light theme";
    EXPECT_EQ(settingsOf(a).value(u"themeMode"_s).toInt(), 2);

    // Refused at Apply with its reason; the same GSTIN applied again; then a new one. GST stays
    // on at the same rate on both tills and at the account, and every bill carries it.
    ASSERT_EQ(a.ask("gstin-type 29ABCDE"), "ok");
    EXPECT_EQ(a.ask("gstin-apply"), "Invalid GSTIN format");
    ASSERT_EQ(a.ask("gstin-type " + FirstGstin.toUtf8()), "ok");
    EXPECT_EQ(a.ask("gstin-apply"), "GSTIN applied successfully");
    EXPECT_TRUE(chargesGst(settingsOf(a), FirstGstin)) << text(settingsOf(a));
    ASSERT_EQ(a.ask("gstin-type " + SecondGstin.toUtf8()), "ok");
    EXPECT_EQ(a.ask("gstin-apply"), "GSTIN applied successfully");
    EXPECT_TRUE(chargesGst(settingsOf(a), SecondGstin)) << text(settingsOf(a));
    EXPECT_TRUE(pollUntil([&] { return chargesGst(accountDetails(account), SecondGstin); }, 60000))
        << text(accountDetails(account));
    const QJsonObject onB = settingsOf(b);
    EXPECT_TRUE(onB.value(u"gstEnabled"_s).toBool() && onB.value(u"gstRate"_s).toDouble() == 5)
        << text(onB);
    // The receipt preview beside Tax & GST prints the GSTIN applied, on the till that applied
    // it and on the other one, whose bills print it too.
    EXPECT_TRUE(a.ask("preview").contains(SecondGstin.toUtf8())) << a.ask("preview").toStdString();
    EXPECT_FALSE(a.ask("preview").contains(FirstGstin.toUtf8()));
    EXPECT_TRUE(pollUntil([&] { return settingsOf(b).value(u"gstin"_s) == SecondGstin; }, 60000))
        << text(settingsOf(b));
    EXPECT_TRUE(b.ask("preview").contains(SecondGstin.toUtf8())) << b.ask("preview").toStdString();
    EXPECT_TRUE(billCarriesGst(billGst(a))) << a.report();
    EXPECT_TRUE(billCarriesGst(billGst(b))) << b.report();
    EXPECT_TRUE(a.endedByItself().isEmpty()) << a.endedByItself().join(u'\n').toStdString();
    EXPECT_TRUE(b.endedByItself().isEmpty()) << b.endedByItself().join(u'\n').toStdString();
}
