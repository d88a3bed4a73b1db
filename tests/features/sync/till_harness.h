#pragma once

// The test's side of two tills of one cloud account and the local cloud: the kavrel-cloud-dev
// program over its own accounts file, each till a process of its own (this test executable
// started again as TwoDevices.DISABLED_Device, see till_process.cpp) over its own data folders,
// and the account's own copy read over HTTP as any signed-in client reads it.
//
// A till takes one command a line on its standard input and answers each with one line
// beginning "@@ "; till_process.cpp lists the commands.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <cstdio>

#include "link_proxy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/prctl.h>

namespace tills {

using namespace Qt::StringLiterals;

inline const QString Email = u"owner@example.in"_s;
inline const QString Password = u"Secret#123"_s;
inline constexpr int TableCount = 6;

// Polls until `done` holds or the deadline passes; the machine may be slow, so deadlines are
// generous and nothing is measured. Events of this process are handled meanwhile.
inline bool pollUntil(const std::function<bool()> &done, int deadlineMs, int everyMs = 100)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QDeadlineTimer pause(everyMs);
        while (!pause.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }
    return true;
}

// Lets this process's events run for a while (a socket of the test's own, say).
inline void pause(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// A process started here ends with the test, even when the test itself is killed.
inline void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

inline QString lastLines(const QString &path, qsizetype bytes = 6000)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll().right(bytes));
}

inline QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The kavrel-cloud-dev program over one accounts file.
class CloudProgram
{
public:
    explicit CloudProgram(const QString &folder)
        : m_data(folder + u"/accounts.sqlite"_s), m_rootFile(folder + u"/running"_s),
          m_log(folder + u"/cloud.log"_s)
    {
        QDir().mkpath(folder);
    }
    ~CloudProgram() { stop(); }
    CloudProgram(const CloudProgram &) = delete;
    CloudProgram &operator=(const CloudProgram &) = delete;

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

