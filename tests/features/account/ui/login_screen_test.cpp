#include "features/account/ui/login_screen.h"

#include "account_screens_fixture.h"
#include "features/account/auth_state.h"
#include "features/account/ui/forgot_password_screen.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

class LoginScreenTest : public AccountScreensTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as creating the account and showing the screen both use
        // its helpers. The password has a blank at each end so that a test can tell whether it is
        // sent as typed.
        AccountScreensTest::SetUp();
        createAccount(u"a@b.co"_s, u" Pass@123 "_s);
        open();
    }
    void open()
    {
        // The screen is handed a factory, not a ticker. Each ticker is noted before it is moved
        // out, because the unique_ptr is empty afterwards; the QPointer does not own it and turns
        // null once the ticker is deleted.
        screen = show(new LoginScreen(google.runner(), &auth, [this] {
            auto ticks = std::make_unique<ManualTicker>();
            tickers << QPointer<ManualTicker>(ticks.get());
            return std::unique_ptr<CountdownTicker>(std::move(ticks));
        }));
    }

    AuthTextField *email() const { return child<AuthTextField>(screen, u"loginEmail"_s); }
    AuthTextField *password() const { return child<AuthTextField>(screen, u"loginPassword"_s); }
    AuthPrimaryButton *signIn() const
    {
        // The search starts at the shell, not the screen, because the sign-up screen names its
        // main button authPrimaryButton too.
        return child<AuthPrimaryButton>(screen->shell(), u"authPrimaryButton"_s);
    }
    void signInWith(const QString &mail, const QString &pass)
    {
        // Replacing the text lets a test call this again while the fields still hold the previous
        // attempt.
        replace(email(), mail);
        replace(password(), pass);
        click(signIn());
    }
    bool settled() const
    {
        // True once neither sign-in is running. The two flags are separate, so a test that looked
        // at one alone could read the banner while the other was still at work.
        return !screen->state()->isLoading() && !screen->state()->isGoogleLoading();
    }

    AuthState auth;
    ScriptedGoogle google;
    // One entry for each ticker the factory made, in order. An entry does not keep its ticker
    // alive.
    QList<QPointer<ManualTicker>> tickers;
    LoginScreen *screen = nullptr;
};

TEST_F(LoginScreenTest, SendsTheTrimmedAddressAndThePasswordAsTypedThenSignsIn)
{
    // The status starts at loading, so the loggedIn awaited below can only come from this attempt.
    ASSERT_EQ(auth.status(), AuthStatus::loading);
    signInWith(u" a@b.co "_s, u" Pass@123 "_s);
    // Read without a wait: the click itself must set the loading state and turn the button busy,
    // before any answer can arrive.
    EXPECT_TRUE(screen->state()->isLoading());
    EXPECT_TRUE(signIn()->isBusy());
    ASSERT_TRUE(waitFor([&] { return auth.status() == AuthStatus::loggedIn; }))
        << bannerText(screen).toStdString();
    const QJsonObject body = server.requestsTo(u"/auth/login"_s).last().json();
    EXPECT_EQ(body.value(u"email"_s), u"a@b.co"_s);
    EXPECT_EQ(body.value(u"password"_s), u" Pass@123 "_s);
    EXPECT_EQ(body.value(u"device_label"_s), u"Windows Desktop"_s);
    // The status can change before the loading flag drops, so the banner is read only after this
    // second wait.
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(bannerText(screen), QString());
}

