/*
 * Walks the password reset screen through its three steps with real typing and clicks, against the
 * local cloud. A code is sent in step 1, checked in step 2 and exchanged for a new password in
 * step 3; sendCode() and verifyCode() take a test that far and must run in that order. Tests
 * compare what the screen shows with the requests the server received. The closes list keeps the
 * outcome of each close request, true after a successful reset and false when the user leaves.
 */
#include "features/account/ui/forgot_password_screen.h"

#include "account_screens_fixture.h"
#include "support/queued_calls.h"

using namespace Qt::StringLiterals;

namespace {

class ForgotPasswordScreenTest : public AccountScreensTest
{
protected:
    // The base set-up comes first because createAccount() reads its one-time code through the code
    // sink installed there. The account must exist before the screen asks for a reset code.
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        createAccount(u"owner@dosa.in"_s, u"Old@Pass1"_s);
        screen = show(new ForgotPasswordScreen);
        QObject::connect(screen, &ForgotPasswordScreen::closeRequested,
                [this](bool succeeded) { closes << succeeded; });
    }

    AuthTextField *field(const char *name) const
    {
        // A wrong object name is reported by child() as a failed expectation, and the result is
        // then null.
        return child<AuthTextField>(screen, QString::fromLatin1(name));
    }
    AuthPrimaryButton *primary() const { return child<AuthPrimaryButton>(screen, u"authPrimaryButton"_s); }

    // Step 1 done: the code went out by the channel given.
    void sendCode(const QString &email = u"owner@dosa.in"_s, const QString &channel = u"email"_s)
    {
        // type() adds to what the field holds, so this expects the empty field of a fresh screen.
        type(field("resetEmail"), email);
        click(screen->findChild<AuthChannelToggle *>()->segment(channel));
        click(primary());
        // The request runs asynchronously; reaching step 2 means that it was answered and
        // lastCode() now gives the reset code. On a timeout the banner's text explains the
        // failure.
        ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; })) << bannerText(screen).toStdString();
    }
    void verifyCode()
    {
        // Uses the newest code the cloud sent, so sendCode() must have finished before.
        type(field("resetCode"), lastCode());
        click(primary());
        ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 3; })) << bannerText(screen).toStdString();
    }

    ForgotPasswordScreen *screen = nullptr;
    QList<bool> closes;
};

TEST_F(ForgotPasswordScreenTest, WhatsAppSendsItsChannelAndStepTwoSaysSo)
{
    EXPECT_EQ(child<QLabel>(screen, u"authTitle"_s)->text(), u"Reset password"_s);
    // The blanks around the address are typed on purpose: the request below must carry it without
    // them.
    sendCode(u"  owner@dosa.in "_s, u"whatsapp"_s);
    const QJsonObject body = server.requestsTo(u"/auth/send-otp"_s).last().json();
    EXPECT_EQ(body.value(u"email"_s), u"owner@dosa.in"_s);
    EXPECT_EQ(body.value(u"purpose"_s), u"FORGOT_PASSWORD"_s);
    EXPECT_EQ(body.value(u"channel"_s), u"whatsapp"_s);
    // WhatsApp is chosen by the channel alone; the screen sends no phone number with it.
    EXPECT_FALSE(body.contains(u"phone_number"_s));
    EXPECT_EQ(child<QLabel>(screen, u"authTitle"_s)->text(), u"Verify code"_s);
    EXPECT_EQ(child<QLabel>(screen, u"authSubtitle"_s)->text(),
              u"Enter the 6-digit code sent to your WhatsApp"_s);
    EXPECT_EQ(screen->findChild<AuthStepDots *>()->step(), 2);
}