    // The same address again (a port just freed by a kill is bound again at once, or retried).
    [[nodiscard]] bool restart()
    {
        const quint16 same = port();
        return pollUntil([&] { return start(same); }, 60000, 500);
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

    // Gone at once, wherever it is (SIGKILL).
    void kill()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(30000);
        }
        m_process.reset();
    }

    [[nodiscard]] bool running() const
    {
        return m_process && m_process->state() == QProcess::Running;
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

// One till: the test executable again, over its own folders. It can be killed and started again
// over the same folders.
class Till
{
public:
    Till(QString name, const QString &folder) : m_name(std::move(name)), m_folder(folder)
    {
        QDir().mkpath(folder);
    }
    ~Till() { quit(); }
    Till(const Till &) = delete;
    Till &operator=(const Till &) = delete;

    // Started, signed in, ready for commands.
    [[nodiscard]] bool start(const QString &apiRoot)
    {
        m_apiRoot = apiRoot;
        if (m_process)
            m_process->disconnect();
        m_process = std::make_unique<QProcess>();
        m_ending = Ending::none;
        m_toldToDie = false;
        QObject::connect(m_process.get(), &QProcess::finished, m_process.get(),
                         [this](int code, QProcess::ExitStatus status) { ended(code, status); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
        env.insert(u"LOCALAPPDATA"_s, m_folder + u"/local"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, m_folder + u"/config"_s);
        env.insert(u"XDG_DATA_HOME"_s, m_folder + u"/data"_s);
        env.insert(u"KAVREL_CLOUD_API_URL"_s, apiRoot);
        if (m_signedOut)
            env.insert(u"KAVREL_TEST_SIGNED_OUT"_s, u"1"_s);
        env.insert(u"KAVREL_TEST_ACCOUNT"_s, Email);
        env.insert(u"KAVREL_TEST_PASSWORD"_s, Password);
        if (m_clockShiftMs != 0)
            env.insert(u"KAVREL_TEST_CLOCK_SHIFT_MS"_s, QString::number(m_clockShiftMs));
        if (m_clockOffsetSeconds != 0) {
            // The till's wall clock runs off by the offset (its timers keep the true pace).
            env.insert(u"LD_PRELOAD"_s, FakeTimeLibrary);
            env.insert(
                u"FAKETIME"_s,
                u"%1%2"_s.arg(m_clockOffsetSeconds > 0 ? u"+"_s : u""_s).arg(m_clockOffsetSeconds));
            env.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
        }
        m_process->setProcessEnvironment(env);
        endWithTheTest(*m_process);
        m_process->setStandardErrorFile(log(), QIODevice::Append);
        m_process->start(
            m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program,
            {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=TwoDevices.DISABLED_Device"_s});
        if (!m_process->waitForStarted(60000))
            return false;
        return nextAnswer(120000) == "ready";
    }
    [[nodiscard]] bool restart() { return start(m_apiRoot); }
    // From its next start, the till is this program (the sanitized till) rather than this test
    // executable again.
    void setProgram(const QString &program) { m_program = program; }
    // From its next start, the till starts signed out, to sign up or sign in through the
    // screens.
    void setSignedOut(bool signedOut) { m_signedOut = signedOut; }
    // The till's clock runs this far from the machine's (negative: behind) from its next start.
    void setClockShift(qint64 ms) { m_clockShiftMs = ms; }

    // From its next start, the till's wall clock is this many seconds off the true time
    // (negative: behind), through libfaketime.
    void setClockOffset(int seconds) { m_clockOffsetSeconds = seconds; }
    [[nodiscard]] static bool canShiftClock() { return QFile::exists(FakeTimeLibrary); }

    // Ends it as a person closing the application would.
    void quit()
    {
        if (!running())
            return;
        m_ending = Ending::quit;
        m_process->write("quit\n");
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(30000)) {
            m_ends << m_name + u" did not end within 30 s of quit"_s;
            m_ending = Ending::killed;
            m_process->kill();
            m_process->waitForFinished(30000);
        }
    }

    // Gone at once, wherever it is (SIGKILL). Answers the answers it gave before it went.
    QList<QByteArray> kill()
    {
        QList<QByteArray> answers;
        if (!m_process)
            return answers;
        if (m_process->state() != QProcess::NotRunning) {
            m_ending = Ending::killed;
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(30000);
        }
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("@@ "))
                answers << line.mid(3);
        }
        const QByteArray rest = m_process->readAll().trimmed();
        if (rest.startsWith("@@ "))
            answers << rest.mid(3);
        return answers;
    }

    // The till was told to end itself at a moment of its own choosing (die-in-apply): its
    // SIGKILL is not an end by itself, as a kill() is not. Until its next start.
    void toldToDie() { m_toldToDie = true; }

    // Waits for the process to end by itself (a till told to die).
    bool waitEnded(int deadlineMs = 30000)
    {
        return !m_process || m_process->state() == QProcess::NotRunning ||
               m_process->waitForFinished(deadlineMs);
    }

    [[nodiscard]] bool running() const
    {
        return m_process && m_process->state() == QProcess::Running;
    }

    // The answer to one command ("" when none came in time or the till is gone).
    QByteArray ask(const QByteArray &command, int deadlineMs = 60000)
    {
        if (!running())
            return {};
        m_process->write(command + '\n');
        return nextAnswer(deadlineMs);
    }
    // Sends a command without waiting for its answer (the till may be killed meanwhile).
    void send(const QByteArray &command)
    {
        if (running())
            m_process->write(command + '\n');
    }
    // The answer to the command sent last.
    QByteArray answer(int deadlineMs = 60000) { return nextAnswer(deadlineMs); }

    [[nodiscard]] QJsonObject state() { return QJsonDocument::fromJson(ask("state")).object(); }

    // Polls the till's state until `holds` says yes.
    bool waitFor(const std::function<bool(const QJsonObject &)> &holds, int deadlineMs)
    {
        return pollUntil([&] { return holds(state()); }, deadlineMs);
    }

    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] QString log() const { return m_folder + u"/device.log"_s; }

    // Each time the till's process ended other than by kill() or quit(), crashed or exited
    // (a sanitizer's report included), or did not end on quit: what happened and the last lines
    // it wrote. Seen as soon as this process notices the end (while it waits on the till or
    // handles its events).
    [[nodiscard]] const QStringList &endedByItself() const { return m_ends; }

    // What the test says when a wait on this till failed.
    [[nodiscard]] std::string report()
    {
        const QByteArray last = running() ? ask("state") : QByteArray("(ended)");
        const QString text = m_name + u": "_s + QString::fromUtf8(last) + u"\n--- its log ---\n"_s +
                             lastLines(log());
        return text.toStdString();
    }

private:
    QByteArray nextAnswer(int deadlineMs)
    {
        if (!m_process)
            return {};
        QDeadlineTimer deadline(deadlineMs);
        for (;;) {
            while (m_process->canReadLine()) {
                const QByteArray line = m_process->readLine().trimmed();
                if (line.startsWith("@@ "))
                    return line.mid(3);
            }
            if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
                return {};
            m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
    }

    void ended(int code, QProcess::ExitStatus status)
    {
        // A crash exit's code is the signal that ended the process.
        const bool crashed = status == QProcess::CrashExit;
        if (((m_ending == Ending::killed || m_toldToDie) && crashed && code == SIGKILL) ||
            (m_ending == Ending::quit && !crashed && code == 0))
            return;
        m_ends << u"%1 ended by itself (%2 %3); the last it wrote:\n%4"_s.arg(
            m_name, crashed ? u"signal"_s : u"exit code"_s, QString::number(code),
            lastLines(log(), 3000).section(u'\n', 1));
    }

    enum class Ending
    {
        none,
        killed,
        quit
    };

    QString m_name;
    QString m_folder;
    QString m_apiRoot;
    QString m_program;
    Ending m_ending = Ending::none;
    bool m_toldToDie = false;
    QStringList m_ends;
    qint64 m_clockShiftMs = 0;
    int m_clockOffsetSeconds = 0;
    bool m_signedOut = false;
    std::unique_ptr<QProcess> m_process;

    static inline const QString FakeTimeLibrary =
        u"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"_s;
};

// The cloud account as a signed-in client sees it over HTTP: its copy of the records, its
// closed orders, and what a client of the account may post.
class Account
{
public:
    explicit Account(const CloudProgram &cloud) : m_cloud(&cloud) {}

    struct Reply
    {
        int status = 0; // 0: no answer
        QJsonObject body;
    };

    Reply call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
               const QUrlQuery &query = {})
    {
        if (m_token.isEmpty() || !signedIn())
            signIn();
        Reply reply = raw(method, path, body, query, m_token);
        if (reply.status == 401) {
            signIn();
            reply = raw(method, path, body, query, m_token);
        }
        return reply;
    }

    // The bootstrap answer (none when the cloud does not answer).
    std::optional<QJsonObject> bootstrap()
    {
        const Reply reply = call("GET", u"/vendor-data/bootstrap"_s);
        if (reply.status != 200)
            return std::nullopt;
        return reply.body;
    }

    // Every closed order created within a day either side of now.
    std::optional<QList<QJsonObject>> closedOrders()
    {
        QList<QJsonObject> orders;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int page = 0; page < 50; ++page) {
            QUrlQuery query;
            query.addQueryItem(u"from"_s, now.addDays(-1).toString(Qt::ISODateWithMs));
            query.addQueryItem(u"to"_s, now.addDays(1).toString(Qt::ISODateWithMs));
            query.addQueryItem(u"page"_s, QString::number(page));
            query.addQueryItem(u"pageSize"_s, u"200"_s);
            const Reply reply = call("GET", u"/vendor-data/orders/history"_s, {}, query);
            if (reply.status != 200)
                return std::nullopt;
            const QJsonArray list = reply.body.value(u"orders"_s).toArray();
            for (const QJsonValue &order : list)
                orders << order.toObject();
            if (list.size() < 200)
                break;
        }
        return orders;
    }

    [[nodiscard]] QString token()
    {
        if (m_token.isEmpty())
            signIn();
        return m_token;
    }

private:
    bool signedIn() const { return !m_token.isEmpty(); }

    void signIn()
    {
        const Reply reply =
            raw("POST", u"/auth/login"_s,
                QJsonObject{{u"email"_s, Email}, {u"password"_s, Password}}, {}, {});
        m_token = reply.body.value(u"token"_s).toString();
    }

    Reply raw(const QByteArray &method, const QString &path, const QJsonObject &body,
              const QUrlQuery &query, const QString &token) const
    {
        QUrl url(m_cloud->root());
        url.setPath(path);
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setTransferTimeout(30000);
        QNetworkAccessManager network;
        QNetworkReply *reply = method == "GET"
                                   ? network.get(request)
                                   : network.sendCustomRequest(request, method, compact(body));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(40000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply answer;
        if (reply->isFinished()) {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        }
        reply->deleteLater();
        return answer;
    }

    const CloudProgram *m_cloud;
    QString m_token;
};

// A device of the account that obeys no rules: it signs in to the sync socket as any till does
// and sends what it likes.
class RogueSocket
{
public:
    // Connected and acknowledged by the cloud.
    bool open(const QString &apiRoot, const QString &accessToken)
    {
        QUrl url(apiRoot);
        url.setScheme(u"ws"_s);
        url.setPath(u"/ws/sync"_s);
        bool connected = false;
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [&connected](const QString &text) {
                             if (text.contains(u"\"connected\""_s))
                                 connected = true;
                         });
        m_socket.open(url);
        if (!pollUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 30000,
                       20))
            return false;
        m_socket.sendTextMessage(
            QString::fromUtf8(compact(QJsonObject{{u"type"_s, u"auth"_s},
                                                  {u"access_token"_s, accessToken},
                                                  {u"device_id"_s, u"rogue-device"_s},
                                                  {u"device_label"_s, u"Windows Desktop"_s}})));
        const bool acknowledged = pollUntil([&] { return connected; }, 30000, 20);
        QObject::disconnect(&m_socket, &QWebSocket::textMessageReceived, nullptr, nullptr);
        return acknowledged;
    }

    void sendChange(const QString &entity, const QString &id, const QJsonObject &data)
    {
        m_socket.sendTextMessage(QString::fromUtf8(compact(QJsonObject{
            {u"type"_s, u"state_change"_s},
            {u"entity"_s, entity},
            {u"op"_s, u"upsert"_s},
            {u"id"_s, id},
            {u"data"_s, data},
            {u"client_ts"_s, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}})));
        m_socket.flush();
        pause(50);
    }

    void sendDelete(const QString &entity, const QString &id)
    {
        m_socket.sendTextMessage(QString::fromUtf8(compact(QJsonObject{
            {u"type"_s, u"state_change"_s},
            {u"entity"_s, entity},
            {u"op"_s, u"delete"_s},
            {u"id"_s, id},
            {u"data"_s, QJsonValue::Null},
            // Stamped now, as a till stamps the delete it sends.
            {u"updatedAt"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {u"client_ts"_s, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}})));
        m_socket.flush();
        pause(50);
    }

    ~RogueSocket() { m_socket.abort(); }

private:
    QWebSocket m_socket;
};

