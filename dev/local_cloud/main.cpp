// kavrel-cloud-dev: the cloud account on a developer's machine, for running the application
// without the real cloud. It listens on 127.0.0.1 only and keeps its accounts in SQLite.
//
//   kavrel-cloud-dev [--port N] [--data FILE] [--root-file FILE]
//                    [--announce-version V [--release-notes TEXT] [--mandatory]]
//   kavrel-cloud-dev --add-account EMAIL PASSWORD [--data FILE]   (an account without a code)
//
// --port 0 (the default) takes a free port. While it runs, the root file holds its process id
// and its root ("<pid> http://127.0.0.1:<port>/"), so that a second start can reuse it; the
// file goes when it stops. One-time codes are printed as "OTP for <email> (SIGNUP): 123456".
// Without --announce-version every update check answers up to date.
// Each new support ticket is printed with the request that answers it as the support desk:
// POST /dev/support/tickets/<id>/answer {"message", "resolve", optional "file_name", "file_text"}
// with the access token the ticket was sent with (the desk answers that account's tickets).
// A customer's order from the cloud ordering page reaches the signed-in tills of the table's
// account with POST /dev/qr-order/order {"table_token", "items"} (a waiter call:
// /dev/qr-order/waiter-call {"table_token"}); each till's answer is printed, and so is the
// account (vendor_id) of each till that connects.

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"
#include "local_cloud/support_desk.h"
#include "local_cloud/update_feed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void print(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kavrel-cloud-dev"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"The Kavrel cloud account on this machine (127.0.0.1)."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port to listen on; 0 takes a free one."_s,
                                        u"port"_s, u"0"_s);
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QCommandLineOption dataOption(u"data"_s, u"The accounts' SQLite file."_s, u"file"_s,
                                        dataFolder + u"/accounts.sqlite"_s);
    const QCommandLineOption rootOption(u"root-file"_s,
                                        u"Where the process id and root are written."_s,
                                        u"file"_s, dataFolder + u"/running"_s);
    const QCommandLineOption addOption(
        u"add-account"_s, u"Adds an account (the password is the first argument) and exits."_s,
        u"email"_s);
    parser.addOptions({portOption, dataOption, rootOption, addOption});
    parser.addPositionalArgument(u"password"_s, u"With --add-account: its password."_s);
    const QCommandLineOption announceOption(
        u"announce-version"_s, u"Announces this version, with an installer, to update checks."_s,
        u"version"_s);
    const QCommandLineOption notesOption(u"release-notes"_s,
                                         u"The announced version's release notes."_s, u"text"_s);
    const QCommandLineOption mandatoryOption(u"mandatory"_s,
                                             u"The announced version must be installed."_s);
    parser.addOptions({announceOption, notesOption, mandatoryOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fputs("kavrel-cloud-dev: --port takes a number from 0 to 65535\n", stderr);
        return 2;
    }
    const QString dataPath = parser.value(dataOption);
    QDir().mkpath(QFileInfo(dataPath).absolutePath());

    if (parser.isSet(addOption)) {
        if (parser.positionalArguments().size() != 1) {
            std::fputs("kavrel-cloud-dev: --add-account EMAIL PASSWORD\n", stderr);
            return 2;
        }
        try {
            CloudAccounts accounts(dataPath);
            const CloudAccounts::Answer added = accounts.createAccount(
                QJsonObject{{u"email"_s, parser.value(addOption)},
                            {u"password"_s, parser.positionalArguments().first()},
                            {u"owner_name"_s, u"Owner"_s},
                            {u"restaurant_name"_s, u"My Restaurant"_s}});
            if (added.status != 200) {
                std::fprintf(stderr, "kavrel-cloud-dev: %s\n",
                             qPrintable(added.body.value(u"detail"_s).toString()));
                return 1;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "kavrel-cloud-dev: %s\n", e.what());
            return 1;
        }
        print(u"Account %1 added to %2"_s.arg(parser.value(addOption), dataPath));
        return 0;
    }

    LoopbackCloudServer::Options options;
    options.port = quint16(port);
    options.databasePath = dataPath;
    std::unique_ptr<LoopbackCloudServer> server;
    try {
        server = std::make_unique<LoopbackCloudServer>(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kavrel-cloud-dev: %s\n", e.what());
        return 1;
    }
    if (!server->isListening()) {
        std::fprintf(stderr, "kavrel-cloud-dev: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    server->setRecording(false);
    server->requireSignedIn(true);
    UpdateFeed updates(*server);
    QrOrderCloud qrOrders(*server);
    qrOrders.setRecording(false);
    qrOrders.setOnAck([](const QJsonObject &ack) {
        print(u"QR order %1 answered: %2"_s.arg(
            ack.value(u"request_id"_s).toString(),
            ack.value(u"success"_s).toBool() ? u"placed as "_s + ack.value(u"order_id"_s).toString()
                                              : ack.value(u"error"_s).toString()));
    });
    qrOrders.setOnTillConnected([](const QString &account) {
        print(u"A till of account %1 listens for cloud orders (\"vendor_id\": \"%1\")"_s.arg(
            account));
    });
    if (parser.isSet(announceOption)) {
        UpdateFeed::Release release;
        release.version = parser.value(announceOption);
        if (parser.isSet(notesOption))
            release.releaseNotes = parser.value(notesOption);
        release.mandatory = parser.isSet(mandatoryOption);
        updates.announce(release);
        print(u"Announcing Kavrel %1 (installer %2)"_s.arg(release.version,
                                                        updates.installerUrl(release.version)));
    }

    const QString rootPath = parser.value(rootOption);
    QDir().mkpath(QFileInfo(rootPath).absolutePath());
    QFile rootFile(rootPath);
    if (rootFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        rootFile.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                       server->apiRoot().toUtf8() + '\n');
        rootFile.close();
    }

    // SIGINT and SIGTERM end the event loop, so that the root file is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    server->installDeveloperRoutes();
    server->setOnTicketSubmitted([root = server->apiRoot()](qint64 id, const QString &category,
                                                            const QByteArray &authorization) {
        print(u"Support ticket #%1 (%2). Answer it as the support desk with:\n"
              "  curl -X POST %3dev/support/tickets/%1/answer -H 'Authorization: %4'"
              " -H 'Content-Type: application/json'"
              " -d '{\"message\": \"We are on it\", \"resolve\": false}'"_s.arg(id)
                  .arg(category, root, QString::fromLatin1(authorization)));
    });

    print(u"Kavrel local cloud on %1 (accounts in %2)"_s.arg(server->apiRoot(), dataPath));
    const int code = app.exec();
    QFile::remove(rootPath);
    return code;
}