TEST_F(LoginScreenTest, FieldChecksStopBeforeAnyRequest)
{
    struct Case
    {
        QString email;
        QString password;
        QString error;
    };
    // A one-letter and a five-letter ending are both refused, while the two letters of "co" pass.
    // The third case therefore gets beyond the address check and stops at the empty password.
    const Case cases[] = {
        {u"a@b.c"_s, u"Pass@123"_s, u"Please enter a valid email address"_s},
        {u"a@b.abcde"_s, u"Pass@123"_s, u"Please enter a valid email address"_s},
        {u"a@b.co"_s, QString(), u"Please enter your password"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        replace(email(), c.email);
        replace(password(), c.password);
        enter(password()); // Enter submits from the password field
        // No wait is needed, since these checks answer within the key press.
        EXPECT_EQ(bannerText(screen), c.error);
        EXPECT_EQ(email()->text(), c.email) << "the fields keep their text";
    }
    // Counted after the loop, so a single request from any of the three cases would fail the test.
    EXPECT_EQ(server.countOf(u"/auth/login"_s), 0);
}

TEST_F(LoginScreenTest, FailuresShowInTheBannerAndANewAttemptClearsIt)
{
    signInWith(u"a@b.co"_s, u"Wrong@123"_s);
    // Waiting for the banner text as well as for the flags keeps the test from reading the banner
    // between the end of the request and the message.
    ASSERT_TRUE(waitFor([&] { return settled() && !bannerText(screen).isEmpty(); }));
    EXPECT_EQ(bannerText(screen), u"Invalid email or password"_s);

    // From here nothing answers. The second attempt uses the correct password, so its failure
    // comes from the connection and must read differently from a refusal.
    server.stop();
    signInWith(u"a@b.co"_s, u" Pass@123 "_s);
    EXPECT_EQ(bannerText(screen), QString()) << "cleared as the attempt starts";
    ASSERT_TRUE(waitFor([&] { return settled() && !bannerText(screen).isEmpty(); }));
    EXPECT_EQ(bannerText(screen), u"Something went wrong. Please try again."_s);
    // A failed attempt leaves the status where it began; neither the refusal nor the lost
    // connection moves it.
    EXPECT_EQ(auth.status(), AuthStatus::loading);
}

TEST_F(LoginScreenTest, GoogleOutcomes)
{
    struct Case
    {
        const char *name;
        ScriptedGoogle::Outcome outcome;
        // What the scripted Google reports, as opposed to the banner the screen is expected to
        // show. In the last case Google reports no failure and the text comes from the cloud step.
        QString failure;
        bool cloudOnline;
        QString banner;
    };
    // The order matters: the offline case stops the server and nothing starts it again, so it has
    // to be last. The cancelled case expects an empty banner and runs first, before any message
    // has been shown.
    const Case cases[] = {
        {"cancelled in the browser", ScriptedGoogle::Outcome::cancelled, {}, true, {}},
        {"Google refused", ScriptedGoogle::Outcome::failed,
         u"Google sign-in failed (400). Please try again."_s, true,
         u"Google sign-in failed (400). Please try again."_s},
        {"Google fine, cloud offline", ScriptedGoogle::Outcome::success, {}, false,
         u"Google sign-in failed"_s},
    };
    // Set once for all cases, though it matters to the success outcome, where a token has to be
    // there to take to the cloud.
    google.result = GoogleSignInResult{u"id.token.g"_s, u"a@b.co"_s, u"Asha"_s};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        google.outcome = c.outcome;
        google.failure = c.failure;
        if (!c.cloudOnline)
            server.stop();
        click(screen->findChild<AuthGoogleButton *>());
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(bannerText(screen), c.banner);
        EXPECT_NE(auth.status(), AuthStatus::loggedIn);
    }
    // One run for each click: a cancelled or failed sign-in leaves the button ready to start
    // another.
    EXPECT_EQ(google.runs, 3);
}

TEST_F(LoginScreenTest, GoogleSignsInThroughTheCloudAccount)
{
    google.result = GoogleSignInResult{u"id.token.g"_s, u"a@b.co"_s, u"Asha"_s};
    // The local cloud leaves Google's tokens to the real one: answer as it would.
    server.route("POST", u"/auth/google/login"_s, [this](const LoopbackCloudServer::Request &) {
        // Logging in to the prepared account gives a genuine session answer, and its body and
        // status are passed on unchanged. The screen then handles it just as it would a Google
        // login.
        const auto answer = server.accounts().login(
            QJsonObject{{u"email"_s, u"a@b.co"_s}, {u"password"_s, u" Pass@123 "_s}});
        return LoopbackCloudServer::Reply::json(answer.body, answer.status);
    });
    click(screen->findChild<AuthGoogleButton *>());
    ASSERT_TRUE(waitFor([&] { return auth.status() == AuthStatus::loggedIn; }))
        << bannerText(screen).toStdString();
    // The token Google returned must reach the cloud unaltered.
    EXPECT_EQ(server.requestsTo(u"/auth/google/login"_s).last().json().value(u"id_token"_s),
              u"id.token.g"_s);
}

