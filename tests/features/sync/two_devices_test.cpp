// Two devices of one cloud account, each a process of its own over its own data and support
// folders, signed in to the local cloud, which runs as the kavrel-cloud-dev program: what one
// device does at a table shows on the other over the sync socket, and a product saved on one
// while the cloud is down reaches the other by its first refresh once the cloud is back.
//
// Each device is this test executable started again (TwoDevices.DISABLED_Device) with the
// application's own services, wired as the application wires them and signed in as the sign-in
// screen signs in. It takes one command a line on its standard input and answers each with one
// line beginning "@@ ".
#include "app/app_initializer.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/device_sync_status.h"
#include "features/cloud/outbox.h"
#include "features/orders/active_order_service.h"
#include "features/orders/order_service.h"
#include "features/rooms/room_links.h"
#include "features/sync/device_sync_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Email = u"owner@example.in"_s;
const QString Password = u"Secret#123"_s;
constexpr int TableNumber = 5;

// ---------------------------------------------------------------------------------------------
// The device's side.

void answer(const QByteArray &line)
{
    const QByteArray framed = "@@ " + line + '\n';
    std::fputs(framed.constData(), stdout);
    std::fflush(stdout);
}

Product catalogueItem(const QString &id, const QString &name, double price)
{
    Product product(name, price, u"Beverages"_s, u"Food"_s, FoodType::veg);
    product.id = id;
    return product;
}

QString tableOrderId()
{
    const std::optional<TableModel> table = TableService::instance().getTable(TableNumber);
    if (!table || !table->activeOrderId)
        throw AppException(u"Table %1 has no order"_s.arg(TableNumber));
    return *table->activeOrderId;
}

void addLine(const QString &orderId, const QString &productId)
{
    const std::optional<Product> product = ProductService::instance().getById(productId);
    if (!product)
        throw AppException(u"No product "_s + productId);
    CartService::instance().bindOrder(orderId);
    if (!CartService::instance().addItem(*product))
        throw AppException(u"The line was not added"_s);
}

// What the test reads of a device: whether its sync channel is online, how many changes it
// still owes the cloud, table 5, its running orders with their lines' product ids, and its
// products.
QJsonObject deviceState()
{
    QJsonObject state;
    state.insert(u"online"_s, DeviceSyncStatus::instance().connected());
    state.insert(u"pending"_s, int(Outbox().pending().size()));
    if (const std::optional<TableModel> table = TableService::instance().getTable(TableNumber)) {
        state.insert(u"table"_s, QJsonObject{{u"status"_s, table->toMap().value(u"status"_s)},
                                             {u"order"_s, table->activeOrderId.value_or(QString())}});
    }
    QJsonObject orders;
    for (const RestaurantOrder &order : OrderRepository::instance().getActiveOrders()) {
        QJsonArray lines;
        for (const CartItem &item : order.items)
            lines.append(item.product.id);
        orders.insert(order.orderId, lines);
    }
    state.insert(u"orders"_s, orders);
    QJsonArray products;
    for (const Product &product : ProductService::instance().getAll())
        products.append(product.id);
    state.insert(u"products"_s, products);
    return state;
}

// One command; its answer line without the prefix.
QByteArray run(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray &command = words.first();
    if (command == "state")
        return QJsonDocument(deviceState()).toJson(QJsonDocument::Compact);
    if (command == "seed") { // tables 1-6 on one floor, two products
        QList<int> numbers;
        for (int number = 1; number <= 6; ++number) {
            TableModel table;
            table.tableNumber = number;
            table.floorId = u"floor_1"_s;
            TableService::instance().save(table);
            numbers << number;
        }
        syncWait(FloorService::instance().save(Floor(u"floor_1"_s, u"Ground Floor"_s, numbers)));
        ProductService::instance().save(catalogueItem(u"p-tea"_s, u"Masala Tea"_s, 30));
        ProductService::instance().save(catalogueItem(u"p-naan"_s, u"Butter Naan"_s, 45));
        return "ok";
    }
    if (command == "open" && words.size() == 2) { // opens table 5 and adds one line
        const RestaurantOrder order =
            syncWait(ActiveOrderService::instance().startTableOrder(TableNumber));
        addLine(order.orderId, QString::fromUtf8(words[1]));
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "add" && words.size() == 2) { // one line more on table 5's order
        addLine(tableOrderId(), QString::fromUtf8(words[1]));
        return "ok";
    }
    if (command == "cancel") { // table 5's order
        const std::optional<RestaurantOrder> order = OrderRepository::instance().getById(tableOrderId());
        if (!order)
            throw AppException(u"The order is not stored"_s);
        OrderService::instance().cancel(*order, u"Owner"_s, u"Guest left"_s);
        return "ok";
    }
    if (command == "product" && words.size() == 3) {
        ProductService::instance().save(catalogueItem(QString::fromUtf8(words[1]),
                                                      QString::fromUtf8(words[2]), 60));
        return "ok";
    }
    if (command == "refresh-every" && words.size() == 2) {
        VendorDataBootstrapService::instance().setInterval(
            std::chrono::milliseconds(words[1].toInt()));
        return "ok";
    }
    throw AppException(u"Unknown command: "_s + QString::fromUtf8(line));
}