// ---------------------------------------------------------------------------------------------
// One copy of the account's working set, as a till or the account holds it, in one form so that
// the three can be compared.

struct Copy
{
    bool read = false; // false: the till or the cloud did not answer
    bool online = false;
    int pending = 0;
    QStringList pendingKeys;
    QMap<int, QString> tables;          // number -> "status order"
    QMap<QString, QString> orders;      // running order id -> its lines ("p-tea*1 p-naan*2")
    QMap<QString, QString> orderTables; // running order id -> its table ("" for none)
    QMap<QString, QString> products;    // id -> "price stock"
    QSet<QString> paid;                 // closed orders this copy knows as paid
    QSet<QString> cancelled;            // ... and as cancelled
    QMap<QString, QString> closedLines; // closed order id -> its lines as closed
    QMap<QString, QString> movedTo;     // cancelled by the table check -> where its lines went
    QMap<QString, QString> leftOverOn;  // closed elsewhere without some lines -> where they went
    QStringList unpaidPaid;             // paid copies whose payments do not add up to the bill

    friend bool operator==(const Copy &, const Copy &) = default;

    // Whether the table shows that order running.
    [[nodiscard]] bool tableRuns(int table, const QString &orderId) const
    {
        return tables.value(table) == u"running "_s + orderId;
    }
    [[nodiscard]] bool tableFree(int table) const { return tables.value(table) == u"available "_s; }
};

