/*
 * Takes the sign-up screen through its four steps: owner details, e-mailed code, password and
 * business details. Input goes in through the fields and the one primary button, whose label and
 * effect change with the step, and the outcome is read from the screen's state, the banner and the
 * requests the local server recorded. A Google sign-in goes from step 1 straight to step 4. Time
 * passes only when a test beats the ticker by hand. The screen announces its end through
 * closeRequested, which the fixture collects in closes, so an empty list means it has not asked to
 * close.
 */
#include "features/account/ui/signup_screen.h"

#include "account_screens_fixture.h"

using namespace Qt::StringLiterals;

namespace {

class SignupScreenTest : public AccountScreensTest
{
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        open();
    }
    void open()
    {
        auto ticks = std::make_unique<ManualTicker>();
        // The plain pointer is taken before ownership moves into the screen, and is good only for
        // as long as the screen keeps its ticker.
        ticker = ticks.get();
        screen = show(new SignupScreen(google.runner(), std::move(ticks)));
        // Each close request is recorded with its result, so a test can check both that there was
        // exactly one and that it reported success.
        QObject::connect(screen, &SignupScreen::closeRequested,
                         [this](bool succeeded) { closes << succeeded; });
    }

    AuthTextField *field(const char *name) const
    {
        return child<AuthTextField>(screen, QString::fromLatin1(name));
    }
    AuthPrimaryButton *primary() const
    {
        return child<AuthPrimaryButton>(screen, u"authPrimaryButton"_s);
    }
    QString title() const { return child<QLabel>(screen, u"authTitle"_s)->text(); }

    void fillOwner(const QString &email = u"new@dosa.in"_s)
    {
        type(field("signupOwnerName"), u"Asha Rao"_s);
        type(field("signupEmail"), email);
        type(field("signupPhone"), u"9876543210"_s);
    }
    // Steps 1 to 3 with the code from the cloud and the password given.
    void reachBusinessDetails(const QString &password = u"Abc@1234"_s)
    {
        // The steps have to run in this order, as each opens only after the one before it. A
        // failing ASSERT returns from this helper alone, so the calling test carries on with its
        // next line.
        fillOwner();
        click(primary());
        ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; }))
            << bannerText(screen).toStdString();
        // lastCode is read after step 2 is reached, when the cloud has already issued the code.
        type(field("signupOtp"), lastCode());
        click(primary());
        ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 3; }))
            << bannerText(screen).toStdString();
        type(field("signupPassword"), password);
        type(field("signupConfirmPassword"), password);
        click(primary());
        // Asserted without a wait: leaving the password step involves no request.
        ASSERT_EQ(screen->state()->step(), 4) << bannerText(screen).toStdString();
    }
    void fillBusiness()
    {
        // The blanks round the name are deliberate. The request must carry "Dosa Point", while the
        // field keeps the text as typed.
        type(field("signupBusinessName"), u" Dosa Point "_s);
        type(field("signupAddress"), u"12 MG Road"_s);
        type(field("signupFssai"), u"12345678901234"_s);
    }

    ScriptedGoogle google;
    // Owned by the screen; the tests use it to beat and to look at the countdown.
    ManualTicker *ticker = nullptr;
    SignupScreen *screen = nullptr;
    QList<bool> closes;
};

TEST_F(SignupScreenTest, APhoneOfBlanksShowsNoFieldErrorYetKeepsSendOtpDisabled)
{
    type(field("signupOwnerName"), u"Asha"_s);
    type(field("signupEmail"), u"new@dosa.in"_s);
    // Three blanks count as nothing typed, so there is no error to show, but there is also no
    // number to send, so the button stays disabled.
    type(field("signupPhone"), u"   "_s);
    EXPECT_EQ(field("signupPhone")->errorText(), QString());
    EXPECT_EQ(primary()->text(), u"Send OTP"_s);
    EXPECT_FALSE(primary()->isEnabled());

    // Five digits are a number begun and not finished, which does bring up the error.
    replace(field("signupPhone"), u"98765"_s);
    EXPECT_EQ(field("signupPhone")->errorText(), u"Must be 10 digits"_s);
    EXPECT_FALSE(primary()->isEnabled());
    replace(field("signupPhone"), u"9876543210"_s);
    EXPECT_EQ(field("signupPhone")->errorText(), QString());
    // With the name and e-mail already filled in, the phone was the last thing holding the button
    // back.
    EXPECT_TRUE(primary()->isInteractive());
}