// ---------------------------------------------------------------------------------------------
// The test's side.

// Polls until `done` holds or the deadline passes; the machine may be slow, so deadlines are
// generous and nothing is measured.
bool pollUntil(const std::function<bool()> &done, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// A process started here ends with the test, even when the test itself is killed.
void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

QString lastLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return QString::fromUtf8(text.right(6000));
}

// The kavrel-cloud-dev program over one accounts file.
class CloudProgram
{
public:
    explicit CloudProgram(const QString &folder)
        : m_data(folder + u"/accounts.sqlite"_s), m_rootFile(folder + u"/running"_s),
          m_log(folder + u"/cloud.log"_s)
    {
    }
    ~CloudProgram() { stop(); }

    static QString program()
    {
        return QCoreApplication::applicationDirPath() + u"/../dev/kavrel-cloud-dev"_s;
    }

    [[nodiscard]] bool addAccount(const QString &email, const QString &password) const
    {
        QProcess add;
        add.start(program(), {u"--add-account"_s, email, password, u"--data"_s, m_data});
        return add.waitForFinished(60000) && add.exitStatus() == QProcess::NormalExit &&
               add.exitCode() == 0;
    }

    // Port 0 takes a free one; the root ("http://127.0.0.1:<port>/") is read from the root file.
    [[nodiscard]] bool start(quint16 port)
    {
        QFile::remove(m_rootFile);
        m_process = std::make_unique<QProcess>();
        endWithTheTest(*m_process);
        m_process->setStandardOutputFile(m_log, QIODevice::Append);
        m_process->setStandardErrorFile(m_log, QIODevice::Append);
        m_process->start(program(), {u"--port"_s, QString::number(port), u"--data"_s, m_data,
                                     u"--root-file"_s, m_rootFile});
        if (!m_process->waitForStarted(60000))
            return false;
        QByteArray root;
        const bool listening = pollUntil(
            [&] {
                QFile file(m_rootFile);
                if (file.open(QIODevice::ReadOnly))
                    root = file.readAll().trimmed().split(' ').value(1);
                return !root.isEmpty() || m_process->state() == QProcess::NotRunning;
            },
            60000);
        m_root = QString::fromLatin1(root);
        return listening && !m_root.isEmpty();
    }

    // Ends it as an operator would (SIGTERM), and for good when it does not listen.
    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(30000)) {
                m_process->kill();
                m_process->waitForFinished(30000);
            }
        }
        m_process.reset();
    }

    [[nodiscard]] QString root() const { return m_root; }
    [[nodiscard]] quint16 port() const { return quint16(QUrl(m_root).port()); }
    [[nodiscard]] QString log() const { return lastLines(m_log); }

private:
    QString m_data;
    QString m_rootFile;
    QString m_log;
    QString m_root;
    std::unique_ptr<QProcess> m_process;
};

