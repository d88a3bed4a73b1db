// kavrel-dev-sign-in: signs this machine's Kavrel data folder in to a cloud account, the way the
// sign-in screen does it (AuthRepository::login, then AuthState::completeLogin), so that the next
// start of Kavrel restores the session. For development and tests against the local cloud:
//
//   KAVREL_CLOUD_API_URL=http://127.0.0.1:<port>/ kavrel-dev-sign-in EMAIL PASSWORD
//
// Kavrel itself must not be running (the data folder is locked while it runs).

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: kavrel-dev-sign-in EMAIL PASSWORD\n", stderr);
        return 2;
    }
    const QString email = args.at(1).trimmed();
    const QString password = args.at(2);
    int code = 0;
    QTimer::singleShot(0, &app, [&] {
        try {
            syncWait(HiveService::init());
            AuthRepository::registerAsEndpoints();
            AuthRepository repository;
            const LoginResponse response = syncWait(repository.login(email, password));
            syncWait(AuthState::instance().completeLogin(email, repository, response));
            std::printf("Signed in as %s\n", qPrintable(email));
        } catch (...) {
            std::fprintf(stderr, "kavrel-dev-sign-in: %s\n",
                         qPrintable(AppException::from(std::current_exception()).message()));
            code = 1;
        }
        QCoreApplication::exit(code);
    });
    app.exec();
    return code;
}