// "98765 43210" used to read "Must be 10 digits", and Enter in the phone did nothing. The number
// as written is taken, its 10 digits are what the account and the settings keep, and Enter sends
// the code.
TEST_F(SignupScreenTest, APhoneWrittenWithSpacesOrPlus91IsTakenAsItsTenDigits)
{
    // The first form has 10 digits and a space. The second has 12 digits, of which the leading 91
    // is dropped. The field keeps the last form, so the rest of the test signs up with "+91 98765
    // 43210".
    for (const QString &written : {u"98765 43210"_s, u"+91 98765 43210"_s}) {
        SCOPED_TRACE(written.toStdString());
        replace(field("signupPhone"), written);
        EXPECT_EQ(field("signupPhone")->errorText(), QString());
    }
    type(field("signupOwnerName"), u"Asha Rao"_s);
    type(field("signupEmail"), u"new@dosa.in"_s);
    EXPECT_TRUE(primary()->isInteractive());
    // Enter in the phone field does the work of the primary button and sends the code.
    enter(field("signupPhone"));
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; }))
        << bannerText(screen).toStdString();
    type(field("signupOtp"), lastCode());
    click(primary());
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 3; }));
    type(field("signupPassword"), u"Abc@1234"_s);
    type(field("signupConfirmPassword"), u"Abc@1234"_s);
    click(primary());
    ASSERT_EQ(screen->state()->step(), 4);
    fillBusiness();
    click(primary());
    ASSERT_TRUE(waitFor([&] { return !closes.isEmpty(); })) << bannerText(screen).toStdString();
    const QJsonObject body = server.requestsTo(u"/auth/signup"_s).last().json();
    EXPECT_EQ(body.value(u"phone_number"_s), u"9876543210"_s);
    // The different-helpline option is off, so the helpline takes the phone number, already
    // reduced to its digits.
    EXPECT_EQ(body.value(u"helpline_number"_s), u"9876543210"_s);
    EXPECT_EQ(SettingsService::instance().getSettings().phone, u"9876543210"_s);
}

TEST_F(SignupScreenTest, CodeLengthIsCheckedButNotItsCharacters)
{
    fillOwner();
    click(primary());
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; }));
    // The code goes out by e-mail alone, so the request must not mention the phone at all.
    const QJsonObject sent = server.requestsTo(u"/auth/send-otp"_s).last().json();
    EXPECT_EQ(sent.value(u"purpose"_s), u"SIGNUP"_s);
    EXPECT_EQ(sent.value(u"channel"_s), u"email"_s);
    EXPECT_FALSE(sent.contains(u"phone_number"_s));
    EXPECT_TRUE(field("signupOtp")->hasInputFocus());

    // Five characters fail the length check on the spot, and the server must never hear of them.
    type(field("signupOtp"), u"12345"_s);
    enter(field("signupOtp"));
    EXPECT_EQ(bannerText(screen), u"OTP must be 6 digits"_s);
    EXPECT_EQ(server.countOf(u"/auth/verify-otp"_s), 0);

    // Six letters have the right length, so they are sent and it is left to the server to refuse
    // them.
    replace(field("signupOtp"), u"abcdef"_s);
    EXPECT_TRUE(primary()->isInteractive());
    click(primary());
    // The count shows that the request arrived, not that its answer is back, so the banner is read
    // only after the busy wait below.
    ASSERT_TRUE(waitFor([&] { return server.countOf(u"/auth/verify-otp"_s) == 1; }));
    EXPECT_EQ(server.requestsTo(u"/auth/verify-otp"_s).last().json().value(u"otp"_s),
              u"abcdef"_s);
    ASSERT_TRUE(waitFor([&] { return !screen->state()->isBusy(); }));
    EXPECT_EQ(bannerText(screen), u"Invalid or expired OTP"_s);

    // Whatever the server says, a refused code reads the same.
    server.route("POST", u"/auth/verify-otp"_s, [](const LoopbackCloudServer::Request &) {
        // The server's own words must not reach the banner here. A failed request for a new code
        // is different: its message is shown as it came.
        return LoopbackCloudServer::Reply::error(429, u"Too many attempts"_s);
    });
    click(primary());
    // Both conditions are needed: the count tells this attempt from the first, and the idle state
    // shows that its answer has been handled.
    ASSERT_TRUE(waitFor([&] { return server.countOf(u"/auth/verify-otp"_s) == 2 &&
                                     !screen->state()->isBusy(); }));
    EXPECT_EQ(bannerText(screen), u"Invalid or expired OTP"_s);
    EXPECT_EQ(screen->state()->step(), 2);
}