TEST_F(ForgotPasswordScreenTest, ResendStaysOnStepTwoAndCanBeUsedAgainAtOnce)
{
    sendCode();
    auto *resend = child<AuthLinkButton>(screen, u"resendCode"_s);
    // The second round shows that the link is usable again right after the first, with no
    // countdown to wait for.
    for (int i = 0; i < 2; ++i) {
        const int before = server.countOf(u"/auth/send-otp"_s);
        ASSERT_TRUE(resend->isInteractive());
        click(resend);
        // Both conditions are needed: the server counts the request before the screen has handled
        // the reply, and the next round needs a screen that is no longer busy.
        ASSERT_TRUE(waitFor([&] {
            return server.countOf(u"/auth/send-otp"_s) == before + 1 && !screen->state()->isBusy();
        }));
        EXPECT_EQ(screen->state()->step(), 2);
        EXPECT_EQ(server.requestsTo(u"/auth/send-otp"_s).last().json().value(u"channel"_s),
                  u"email"_s);
    }
    EXPECT_EQ(codeLines.size(), 4); // the account's, the first code and two resends
}

TEST_F(ForgotPasswordScreenTest, AWrongCodeShowsTheServersDetailElseTheFallback)
{
    sendCode();
    // Picks a code that is certain to be wrong: if the cloud happened to send 000000, 111111 is
    // typed instead.
    type(field("resetCode"), u"000000"_s == lastCode() ? u"111111"_s : u"000000"_s);
    click(primary());
    ASSERT_TRUE(waitFor([&] { return !bannerText(screen).isEmpty(); }));
    EXPECT_EQ(bannerText(screen), u"Invalid or expired OTP"_s); // the local cloud's "detail"

    // Replaces the cloud's answer with a text the screen cannot know, so seeing it proves that the
    // banner shows the server's detail.
    server.route("POST", u"/auth/verify-otp"_s, [](const LoopbackCloudServer::Request &) {
        return LoopbackCloudServer::Reply::error(400, u"Code locked after 3 tries"_s);
    });
    click(primary());
    ASSERT_TRUE(waitFor([&] { return bannerText(screen) == u"Code locked after 3 tries"_s; }));

    server.route("POST", u"/auth/verify-otp"_s, [](const LoopbackCloudServer::Request &) {
        // The fallback reads the same as the first error above. Because the banner now shows the
        // locked-code text, waiting for the fallback does detect a change.
        return LoopbackCloudServer::Reply::json(QJsonObject{}, 400); // nothing readable
    });
    click(primary());
    ASSERT_TRUE(waitFor([&] { return bannerText(screen) == u"Invalid or expired OTP"_s; }));
    EXPECT_EQ(screen->state()->step(), 2);
    EXPECT_EQ(field("resetCode")->text().size(), 6) << "a failure keeps what was typed";
}

TEST_F(ForgotPasswordScreenTest, ShortCodeIsRefusedWithoutAsking)
{
    sendCode();
    type(field("resetCode"), u"12345"_s);
    EXPECT_FALSE(primary()->isEnabled());
    const int before = server.countOf(u"/auth/verify-otp"_s);
    // Return in the field still submits although the button is disabled, so the screen has to
    // check the length itself and give the reason.
    enter(field("resetCode"));
    EXPECT_EQ(bannerText(screen), u"OTP must be 6 digits"_s);
    // Lets calls already queued run, so that a request started late would show in the checks
    // below.
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_FALSE(screen->state()->isBusy()) << "no question is under way";
    EXPECT_EQ(screen->state()->step(), 2);
    EXPECT_EQ(server.countOf(u"/auth/verify-otp"_s), before);
}