inline QString linesText(const QJsonArray &lines)
{
    QStringList parts;
    for (const QJsonValue &line : lines)
        parts << line.toString();
    return parts.join(u' ');
}

// A till's answer to "state" (and, when given, to "history").
inline Copy tillCopy(const QJsonObject &state, const QJsonObject &history = {})
{
    Copy copy;
    copy.read = !state.isEmpty();
    copy.online = state.value(u"online"_s).toBool();
    copy.pending = state.value(u"pending"_s).toInt();
    for (const QJsonValue &key : state.value(u"pendingKeys"_s).toArray())
        copy.pendingKeys << key.toString();
    const QJsonObject tables = state.value(u"tables"_s).toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it)
        copy.tables.insert(it.key().toInt(), it.value().toString());
    const QJsonObject orders = state.value(u"orders"_s).toObject();
    for (auto it = orders.begin(); it != orders.end(); ++it) {
        const QJsonObject order = it.value().toObject();
        copy.orders.insert(it.key(), linesText(order.value(u"lines"_s).toArray()));
        copy.orderTables.insert(it.key(), order.value(u"table"_s).toString());
    }
    const QJsonObject products = state.value(u"products"_s).toObject();
    for (auto it = products.begin(); it != products.end(); ++it)
        copy.products.insert(it.key(), it.value().toString());
    for (const QJsonValue &id : history.value(u"paid"_s).toArray())
        copy.paid.insert(id.toString());
    for (const QJsonValue &id : history.value(u"cancelled"_s).toArray())
        copy.cancelled.insert(id.toString());
    const QJsonObject closedLines = history.value(u"lines"_s).toObject();
    for (auto it = closedLines.begin(); it != closedLines.end(); ++it)
        copy.closedLines.insert(it.key(), it.value().toString());
    const QJsonObject movedTo = history.value(u"movedTo"_s).toObject();
    for (auto it = movedTo.begin(); it != movedTo.end(); ++it)
        copy.movedTo.insert(it.key(), it.value().toString());
    const QJsonObject leftOverOn = history.value(u"leftOverOn"_s).toObject();
    for (auto it = leftOverOn.begin(); it != leftOverOn.end(); ++it)
        copy.leftOverOn.insert(it.key(), it.value().toString());
    return copy;
}

