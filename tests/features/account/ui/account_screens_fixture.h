#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "design/design_fixture.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/account/ui/auth_ui.h"
#include "features/account/ui/google_sign_in_runner.h"
#include "features/account/ui/signup_screen.h"
#include "features/cloud/api_client.h"
#include "features/settings/settings_service.h"
#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <functional>

// The countdown's beat, given by the test.
class ManualTicker final : public CountdownTicker
{
public:
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    [[nodiscard]] bool isActive() const override { return m_active; }
    // One second passes.
    void beat()
    {
        if (m_active)
            emit ticked();
    }

private:
    bool m_active = false;
};

// Released once: what a waiting Google sign-in waits on.
class GoogleGate final : public QObject
{
    Q_OBJECT
signals:
    void released();
};

// A Google sign-in at its seam: answers what the test set, counting runs and cancellations. A
// waiting one waits for the browser until it is ended, and then fails as a closed listener does.
struct ScriptedGoogle
{
    enum class Outcome
    {
        success,
        cancelled,
        failed,
        waiting,
    };
    Outcome outcome = Outcome::success;
    GoogleSignInResult result;
    QString failure;
    int runs = 0;
    int cancels = 0;
    int ended = 0; // sign-ins that have returned or failed
    GoogleGate gate;

    GoogleSignInRunner runner()
    {
        GoogleSignInRunner r;
        r.signIn = [this]() -> QCoro::Task<GoogleSignInResult> {
            ++runs;
            struct End
            {
                int &count;
                ~End() { ++count; }
            } end{ended};
            if (outcome == Outcome::waiting) {
                co_await qCoro(&gate, &GoogleGate::released);
                throw GoogleSignInFailed(u"The sign-in listener was closed."_qs);
            }
            if (outcome == Outcome::cancelled)
                throw GoogleSignInCancelled();
            if (outcome == Outcome::failed)
                throw GoogleSignInFailed(failure);
            co_return result;
        };
        r.cancel = [this] {
            ++cancels;
            emit gate.released();
        };
        return r;
    }
};

// The account screens against the local cloud on a loopback port: a fresh data folder with its
// stores and settings, a working credential store, the codes the cloud sends kept for the test.
class AccountScreensTest : public DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        syncWait(SettingsService::instance().loadSettings());
        ApiClient::setCloudApiRoot(server.apiRoot());
        server.accounts().setCodeSink([this](const QString &line) { codeLines << line; });
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {}); // toasts stay to be read
    }
    void TearDown() override
    {
        ScaledAppToast::setScheduler({});
        DesignTest::TearDown();
        ApiClient::setCloudApiRoot({});
        SecureStorage::resetForTesting();
        HiveService::resetForTesting();
    }

    // The last one-time code the cloud sent.
    [[nodiscard]] QString lastCode() const
    {
        if (codeLines.isEmpty())
            return {};
        static const QRegularExpression digits(u"(\\d{6})\\s*$"_qs);
        return digits.match(codeLines.last()).captured(1);
    }

    // An account on the cloud with that e-mail and password, made behind the screens' back.
    void createAccount(const QString &email, const QString &password)
    {
        const auto sent = server.accounts().sendOtp(
            QJsonObject{{u"email"_qs, email}, {u"purpose"_qs, u"SIGNUP"_qs},
                        {u"channel"_qs, u"email"_qs}});
        ASSERT_EQ(sent.status, 200);
        const auto verified = server.accounts().verifyOtp(QJsonObject{
            {u"email"_qs, email}, {u"otp"_qs, lastCode()}, {u"purpose"_qs, u"SIGNUP"_qs}});
        ASSERT_EQ(verified.status, 200);
        const auto made = server.accounts().signup(QJsonObject{
            {u"owner_name"_qs, u"Asha"_qs}, {u"email"_qs, email}, {u"password"_qs, password},
            {u"restaurant_name"_qs, u"Dosa Point"_qs}, {u"shop_name"_qs, u"Dosa Point"_qs},
            {u"tagline"_qs, QString()}, {u"address"_qs, u"MG Road"_qs},
            {u"phone_number"_qs, u"9876543210"_qs}, {u"helpline_number"_qs, u"9876543210"_qs},
            {u"gstin"_qs, QString()}, {u"fssai_number"_qs, QString()}});
        ASSERT_EQ(made.status, 200) << QJsonDocument(made.body).toJson().toStdString();
    }

    // Shows a screen in a window of the given width.
    template <typename Screen> Screen *show(Screen *screen, int width = 1280)
    {
        screen->resize(width, 800);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
        screen->activateWindow();
        return screen;
    }

    static void type(AuthTextField *field, const QString &text)
    {
        field->editor()->setFocus();
        QTest::keyClicks(field->editor(), text);
    }
    static void replace(AuthTextField *field, const QString &text)
    {
        field->setText(QString());
        type(field, text);
    }
    static void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    static void enter(AuthTextField *field)
    {
        field->editor()->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_Return);
    }
    static bool waitFor(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 10000);
    }
    template <typename T> static T *child(QWidget *in, const QString &name)
    {
        T *found = in->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QString bannerText(QWidget *screen)
    {
        auto *banner = screen->findChild<AuthErrorBanner *>();
        return banner && banner->isVisibleTo(screen) ? banner->message() : QString();
    }
    // The toasts shown over the window, oldest first.
    static QStringList toasts(QWidget *any)
    {
        QStringList messages;
        for (ScaledAppToast *toast : any->window()->findChildren<ScaledAppToast *>())
            messages << toast->message();
        return messages;
    }

    FakeKeychain keychain{true};
    LoopbackCloudServer server;
    QStringList codeLines;
};