TEST_F(SignupScreenTest, ResendCountsDownFrom60AndIsOfferedAt61Seconds)
{
    fillOwner();
    click(primary());
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; }));
    // The label and the link take turns: the countdown text is shown while waiting, the resend
    // link once the wait is over.
    auto *wait = child<QLabel>(screen, u"resendWait"_s);
    auto *resend = child<AuthLinkButton>(screen, u"resendCode"_s);
    EXPECT_EQ(wait->text(), u"Resend in 60s"_s);
    EXPECT_FALSE(resend->isVisible());
    // Sixty beats bring the text from 60 down to 0, and at 0 the link is still hidden. It takes
    // one more beat to swap the two.
    for (int second = 1; second <= 60; ++second)
        ticker->beat();
    EXPECT_EQ(wait->text(), u"Resend in 0s"_s);
    EXPECT_FALSE(resend->isVisible());
    ticker->beat(); // the 61st second
    EXPECT_TRUE(resend->isVisible());
    EXPECT_FALSE(wait->isVisible());
    // The countdown stops its ticker when it runs out, so later beats have nothing to count.
    EXPECT_FALSE(ticker->isActive());

    click(resend);
    ASSERT_TRUE(waitFor([&] { return server.countOf(u"/auth/send-otp"_s) == 2 &&
                                     !screen->state()->isBusy(); }));
    // A successful resend starts the whole wait again from 60.
    EXPECT_EQ(wait->text(), u"Resend in 60s"_s);
    EXPECT_TRUE(ticker->isActive());
}

TEST_F(SignupScreenTest, AFailedResendOffersResendAgainAtOnce)
{
    fillOwner();
    click(primary());
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; }));
    // Counting from 0 to 60 inclusive gives the 61 beats after which resend is offered.
    for (int second = 0; second <= 60; ++second)
        ticker->beat();
    // Replaced only now, so that the first code is sent normally and just the resend fails.
    server.route("POST", u"/auth/send-otp"_s, [](const LoopbackCloudServer::Request &) {
        return LoopbackCloudServer::Reply::error(503, u"Mail is down"_s);
    });
    auto *resend = child<AuthLinkButton>(screen, u"resendCode"_s);
    click(resend);
    ASSERT_TRUE(waitFor([&] { return !screen->state()->isBusy(); }));
    EXPECT_EQ(bannerText(screen), u"Mail is down"_s);
    // No new countdown starts after a failure, so the user can try again without waiting.
    EXPECT_TRUE(resend->isVisible());
    EXPECT_TRUE(resend->isInteractive());
}

TEST_F(SignupScreenTest, PasswordLengthIsCappedAt50)
{
    fillOwner();
    click(primary());
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 2; }));
    type(field("signupOtp"), lastCode());
    click(primary());
    ASSERT_TRUE(waitFor([&] { return screen->state()->step() == 3; }));

    // Five characters and 46 more make 51, one over the limit. "Abc@1" already has capital and
    // small letters, a digit and a symbol, so length is the only rule left to break.
    const QString tooLong = u"Abc@1"_s + QString(46, u'x'); // 51
    type(field("signupPassword"), tooLong);
    type(field("signupConfirmPassword"), tooLong);
    const auto rows = screen->findChild<AuthRequirementBox *>()->rows();
    EXPECT_EQ(rows[0]->rule(), u"Minimum 8 characters"_s);
    // This row stands for the length as a whole: its text speaks of the minimum, but a password
    // that is too long leaves it unmet as well.
    EXPECT_FALSE(rows[0]->isMet());
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i]->isMet()) << rows[i]->rule().toStdString();
    EXPECT_FALSE(primary()->isEnabled());
    // The button is disabled, so Enter is the way to bring up the message that explains why.
    enter(field("signupConfirmPassword"));
    EXPECT_EQ(bannerText(screen), u"Password too long (max 50 characters)"_s);
    EXPECT_EQ(screen->state()->step(), 3);

    // Cutting one character off gives exactly 50, which must still be accepted. The rows fetched
    // earlier are used again and have to follow the new text.
    const QString fifty = tooLong.left(50);
    replace(field("signupPassword"), fifty);
    replace(field("signupConfirmPassword"), fifty);
    EXPECT_TRUE(rows[0]->isMet());
    enter(field("signupConfirmPassword"));
    EXPECT_EQ(screen->state()->step(), 4);
    EXPECT_EQ(title(), u"Business details"_s);
}

