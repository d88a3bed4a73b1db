#include "tables_ui_fixture.h"

#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/account/login_response.h"
#include "features/account/sign_in_services.h"
#include "features/cloud/api_client.h"
#include "features/settings/settings_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/ui/billing_floor_section.h"
#include "features/tables/ui/billing_tab_view.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// What signing in starts: here only the first download, into this test's stores.
class DownloadOnSignIn final : public SignInServices
{
public:
    explicit DownloadOnSignIn(VendorDataBootstrapService &bootstrap) : m_bootstrap(bootstrap) {}
    QCoro::Task<> bootstrapIfNeeded() override { co_await m_bootstrap.bootstrapIfNeeded(); }

private:
    VendorDataBootstrapService &m_bootstrap;
};

// A sign-in through the account's sign-in state on a fresh device, with the Tables tab opened
// the moment the state says signed in, as the application root does. The account's download
// answers what the test sets; its details come from the local cloud (which has no such account:
// a fresh record of settings).
class SignInTablesTest : public TablesUiFixture
{
protected:
    void SetUp() override
    {
        TablesUiFixture::SetUp();
        ApiClient::setCloudApiRoot(server.apiRoot());
        settings = std::make_unique<SettingsService>(nullptr, nullptr, nullptr);
        syncWait(settings->loadSettings());
        VendorDataBootstrapService::Options options;
        options.download = [this]() -> QCoro::Task<QJsonObject> { co_return QJsonObject(account); };
        options.flush = []() -> QCoro::Task<> { co_return; };
        bootstrap = std::make_unique<VendorDataBootstrapService>(
            options, SyncOwners{tables.get(), repository.get(), products.get(), floors.get(),
                                nullptr, nullptr, settings.get()});
        services = std::make_unique<DownloadOnSignIn>(*bootstrap);
        state.setSettings(settings.get());
        state.setServices(services.get());
        state.setRepositoryFactory(
            [] { return std::make_unique<AuthRepository>(&ApiClient::client(), nullptr); });
    }
    void TearDown() override
    {
        services.reset();
        bootstrap.reset();
        settings.reset();
        ApiClient::setCloudApiRoot({});
        TablesUiFixture::TearDown();
    }

    void signInAndOpenTheTablesTab()
    {
        QObject::connect(&state, &AuthState::statusChanged, host, [this](AuthStatus status) {
            if (status != AuthStatus::loggedIn || screen)
                return;
            showDashboard(deps());
        });
        AuthRepository repository(&ApiClient::client(), nullptr);
        syncWait(state.completeLogin(u"asha@example.in"_s, repository, LoginResponse{}));
        settle();
        ASSERT_FALSE(screen.isNull());
    }
    QStringList floorTitles() const
    {
        QStringList out;
        for (BillingFloorSection *s : screen->billingView()->sections())
            out << s->title();
        return out;
    }
    QList<int> tableNumbers() const
    {
        QList<int> numbers;
        for (const TableModel &t : tables->getTables())
            numbers << t.tableNumber;
        return numbers;
    }

    LoopbackCloudServer server;
    QJsonObject account; // the account's download
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<VendorDataBootstrapService> bootstrap;
    std::unique_ptr<DownloadOnSignIn> services;
    AuthState state;
};

QJsonObject tableOf(int number, const QString &floorId)
{
    TableModel table;
    table.tableNumber = number;
    table.floorId = floorId;
    table.qrToken = u"printed-%1"_s.arg(number);
    table.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    return table.toMap();
}

} // namespace

// A device signing in to an account in use opens on the account's tables and menu: no default
// table is laid out, stored or sent to the account.
TEST_F(SignInTablesTest, AnAccountInUseShowsItsTablesAndMenuAndNoDefaultLayout)
{
    Product tea(u"Masala Tea"_s, 30, u"Beverages"_s, u"Food"_s, FoodType::veg);
    tea.id = u"tea"_s;
    account = {{u"floors"_s,
                QJsonArray{Floor(u"floor_terrace"_s, u"Terrace"_s, {31, 32}).toMap()}},
               {u"tables"_s,
                QJsonArray{tableOf(31, u"floor_terrace"_s), tableOf(32, u"floor_terrace"_s)}},
               {u"products"_s, QJsonArray{tea.toMap()}}};
    signInAndOpenTheTablesTab();
    EXPECT_EQ(tableNumbers(), (QList<int>{31, 32}));
    EXPECT_EQ(floorTitles(), QStringList{u"Terrace"_s});
    EXPECT_NE(screen->billingView()->cardFor(31), nullptr);
    EXPECT_EQ(screen->billingView()->cardFor(1), nullptr);
    ASSERT_EQ(products->getAll().size(), 1);
    EXPECT_EQ(products->getAll().first().name, u"Masala Tea"_s);
    EXPECT_TRUE(sync.pushed.filter(u"table"_s).isEmpty());
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);
}

// An account with nothing yet gets the default layout when its Tables tab first opens.
TEST_F(SignInTablesTest, AFreshAccountGetsTheDefaultLayout)
{
    account = {{u"floors"_s, QJsonArray{}}, {u"tables"_s, QJsonArray{}},
               {u"products"_s, QJsonArray{}}};
    signInAndOpenTheTablesTab();
    EXPECT_EQ(tableNumbers().size(), 20);
    EXPECT_EQ(floorTitles(), QStringList({u"Ground Floor"_s, u"First Floor"_s}));
    EXPECT_NE(screen->billingView()->cardFor(1), nullptr);
}