// The forms a till and the account share: a table, an order's lines, a product.
inline QString tableText(const QJsonObject &table)
{
    return table.value(u"status"_s).toString() + u' ' + table.value(u"activeOrderId"_s).toString();
}

// Lines as "p-tea*1 p-naan*2", from an order's "items" (product and qty) or a filed bill's
// (productId and quantity).
inline QString itemsText(const QJsonArray &items)
{
    QStringList lines;
    for (const QJsonValue &item : items) {
        const QJsonObject line = item.toObject();
        if (line.contains(u"productId"_s))
            lines << line.value(u"productId"_s).toString() + u'*' +
                         QString::number(qRound(line.value(u"quantity"_s).toDouble()));
        else
            lines << line.value(u"product"_s).toObject().value(u"id"_s).toString() + u'*' +
                         QString::number(line.value(u"qty"_s).toInt());
    }
    return lines.join(u' ');
}

inline QString orderLines(const QJsonObject &order)
{
    return itemsText(order.value(u"items"_s).toArray());
}

// Units per product of lines as itemsText writes them.
inline QMap<QString, int> lineCounts(const QString &text)
{
    QMap<QString, int> counts;
    for (const QString &line : text.split(u' ', Qt::SkipEmptyParts))
        counts[line.section(u'*', 0, 0)] += line.section(u'*', 1).toInt();
    return counts;
}

inline QString productText(const QJsonObject &product)
{
    const QJsonValue stock = product.value(u"stockQuantity"_s);
    return QString::number(product.value(u"price"_s).toDouble(), 'f', 2) + u' ' +
           (product.value(u"trackInventory"_s).toBool() ? QString::number(stock.toInt()) : u"-"_s);
}