TEST_F(SignupScreenTest, CreatesTheAccountWithItsElevenKeysAndThePasswordAsTyped)
{
    // Typed with a blank at the end: that blank is part of the password.
    reachBusinessDetails(u"Abc@1234 "_s);
    fillBusiness();
    EXPECT_FALSE(field("signupHelpline")->isVisible());
    ASSERT_TRUE(primary()->isInteractive());
    EXPECT_EQ(primary()->text(), u"Create account"_s);
    click(primary());
    ASSERT_TRUE(waitFor([&] { return !closes.isEmpty(); })) << bannerText(screen).toStdString();
    // Exactly one close request, and it reports success.
    EXPECT_EQ(closes, QList<bool>{true});

    const QJsonObject body = server.requestsTo(u"/auth/signup"_s).last().json();
    const QStringList keys = {u"owner_name"_s,      u"email"_s,           u"password"_s,
                              u"restaurant_name"_s, u"shop_name"_s,       u"tagline"_s,
                              u"address"_s,         u"phone_number"_s,    u"helpline_number"_s,
                              u"gstin"_s,           u"fssai_number"_s};
    QStringList sorted = keys;
    sorted.sort();
    // QJsonObject returns its keys in sorted order, so the expected list is sorted too. Comparing
    // the whole lists catches an extra key as well as a missing one.
    EXPECT_EQ(body.keys(), sorted);
    EXPECT_EQ(body.value(u"password"_s), u"Abc@1234 "_s);
    // The single business name goes out under two keys, and in both the outer blanks of " Dosa
    // Point " are gone.
    EXPECT_EQ(body.value(u"restaurant_name"_s), u"Dosa Point"_s);
    EXPECT_EQ(body.value(u"shop_name"_s), u"Dosa Point"_s);
    EXPECT_EQ(body.value(u"owner_name"_s), u"Asha Rao"_s);
    EXPECT_EQ(body.value(u"tagline"_s), u""_s) << "empty optional fields are sent";
    EXPECT_EQ(body.value(u"gstin"_s), u""_s);
    EXPECT_EQ(body.value(u"helpline_number"_s), u"9876543210"_s) << "the phone, option off";

    // The account details are also kept in the local settings, in the same trimmed form as the
    // request.
    const AppSettings saved = SettingsService::instance().getSettings();
    EXPECT_EQ(saved.businessName, u"Dosa Point"_s);
    EXPECT_EQ(saved.helplineNumber, u"9876543210"_s);
    EXPECT_EQ(saved.email, u"new@dosa.in"_s);

    // The owner can sign in with exactly what they typed.
    EXPECT_EQ(server.accounts()
                  .login(QJsonObject{{u"email"_s, u"new@dosa.in"_s}, {u"password"_s, u"Abc@1234 "_s}})
                  .status,
              200);
}

TEST_F(SignupScreenTest, ADifferentHelplineIsCheckedAndTurningItOffEmptiesIt)
{
    reachBusinessDetails();
    fillBusiness();
    KitButton *option = child<KitButton>(screen, u"differentHelpline"_s);
    click(option);
    // Assistive tools must see the option as checked, not merely drawn that way.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(option)->state().checked);
    ASSERT_TRUE(field("signupHelpline")->isVisible());
    EXPECT_FALSE(primary()->isEnabled()) << "an empty helpline while the option is on";
    type(field("signupHelpline"), u"12345"_s);
    EXPECT_EQ(field("signupHelpline")->errorText(), u"Must be 10 digits"_s);
    // Hiding the field also empties it, so the unfinished "12345" neither blocks the form nor goes
    // out unseen. Turning the option on again must not bring it back.
    click(option);
    EXPECT_FALSE(field("signupHelpline")->isVisible());
    EXPECT_EQ(field("signupHelpline")->text(), QString());
    click(option);
    EXPECT_EQ(field("signupHelpline")->text(), QString());
    type(field("signupHelpline"), u"9123456780"_s);
    click(primary());
    ASSERT_TRUE(waitFor([&] { return !closes.isEmpty(); })) << bannerText(screen).toStdString();
    // With the option on, the number typed here is sent in place of the phone.
    EXPECT_EQ(server.requestsTo(u"/auth/signup"_s).last().json().value(u"helpline_number"_s),
              u"9123456780"_s);
}