// A browser that comes back late must not sign another account in over this session: the
// password sign-in ends the Google sign-in still waiting.
TEST_F(LoginScreenTest, APasswordSignInEndsAGoogleSignInStillWaiting)
{
    // This outcome keeps the run open until it is cancelled, like a browser window nobody has
    // finished with.
    google.outcome = ScriptedGoogle::Outcome::waiting;
    click(screen->findChild<AuthGoogleButton *>());
    ASSERT_TRUE(screen->state()->isGoogleLoading());
    EXPECT_TRUE(signIn()->isInteractive()) << "the two sign-ins run independently";
    signInWith(u"a@b.co"_s, u" Pass@123 "_s);
    ASSERT_TRUE(waitFor([&] { return auth.status() == AuthStatus::loggedIn; }))
        << bannerText(screen).toStdString();
    // The cancel must already have been asked for when the status turns to loggedIn, so it is
    // counted without a wait. The run itself may end a little later, which is why ended is waited
    // for.
    EXPECT_EQ(google.cancels, 1);
    ASSERT_TRUE(waitFor([&] { return google.ended == 1; }));
    EXPECT_FALSE(screen->state()->isGoogleLoading());
    EXPECT_EQ(bannerText(screen), QString()) << "an ended sign-in reports nothing";
    // The cancelled run must not go on to the cloud with a token.
    EXPECT_EQ(server.countOf(u"/auth/google/login"_s), 0);
}

// The same with the real listener: once the password sign-in is through, the redirect port no
// longer answers, so a browser that comes back late reaches nothing.
TEST_F(LoginScreenTest, APasswordSignInClosesTheGoogleListener)
{
    // Listening on port 0 lets the system pick a free port. The number has to be read before
    // close, as a closed server reports 0; closing then frees the port for the sign-in service.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    GoogleSignInOptions options;
    options.port = probe.serverPort();
    probe.close();
    // Tells whether anything accepts a connection on the redirect port within two seconds. The
    // port is captured by value, so moving options into other hands later cannot affect it.
    const auto answers = [port = options.port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(2000);
    };
    QUrl opened;
    auto service = std::make_shared<GoogleAccountAuthService>(
        GoogleOAuthConfig{u"client-1"_s, QString(), u"http://127.0.0.1:9/auth"_s,
                          u"http://127.0.0.1:9/token"_s},
        [&opened](const QUrl &url) {
            // No browser is started. The address is only recorded, and returning true tells the
            // service that it was opened.
            opened = url;
            return true;
        },
        GoogleAccountAuthService::WindowRaise(), options);
    // The screen from SetUp uses the scripted Google, so it is replaced by one running the real
    // service. The ticker factory is left empty because this test never opens sign-up.
    delete screen;
    screen = show(new LoginScreen(GoogleSignInRunner::over(service), &auth, {}));

    click(screen->findChild<AuthGoogleButton *>());
    // A valid address means the service has reached the point of sending the user to the browser,
    // so its listener should be up by now.
    ASSERT_TRUE(waitFor([&] { return opened.isValid(); }));
    EXPECT_TRUE(answers()) << "waiting for the browser";
    signInWith(u"a@b.co"_s, u" Pass@123 "_s);
    ASSERT_TRUE(waitFor([&] { return auth.status() == AuthStatus::loggedIn; }))
        << bannerText(screen).toStdString();
    // The flag shows that the Google run has ended. Probing the port earlier could find the
    // listener still closing.
    ASSERT_TRUE(waitFor([&] { return !screen->state()->isGoogleLoading(); }));
    EXPECT_FALSE(answers());
    EXPECT_EQ(bannerText(screen), QString());
    EXPECT_EQ(server.countOf(u"/auth/google/login"_s), 0);
}

TEST_F(LoginScreenTest, LeavingTheScreenEndsAGoogleSignInStillWaiting)
{
    google.outcome = ScriptedGoogle::Outcome::waiting;
    click(screen->findChild<AuthGoogleButton *>());
    ASSERT_TRUE(screen->state()->isGoogleLoading());
    // Destroying the screen must itself cancel the run, so the count is read straight afterwards.
    // The pointer is cleared because the object is gone.
    delete screen;
    screen = nullptr;
    EXPECT_EQ(google.cancels, 1);
    ASSERT_TRUE(waitFor([&] { return google.ended == 1; }));
    EXPECT_EQ(server.countOf(u"/auth/google/login"_s), 0);
}

TEST_F(LoginScreenTest, ClosingSignUpEndsItsGoogleSignInStillWaiting)
{
    google.outcome = ScriptedGoogle::Outcome::waiting;
    // Sign-up opened from here shares the login screen's Google runner, which is why its cancel
    // shows up in the same counters.
    click(screen->findChild<AuthFooterLink *>()->link());
    SignupScreen *signup = screen->signupScreen();
    // Searched for under the sign-up screen, as the login screen has a Google button of its own.
    click(signup->findChild<AuthGoogleButton *>());
    ASSERT_TRUE(signup->state()->isGoogleLoading());
    click(child<AuthBackButton>(signup, u"authBackButton"_s));
    EXPECT_EQ(google.cancels, 1);
    ASSERT_TRUE(waitFor([&] { return google.ended == 1; }));
}