TEST_F(ForgotPasswordScreenTest, ANewPasswordIsSentWithItsBlanksAndHasNoUpperLimit)
{
    struct Case
    {
        const char *name;
        QString password;
    };
    // The second password is 4 + 56 = 60 characters long; its first four already hold a capital, a
    // small letter, a number and a special character.
    const Case cases[] = {
        {"blanks around it", u" New@Pass1 "_s},
        {"60 characters", u"Aa1@"_s + QString(56, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts at step 1 with a new screen. The old connection went with the old
        // screen, so it is made again, and earlier outcomes are cleared.
        delete screen;
        screen = show(new ForgotPasswordScreen);
        QObject::connect(screen, &ForgotPasswordScreen::closeRequested,
                [this](bool succeeded) { closes << succeeded; });
        closes.clear();
        sendCode();
        verifyCode();
        type(field("resetNewPassword"), c.password);
        type(field("resetConfirmation"), c.password);
        const QList<AuthRequirementRow *> rows =
            screen->findChild<AuthRequirementBox *>()->rows();
        for (AuthRequirementRow *row : rows)
            EXPECT_TRUE(row->isMet()) << row->rule().toStdString();
        ASSERT_TRUE(primary()->isInteractive());
        enter(field("resetConfirmation"));
        ASSERT_TRUE(waitFor([&] { return !closes.isEmpty(); })) << bannerText(screen).toStdString();
        // The whole list is compared, so a second close request would fail as well.
        EXPECT_EQ(closes, QList<bool>{true});
        const QJsonObject body = server.requestsTo(u"/auth/reset-password"_s).last().json();
        EXPECT_EQ(body.value(u"email"_s), u"owner@dosa.in"_s);
        // The proof the verified code gave, without which the account resets nothing.
        EXPECT_FALSE(body.value(u"reset_token"_s).toString().isEmpty());
        // The account now takes exactly the password as typed.
        const auto login = server.accounts().login(
            QJsonObject{{u"email"_s, u"owner@dosa.in"_s}, {u"password"_s, c.password}});
        EXPECT_EQ(login.status, 200);
    }
}

TEST_F(ForgotPasswordScreenTest, PasswordChecksComeInTheirOrder)
{
    // Step 3 is reached once and serves all cases, since a refused password leaves the screen
    // there.
    sendCode();
    verifyCode();
    struct Case
    {
        QString password;
        QString confirmation;
        QString error;
    };
    // Each row breaks a single rule: "Ab1@" has every kind of character but is too short,
    // "Abcdefgh@" lacks only a number. In the last row both passwords are valid alone and differ
    // in the final character.
    const Case cases[] = {
        {u"Ab1@"_s, u"Ab1@"_s, u"Password must be at least 8 characters"_s},
        {u"abcdefg1@"_s, u"abcdefg1@"_s, u"Password must contain at least one uppercase letter"_s},
        {u"Abcdefgh@"_s, u"Abcdefgh@"_s, u"Password must contain at least one number"_s},
        {u"Abcdefgh1"_s, u"Abcdefgh1"_s, u"Password must contain at least one special character"_s},
        {u"Abcdefg1@"_s, u"Abcdefg1#"_s, u"Passwords do not match"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // Clears the field before typing, as the previous case's text is still in it.
        replace(field("resetNewPassword"), c.password);
        replace(field("resetConfirmation"), c.confirmation);
        EXPECT_FALSE(primary()->isEnabled());
        enter(field("resetConfirmation"));
        EXPECT_EQ(bannerText(screen), c.error);
    }
    // All refusals happened on the screen; none of the five cases reached the server.
    EXPECT_EQ(server.countOf(u"/auth/reset-password"_s), 0);
}

TEST_F(ForgotPasswordScreenTest, BackAndSignInCloseFromAnyStepButNotWhileBusy)
{
    sendCode();
    // The screen only asks to be closed. Nothing here acts on that, so the same screen can be used
    // further.
    click(child<AuthBackButton>(screen, u"authBackButton"_s));
    EXPECT_EQ(closes, QList<bool>{false});

    // The delay of 300 ms keeps the request open long enough for the clicks below to fall within
    // it.
    server.setMode(LoopbackCloudServer::Mode::slow);
    server.setDelay(std::chrono::milliseconds(300));
    // Whether this code is right does not matter; it only has to be six digits long so that a
    // request goes out.
    type(field("resetCode"), u"123456"_s);
    click(primary());
    ASSERT_TRUE(screen->state()->isBusy());
    click(child<AuthBackButton>(screen, u"authBackButton"_s));
    click(screen->findChild<AuthFooterLink *>()->link());
    EXPECT_EQ(closes.size(), 1) << "inert while a request runs";
    ASSERT_TRUE(waitFor([&] { return !screen->state()->isBusy(); }));
    // With the request over, the same link works again and adds the second false.
    click(screen->findChild<AuthFooterLink *>()->link());
    EXPECT_EQ(closes, (QList<bool>{false, false}));
}

} // namespace