// One device: the test executable again, over its own folders.
class Device
{
public:
    Device(QString name, const QString &folder) : m_name(std::move(name)), m_folder(folder) {}
    ~Device()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Started, signed in, ready for commands.
    [[nodiscard]] bool start(const QString &apiRoot)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
        env.insert(u"LOCALAPPDATA"_s, m_folder + u"/local"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, m_folder + u"/config"_s);
        env.insert(u"XDG_DATA_HOME"_s, m_folder + u"/data"_s);
        env.insert(u"KAVREL_CLOUD_API_URL"_s, apiRoot);
        env.insert(u"KAVREL_TEST_ACCOUNT"_s, Email);
        env.insert(u"KAVREL_TEST_PASSWORD"_s, Password);
        m_process.setProcessEnvironment(env);
        endWithTheTest(m_process);
        m_process.setStandardErrorFile(m_folder + u"/device.log"_s);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {u"--gtest_also_run_disabled_tests"_s,
                         u"--gtest_filter=TwoDevices.DISABLED_Device"_s});
        if (!m_process.waitForStarted(60000))
            return false;
        return nextAnswer(120000) == "ready";
    }

    // The answer to one command ("" when none came in time).
    QByteArray ask(const QByteArray &command)
    {
        m_process.write(command + '\n');
        return nextAnswer(60000);
    }

    [[nodiscard]] QJsonObject state()
    {
        return QJsonDocument::fromJson(ask("state")).object();
    }

    // Polls the device's state until `holds` says yes.
    bool waitFor(const std::function<bool(const QJsonObject &)> &holds, int deadlineMs)
    {
        return pollUntil([&] { return holds(state()); }, deadlineMs);
    }

    // What the test says when a wait on this device failed.
    [[nodiscard]] std::string report()
    {
        const QByteArray last = m_process.state() == QProcess::Running ? ask("state") : "(ended)";
        const QString text = m_name + u": "_s + QString::fromUtf8(last) +
                             u"\n--- its log ---\n"_s + lastLines(m_folder + u"/device.log"_s);
        return text.toStdString();
    }

private:
    QByteArray nextAnswer(int deadlineMs)
    {
        QDeadlineTimer deadline(deadlineMs);
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("@@ "))
                    return line.mid(3);
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
    }

    QString m_name;
    QString m_folder;
    QProcess m_process;
};

bool hasProduct(const QJsonObject &state, const QString &id)
{
    return state.value(u"products"_s).toArray().contains(id);
}

QStringList linesOf(const QJsonObject &state, const QString &orderId)
{
    QStringList lines;
    for (const QJsonValue &line : state.value(u"orders"_s).toObject().value(orderId).toArray())
        lines << line.toString();
    return lines;
}

bool tableHolds(const QJsonObject &state, const QString &orderId)
{
    const QJsonObject table = state.value(u"table"_s).toObject();
    return table.value(u"status"_s).toString() == u"running"_s &&
           table.value(u"order"_s).toString() == orderId;
}

} // namespace

// One device of the account (started by the test below, skipped in a plain run).
TEST(TwoDevices, DISABLED_Device)
{
    if (qEnvironmentVariableIsEmpty("KAVREL_TEST_CHILD"))
        GTEST_SKIP() << "started by TwoDevices.SeeEachOthersChangesThroughTheLocalCloud";
    syncWait(HiveService::init());
    RoomLinks::registerWithOrders();
    AppInitializer::registerBuiltServices();
    try {
        AuthRepository repository;
        const QString email = qEnvironmentVariable("KAVREL_TEST_ACCOUNT");
        const LoginResponse response =
            syncWait(repository.login(email, qEnvironmentVariable("KAVREL_TEST_PASSWORD")));
        syncWait(AuthState::instance().completeLogin(email, repository, response));
    } catch (...) {
        answer("sign-in failed: " +
               AppException::from(std::current_exception()).message().toUtf8());
        FAIL();
    }
    answer("ready");

    // Commands a line at a time from the standard input; its end (the test went away) ends
    // the device too.
    QEventLoop loop;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read <= 0) {
            input.setEnabled(false);
            loop.quit();
            return;
        }
        pending.append(buffer, qsizetype(read));
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "quit") {
                input.setEnabled(false);
                loop.quit();
                return;
            }
            try {
                answer(run(line));
            } catch (...) {
                answer("error " + AppException::from(std::current_exception()).message().toUtf8());
            }
        }
    });
    loop.exec();
    DeviceSyncService::instance().stop();
    VendorDataBootstrapService::instance().stopPeriodicRefresh();
}