TEST_F(LoginScreenTest, SignUpAndResetOpenOverItAndCloseBackToIt)
{
    click(screen->findChild<AuthFooterLink *>()->link());
    SignupScreen *signup = screen->signupScreen();
    ASSERT_NE(signup, nullptr);
    EXPECT_TRUE(signup->isVisible());
    EXPECT_FALSE(screen->shell()->isVisible());
    click(child<AuthBackButton>(signup, u"authBackButton"_s));
    EXPECT_TRUE(screen->shell()->isVisible());
    // The accessor is null as soon as the click returns, even though the object itself is deleted
    // later.
    EXPECT_EQ(screen->signupScreen(), nullptr);
    // Going back without creating an account is not a success, so no toast appears.
    EXPECT_TRUE(toasts(screen).isEmpty());

    click(child<AuthLinkButton>(screen, u"forgotPassword"_s));
    ForgotPasswordScreen *reset = screen->forgotPasswordScreen();
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isVisible());
    // The reset screen is left through its footer link here, and the keyboard focus must then land
    // in the e-mail field.
    click(reset->findChild<AuthFooterLink *>()->link());
    EXPECT_TRUE(screen->shell()->isVisible());
    EXPECT_TRUE(email()->hasInputFocus());
}

TEST_F(LoginScreenTest, ClosingSignUpStopsItsCountdown)
{
    click(screen->findChild<AuthFooterLink *>()->link());
    SignupScreen *signup = screen->signupScreen();
    type(child<AuthTextField>(signup, u"signupOwnerName"_s), u"Ravi"_s);
    type(child<AuthTextField>(signup, u"signupEmail"_s), u"ravi@dosa.in"_s);
    type(child<AuthTextField>(signup, u"signupPhone"_s), u"9876543210"_s);
    click(child<AuthPrimaryButton>(signup, u"authPrimaryButton"_s));
    ASSERT_TRUE(waitFor([&] { return signup->state()->step() == 2; }));
    // The factory ran once, for the one sign-up screen opened, so the first entry is its ticker.
    ASSERT_EQ(tickers.size(), 1);
    QPointer<ManualTicker> ticker = tickers.first();
    EXPECT_TRUE(ticker->isActive());
    click(child<AuthBackButton>(signup, u"authBackButton"_s));
    ASSERT_TRUE(ticker) << "the screen goes away on the next turn of the loop";
    // The ticker still exists here, so its deletion cannot be what stopped it: closing sign-up has
    // to stop the countdown itself.
    EXPECT_FALSE(ticker->isActive());
}

TEST_F(LoginScreenTest, ANewAccountIsConfirmedAndThenSignsIn)
{
    click(screen->findChild<AuthFooterLink *>()->link());
    SignupScreen *signup = screen->signupScreen();
    // Looks fields up under the sign-up screen, so it can be used only until that screen closes.
    const auto field = [&](const char *name) {
        return child<AuthTextField>(signup, QString::fromLatin1(name));
    };
    AuthPrimaryButton *next = child<AuthPrimaryButton>(signup, u"authPrimaryButton"_s);
    type(field("signupOwnerName"), u"Ravi"_s);
    type(field("signupEmail"), u"ravi@dosa.in"_s);
    type(field("signupPhone"), u"9876543210"_s);
    click(next);
    ASSERT_TRUE(waitFor([&] { return signup->state()->step() == 2; }));
    // The code exists only once the cloud has accepted the request, hence the wait for step 2
    // before it is read.
    type(field("signupOtp"), lastCode());
    enter(field("signupOtp"));
    ASSERT_TRUE(waitFor([&] { return signup->state()->step() == 3; }));
    type(field("signupPassword"), u"Idli@2024"_s);
    type(field("signupConfirmPassword"), u"Idli@2024"_s);
    // Enter moves on to the business step with no wait, because the passwords are checked without
    // the cloud.
    enter(field("signupConfirmPassword"));
    type(field("signupBusinessName"), u"Idli House"_s);
    type(field("signupAddress"), u"Church Street"_s);
    click(next);
    ASSERT_TRUE(waitFor([&] { return screen->signupScreen() == nullptr; }));
    EXPECT_EQ(toasts(screen), QStringList{u"Account created successfully!"_s});
    EXPECT_NE(auth.status(), AuthStatus::loggedIn) << "sign-up does not sign in";
    // The sign-in form holds the e-mail just used; only the password is left to type.
    EXPECT_EQ(email()->text(), u"ravi@dosa.in"_s);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == password()->editor(); }))
        << "the keys go to the password";
    // Typed again over the field it is in, the e-mail is there once.
    QTest::mouseClick(email()->editor(), Qt::LeftButton);
    // Typing must not begin until the click has focused the field and its whole text is selected.
    // The result is not asserted: without the selection, the 12 characters would be added to the
    // old ones and the next check would fail.
    waitFor([&] {
        return QApplication::focusWidget() == email()->editor() &&
               email()->lineEdit()->selectedText() == email()->text();
    });
    QTest::keyClicks(email()->editor(), u"ravi@dosa.in"_s);
    EXPECT_EQ(email()->text(), u"ravi@dosa.in"_s);
    // Once it is edited, the field takes what is typed as any field does.
    QTest::keyClick(email()->editor(), Qt::Key_Backspace);
    QTest::keyClicks(email()->editor(), u"n"_s);
    EXPECT_EQ(email()->text(), u"ravi@dosa.in"_s);
    type(password(), u"Idli@2024"_s);
    click(signIn());
    ASSERT_TRUE(waitFor([&] { return auth.status() == AuthStatus::loggedIn; }))
        << bannerText(screen).toStdString();
    // Compared with the name typed during sign-up, to show that the business details reached the
    // local settings.
    EXPECT_EQ(SettingsService::instance().getSettings().businessName, u"Idli House"_s);
}