TEST_F(SignupScreenTest, AFailedCreationShowsTheFormAgainWithEverythingTyped)
{
    // Read before anything is submitted. The settings are one shared instance, so what they hold
    // now is the only sound thing to compare with afterwards.
    const QString storedName = SettingsService::instance().getSettings().businessName;
    reachBusinessDetails();
    fillBusiness();
    // The delay is set after the first three steps so that only the creation is slowed, which
    // leaves time to see the creating view.
    server.setMode(LoopbackCloudServer::Mode::slow);
    server.setDelay(std::chrono::milliseconds(200));
    server.route("POST", u"/auth/signup"_s, [](const LoopbackCloudServer::Request &) {
        // The empty body offers no message to show, so the banner falls back on "Signup failed".
        return LoopbackCloudServer::Reply::json(QJsonObject{}, 500);
    });
    click(primary());
    // The creating view must replace the form within the click, before any answer.
    EXPECT_TRUE(screen->showsCreatingView());
    ASSERT_TRUE(waitFor([&] { return !screen->state()->isBusy(); }));
    EXPECT_FALSE(screen->showsCreatingView());
    EXPECT_EQ(bannerText(screen), u"Signup failed"_s);
    EXPECT_EQ(screen->state()->step(), 4);
    // The outer blanks are still there: trimming applies to what is sent, not to the text in the
    // field.
    EXPECT_EQ(field("signupBusinessName")->text(), u" Dosa Point "_s);
    EXPECT_TRUE(closes.isEmpty());
    EXPECT_EQ(SettingsService::instance().getSettings().businessName, storedName)
        << "nothing saved locally";
}

TEST_F(SignupScreenTest, GoogleSkipsCodeAndPasswordAndSignsUpWithoutAPassword)
{
    google.result = GoogleSignInResult{u"id.token.g"_s, u"chef@gmail.com"_s, u"Chef Ravi"_s};
    // Gives the Google sign-up request a plain success answer, so the test can look at what the
    // screen sent.
    server.route("POST", u"/auth/google/signup"_s, [](const LoopbackCloudServer::Request &) {
        return LoopbackCloudServer::Reply::json(QJsonObject{{u"ok"_s, true}});
    });
    click(screen->findChild<AuthGoogleButton *>());
    // Holding the token is what turns this into a Google sign-up. The e-mail and name come with
    // it, and the e-mail is locked because Google has vouched for it.
    ASSERT_TRUE(waitFor([&] { return screen->state()->hasGoogleToken(); }));
    EXPECT_EQ(field("signupEmail")->text(), u"chef@gmail.com"_s);
    EXPECT_EQ(field("signupOwnerName")->text(), u"Chef Ravi"_s);
    EXPECT_FALSE(field("signupEmail")->editor()->isEnabled());
    EXPECT_TRUE(child<QLabel>(screen, u"verifiedViaGoogle"_s)->isVisible());
    // There is no code to send on this path, so the button no longer says "Send OTP".
    EXPECT_EQ(primary()->text(), u"Continue"_s);
    type(field("signupPhone"), u"9876543210"_s);
    click(primary());
    // From step 1 to step 4 in one click, with no request in between and so no wait.
    EXPECT_EQ(screen->state()->step(), 4);
    EXPECT_EQ(title(), u"Business details"_s);
    fillBusiness();
    click(primary());
    ASSERT_TRUE(waitFor([&] { return !closes.isEmpty(); })) << bannerText(screen).toStdString();
    const QJsonObject body = server.requestsTo(u"/auth/google/signup"_s).last().json();
    EXPECT_EQ(body.value(u"id_token"_s), u"id.token.g"_s);
    EXPECT_EQ(body.value(u"owner_name"_s), u"Chef Ravi"_s);
    EXPECT_FALSE(body.contains(u"password"_s));
    EXPECT_FALSE(body.contains(u"email"_s));
    // The password sign-up sends 11 keys. Without email and password and with id_token added, that
    // makes 10.
    EXPECT_EQ(body.size(), 10);
    // Neither the code nor the ordinary sign-up address may be used on this path.
    EXPECT_EQ(server.countOf(u"/auth/send-otp"_s), 0);
    EXPECT_EQ(server.countOf(u"/auth/signup"_s), 0);
}

TEST_F(SignupScreenTest, GoogleOutcomesInTheBanner)
{
    struct Case
    {
        const char *name;
        ScriptedGoogle::Outcome outcome;
        QString banner;
    };
    const Case cases[] = {
        {"cancelled", ScriptedGoogle::Outcome::cancelled, QString()},
        {"failed", ScriptedGoogle::Outcome::failed, u"Could not reach Google. Check your connection and try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        google.outcome = c.outcome;
        // The same text serves as Google's failure and as the expected banner, so the screen has
        // to show the message unchanged. For the cancelled case both are empty.
        google.failure = c.banner;
        click(screen->findChild<AuthGoogleButton *>());
        ASSERT_TRUE(waitFor([&] { return !screen->state()->isGoogleLoading(); }));
        EXPECT_EQ(bannerText(screen), c.banner);
        // Without a token the e-mail must stay editable, so the user can still sign up with a code
        // and a password.
        EXPECT_FALSE(screen->state()->hasGoogleToken());
        EXPECT_TRUE(field("signupEmail")->editor()->isEnabled());
    }
}

} // namespace