TEST(TwoDevices, SeeEachOthersChangesThroughTheLocalCloud)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CloudProgram cloud(dir.filePath(u"cloud"_s));
    QDir().mkpath(dir.filePath(u"cloud"_s));
    ASSERT_TRUE(cloud.addAccount(Email, Password));
    ASSERT_TRUE(cloud.start(0)) << cloud.log().toStdString();

    // A signs in on an empty device and sets up the dining room; B signs in once the cloud
    // holds it, and downloads it.
    QDir().mkpath(dir.filePath(u"a"_s));
    QDir().mkpath(dir.filePath(u"b"_s));
    Device a(u"A"_s, dir.filePath(u"a"_s));
    Device b(u"B"_s, dir.filePath(u"b"_s));
    ASSERT_TRUE(a.start(cloud.root())) << a.report();
    ASSERT_TRUE(a.waitFor([](const QJsonObject &s) { return s.value(u"online"_s).toBool(); }, 90000))
        << a.report();
    ASSERT_EQ(a.ask("seed").toStdString(), "ok");
    ASSERT_TRUE(a.waitFor([](const QJsonObject &s) { return s.value(u"pending"_s).toInt() == 0; },
                          90000))
        << a.report();
    ASSERT_TRUE(b.start(cloud.root())) << b.report();
    ASSERT_TRUE(b.waitFor(
        [](const QJsonObject &s) {
            return s.value(u"online"_s).toBool() && s.contains(u"table"_s) &&
                   hasProduct(s, u"p-tea"_s) && hasProduct(s, u"p-naan"_s);
        },
        90000))
        << b.report();
    // Changes made while a channel is not yet connected are not sent, so both must be online.
    ASSERT_TRUE(a.waitFor([](const QJsonObject &s) { return s.value(u"online"_s).toBool(); }, 90000))
        << a.report();

    // A opens table 5 and adds a line: B shows it.
    const QByteArray opened = a.ask("open p-tea");
    ASSERT_TRUE(opened.startsWith("ok ")) << opened.toStdString();
    const QString orderId = QString::fromUtf8(opened.mid(3));
    EXPECT_TRUE(b.waitFor(
        [&](const QJsonObject &s) {
            return tableHolds(s, orderId) && linesOf(s, orderId) == QStringList{u"p-tea"_s};
        },
        60000))
        << b.report();

    // B adds a line: A shows it.
    ASSERT_EQ(b.ask("add p-naan").toStdString(), "ok") << b.report();
    EXPECT_TRUE(a.waitFor(
        [&](const QJsonObject &s) {
            return linesOf(s, orderId) == QStringList{u"p-tea"_s, u"p-naan"_s};
        },
        60000))
        << a.report();

    // B cancels: A shows table 5 free and the order gone.
    ASSERT_EQ(b.ask("cancel").toStdString(), "ok") << b.report();
    EXPECT_TRUE(a.waitFor(
        [&](const QJsonObject &s) {
            const QJsonObject table = s.value(u"table"_s).toObject();
            return table.value(u"status"_s).toString() == u"available"_s &&
                   table.value(u"order"_s).toString().isEmpty() &&
                   !s.value(u"orders"_s).toObject().contains(orderId);
        },
        60000))
        << a.report();

    // The cloud goes down; B adds a product meanwhile (nothing can carry it now). Once the
    // cloud is back on the same address, A has it by its next refresh. A refreshes every 2 s
    // from here on, not every 100 s.
    ASSERT_EQ(a.ask("refresh-every 2000").toStdString(), "ok");
    const quint16 port = cloud.port();
    cloud.stop();
    ASSERT_TRUE(b.waitFor([](const QJsonObject &s) { return !s.value(u"online"_s).toBool(); },
                          60000))
        << b.report();
    ASSERT_EQ(b.ask("product p-lassi Sweet_Lassi").toStdString(), "ok");
    ASSERT_TRUE(cloud.start(port)) << cloud.log().toStdString();
    EXPECT_TRUE(b.waitFor([](const QJsonObject &s) { return s.value(u"pending"_s).toInt() == 0; },
                          120000))
        << b.report();
    EXPECT_TRUE(a.waitFor([](const QJsonObject &s) { return hasProduct(s, u"p-lassi"_s); }, 120000))
        << a.report() << "\n--- the cloud's log ---\n" << cloud.log().toStdString();
}