// The account's copy: its bootstrap answer and its closed orders.
inline Copy accountCopy(Account &account)
{
    Copy copy;
    const std::optional<QJsonObject> answer = account.bootstrap();
    const std::optional<QList<QJsonObject>> closed = account.closedOrders();
    if (!answer || !closed)
        return copy;
    copy.read = true;
    copy.online = true;
    for (const QJsonValue &value : answer->value(u"tables"_s).toArray()) {
        const QJsonObject table = value.toObject();
        copy.tables.insert(table.value(u"tableNumber"_s).toInt(), tableText(table));
    }
    for (const QJsonValue &value : answer->value(u"activeOrders"_s).toArray()) {
        const QJsonObject order = value.toObject();
        const QString id = order.value(u"orderId"_s).toString();
        copy.orders.insert(id, orderLines(order));
        copy.orderTables.insert(
            id, order.value(u"context"_s).toObject().value(u"tableNo"_s).toString());
    }
    for (const QJsonValue &value : answer->value(u"products"_s).toArray()) {
        const QJsonObject product = value.toObject();
        copy.products.insert(product.value(u"id"_s).toString(), productText(product));
    }
    for (const QJsonObject &order : *closed) {
        const QString status = order.value(u"status"_s).toString();
        if (status == u"paid"_s || status == u"cancelled"_s)
            copy.closedLines.insert(order.value(u"orderId"_s).toString(), orderLines(order));
        if (status == u"paid"_s) {
            copy.paid.insert(order.value(u"orderId"_s).toString());
            // The closed copy carries its payments: they add up to the bill's total.
            double paidIn = 0;
            const QJsonValue entries = order.value(u"paymentEntries"_s);
            for (const QJsonValue &entry : entries.toArray())
                paidIn += entry.toObject().value(u"amount"_s).toDouble();
            const double total = order.value(u"finalTotal"_s).toDouble();
            if (entries.toArray().isEmpty() || qAbs(paidIn - total) > 0.01)
                copy.unpaidPaid << u"%1 (total %2, payments %3)"_s.arg(
                    order.value(u"orderId"_s).toString(), QString::number(total, 'f', 2),
                    QString::number(paidIn, 'f', 2));
        } else if (status == u"cancelled"_s)
            copy.cancelled.insert(order.value(u"orderId"_s).toString());
    }
    return copy;
}

inline std::string describe(const Copy &copy)
{
    QStringList parts;
    parts << u"online=%1 pending=%2 [%3]"_s.arg(copy.online)
                 .arg(copy.pending)
                 .arg(copy.pendingKeys.join(u", "_s));
    for (auto it = copy.tables.begin(); it != copy.tables.end(); ++it)
        parts << u"table %1: %2"_s.arg(it.key()).arg(it.value());
    for (auto it = copy.orders.begin(); it != copy.orders.end(); ++it)
        parts << u"running %1 (table %2): %3"_s.arg(it.key(), copy.orderTables.value(it.key()),
                                                    it.value());
    for (auto it = copy.products.begin(); it != copy.products.end(); ++it)
        parts << u"product %1: %2"_s.arg(it.key(), it.value());
    QStringList paid(copy.paid.begin(), copy.paid.end());
    paid.sort();
    QStringList cancelled(copy.cancelled.begin(), copy.cancelled.end());
    cancelled.sort();
    parts << u"paid: "_s + paid.join(u' ') << u"cancelled: "_s + cancelled.join(u' ');
    return parts.join(u"\n  "_s).toStdString();
}

// ---------------------------------------------------------------------------------------------
// Two tills and the cloud, signed in to one account, with tables 1-6 on one floor and three
// products ("p-dal" tracked, 1000 in stock) set up on A and downloaded by B.

struct Shop
{
    QTemporaryDir dir;
    CloudProgram cloud{dir.filePath(u"cloud"_s)};
    Till a{u"A"_s, dir.filePath(u"a"_s)};
    Till b{u"B"_s, dir.filePath(u"b"_s)};
    std::unique_ptr<Account> account;
    // Each till reaches the cloud through a link of its own that the test can cut or slow.
    std::unique_ptr<LinkProxy> linkA;
    std::unique_ptr<LinkProxy> linkB;

