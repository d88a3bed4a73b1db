#include "app/main_window.h"
#include "app/qt_window_host.h"
#include "core/app/background_services.h"
#include "core/app/crash_reporting_service.h"
#include "core/app/keyboard_state.h"
#include "core/app/startup.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "models/app_settings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Closing asks first; only Exit closes.
void askBeforeExit(MainWindow &window)
{
    QMessageBox box(QMessageBox::Question, u"Exit"_s, u"Are you sure you want to exit?"_s,
                    QMessageBox::NoButton, &window);
    box.setInformativeText(u"Kavrel will close and you can reopen it whenever you need."_s);
    box.addButton(u"Cancel"_s, QMessageBox::RejectRole);
    QPushButton *exit = box.addButton(u"Exit"_s, QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == exit)
        window.closeNow();
}

QCoro::Task<> runStartup(MainWindow &window, WindowHost &host)
{
    co_await Startup::initWindow(host);

    try {
        co_await HiveService::init();
    } catch (...) {
        const QString message = AppException::from(std::current_exception()).message();
        std::fprintf(stderr, "Kavrel cannot start: %s\n", qPrintable(message));
        QMessageBox::critical(&window, u"Kavrel cannot start"_s, message);
        QCoreApplication::exit(1);
        co_return;
    }

    // The stored settings decide whether the ordering server and the relay start.
    const AppSettings settings = Startup::storedSettings();
    BackgroundServices &services = BackgroundServices::instance();
    co_await Startup::startQrOrderServerIfEnabled(settings.qrOrderingEnabled,
                                                  settings.qrOrderingPort, services);
    Startup::startQrCloudRelayIfEnabled(settings.qrOrderingCloudEnabled, services);
    Startup::startBackgroundServices(services);

    co_await CrashReportingService::run([&window]() -> QCoro::Task<int> {
        QObject::connect(&window, &MainWindow::closeRequested, &window,
                         [&window] { askBeforeExit(window); });
        co_return 0;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Kavrel"_s);
    QApplication::setOrganizationName(u"Kavrel"_s);
    QApplication::setStyle(u"Fusion"_s);
    installFrameworkErrorHook();

    MainWindow window;
    QtWindowHost host(window);
    auto startup = runStartup(window, host); // runs on the event loop from here on
    return QApplication::exec();
}