TEST_F(LoginScreenTest, AResetPasswordIsConfirmedAndSignsIn)
{
    click(child<AuthLinkButton>(screen, u"forgotPassword"_s));
    ForgotPasswordScreen *reset = screen->forgotPasswordScreen();
    const auto field = [&](const char *name) {
        return child<AuthTextField>(reset, QString::fromLatin1(name));
    };
    type(field("resetEmail"), u"a@b.co"_s);
    enter(field("resetEmail"));
    ASSERT_TRUE(waitFor([&] { return reset->state()->step() == 2; }));
    type(field("resetCode"), lastCode());
    enter(field("resetCode"));
    ASSERT_TRUE(waitFor([&] { return reset->state()->step() == 3; }));
    type(field("resetNewPassword"), u"New@Pass1"_s);
    type(field("resetConfirmation"), u"New@Pass1"_s);
    enter(field("resetConfirmation"));
    ASSERT_TRUE(waitFor([&] { return screen->forgotPasswordScreen() == nullptr; }));
    EXPECT_EQ(toasts(screen), QStringList{u"Password reset successfully!"_s});

    // The account now takes the new password in place of the one SetUp gave it.
    signInWith(u"a@b.co"_s, u"New@Pass1"_s);
    ASSERT_TRUE(waitFor([&] { return auth.status() == AuthStatus::loggedIn; }))
        << bannerText(screen).toStdString();
}

TEST_F(LoginScreenTest, TabFollowsTheColumnAndEveryControlIsNamed)
{
    QWidget *w = screen->window();
    screen->findChild<AuthGoogleButton *>()->setFocus();
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // The name is noted before Tab is pressed, so the Google button, focused by hand, is the
        // first of the seven. The last Tab leaves "Create account" and where it lands is not
        // recorded.
        names << QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name);
        QTest::keyClick(w, Qt::Key_Tab);
    }
    EXPECT_EQ(names, (QStringList{u"Continue with Google"_s, u"Email address"_s, u"Password"_s,
                                  u"Show password"_s, u"Forgot password?"_s, u"Sign in"_s,
                                  u"Create account"_s}));
}

TEST_F(LoginScreenTest, EveryControlOfTheThreeScreensIsNamed)
{
    const auto unnamed = [](QWidget *screen) {
        QStringList missing;
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            // Only widgets that Tab can reach and that are on show count, so a form step that is
            // hidden at the time is skipped.
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(screen->window()))
                continue;
            // Collecting class and object names, instead of stopping at the first hit, makes a
            // failure list each unnamed control.
            if (QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
                missing << QString::fromLatin1(w->metaObject()->className()) + u' ' +
                               w->objectName();
        }
        return missing;
    };
    EXPECT_EQ(unnamed(screen), QStringList());
    click(screen->findChild<AuthFooterLink *>()->link());
    EXPECT_EQ(unnamed(screen->signupScreen()), QStringList());
    // Sign-up is closed first because the forgotten-password link belongs to the login form, which
    // is hidden while sign-up is open.
    click(child<AuthBackButton>(screen->signupScreen(), u"authBackButton"_s));
    click(child<AuthLinkButton>(screen, u"forgotPassword"_s));
    EXPECT_EQ(unnamed(screen->forgotPasswordScreen()), QStringList());
}

} // namespace