    LinkProxy &linkOf(const Till &till) { return &till == &a ? *linkA : *linkB; }

    // Fails the test (fatally) when the shop cannot be opened.
    void open()
    {
        ASSERT_TRUE(dir.isValid());
        // KAVREL_KILL_RUN_KEEP=1 keeps the tills' and the cloud's folders (their logs) for a look.
        if (qEnvironmentVariableIntValue("KAVREL_KILL_RUN_KEEP") == 1) {
            dir.setAutoRemove(false);
            std::printf("shop folder: %s\n", qPrintable(dir.path()));
        }
        ASSERT_TRUE(cloud.addAccount(Email, Password));
        ASSERT_TRUE(cloud.start(0)) << cloud.log().toStdString();
        account = std::make_unique<Account>(cloud);
        linkA = std::make_unique<LinkProxy>(cloud.port());
        linkB = std::make_unique<LinkProxy>(cloud.port());
        ASSERT_TRUE(a.start(linkA->root())) << a.report();
        ASSERT_TRUE(online(a)) << a.report();
        ASSERT_EQ(a.ask("seed").toStdString(), "ok") << a.report();
        ASSERT_TRUE(drained(a)) << a.report();
        ASSERT_TRUE(b.start(linkB->root())) << b.report();
        ASSERT_TRUE(b.waitFor(
            [](const QJsonObject &s) {
                const Copy copy = tillCopy(s);
                return copy.online && copy.tables.size() == TableCount &&
                       copy.products.contains(u"p-dal"_s) &&
                       copy.products.value(u"p-dal"_s).endsWith(u" 1000"_s);
            },
            120000))
            << b.report();
        // A change made while a channel is not connected is not sent live: both must be online.
        ASSERT_TRUE(online(a)) << a.report();
    }

    static bool online(Till &till, int deadlineMs = 120000)
    {
        return till.waitFor([](const QJsonObject &s) { return s.value(u"online"_s).toBool(); },
                            deadlineMs);
    }
    static bool offline(Till &till, int deadlineMs = 60000)
    {
        return till.waitFor([](const QJsonObject &s) { return !s.value(u"online"_s).toBool(); },
                            deadlineMs);
    }
    static bool drained(Till &till, int deadlineMs = 120000)
    {
        return till.waitFor([](const QJsonObject &s) { return s.value(u"pending"_s).toInt() == 0; },
                            deadlineMs);
    }

    // Opens a table on `till` with one line, and waits until `other` runs it too. The order id.
    // The table's order opened on `till` with one `product` (none: an empty bill) and seen on
    // `other`; its id, or empty when either did not happen.
    QString openTable(Till &till, Till &other, int table, const QByteArray &product = {})
    {
        const QByteArray opened =
            product.isEmpty() ? till.ask("start " + QByteArray::number(table))
                              : till.ask("open " + QByteArray::number(table) + ' ' + product);
        if (!opened.startsWith("ok "))
            return {};
        const QString id = QString::fromUtf8(opened.mid(3));
        const bool seen = other.waitFor(
            [&](const QJsonObject &s) { return tillCopy(s).tableRuns(table, id); }, 60000);
        return seen ? id : QString();
    }

    // The order runs on neither till nor in the account, and `table` shows it nowhere.
    // `freed`: the table is free on both tills too (else it may run another bill).
    bool runsNowhere(const QString &orderId, int table, bool freed = true)
    {
        const Copy copy = accountCopy(*account);
        if (!copy.read || copy.orders.contains(orderId) ||
            copy.tables.value(table).endsWith(orderId))
            return false;
        for (Till *till : {&a, &b}) {
            const Copy held = tillCopy(till->state());
            if (!held.read || held.orders.contains(orderId) ||
                (freed ? !held.tableFree(table) : held.tables.value(table).endsWith(orderId)))
                return false;
        }
        return true;
    }

    std::string report()
    {
        return a.report() + "\n" + b.report() + "\n--- the account ---\n  " +
               describe(accountCopy(*account)) + "\n--- the cloud's log ---\n" +
               cloud.log().toStdString();
    }
};

} // namespace tills
