#include "app/app_background_services.h"
#include "app/app_initializer.h"
#include "app/app_startup.h"
#include "app/bill_reprint_toast.h"
#include "app/custom_title_bar.h"
#include "app/exit_guard.h"
#include "app/kavrel_app.h"
#include "app/left_over_toast.h"
#include "app/main_window.h"
#include "app/neon_window_border.h"
#include "app/qt_window_host.h"
#include "app/settled_twice_toast.h"
#include "core/app/background_services.h"
#include "core/app/crash_reporting_service.h"
#include "core/app/keyboard_state.h"
#include "core/app/startup.h"
#include "core/app/termination_signals.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/database_open_error.h"
#include "core/storage/hive_service.h"
#include "core/theme/theme_controller.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/theme/theme_applier.h"
#include "features/qr_order/qr_cloud_ordering.h"
#include "features/rooms/room_links.h"
#include "features/settings/settings_service.h"
#include "features/settings/settings_theme_settings.h"
#include "features/support/twilio_service.h"
#include "features/tables/table_service.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The window's content: the drawn title bar over the body, inside the window border.
CustomTitleBar *buildFrame(MainWindow &window)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new CustomTitleBar(content);
    column->addWidget(bar);
    auto *body = new QWidget(content);
    body->setObjectName(u"body"_s);
    column->addWidget(body, 1);
    window.setContent(new NeonWindowBorder(content));
    return bar;
}

// Says why Kavrel cannot start, on the terminal and in a message box, then ends the process.
QCoro::Task<> refuseToStart(QWidget *context, const QString &reason, int exitCode)
{
    std::fprintf(stderr, "Kavrel cannot start: %s\n", qPrintable(reason));
    co_await KavrelMessageBox::show(context, u"Kavrel cannot start"_s, u"Kavrel"_s,
                                    MessageBoxButtons::ok, reason);
    QCoreApplication::exit(exitCode);
}

QCoro::Task<> runStartup(MainWindow &window, CustomTitleBar &bar, WindowHost &host)
{
    co_await Startup::initWindow(host);

    QString failure;
    try {
        co_await HiveService::init();
    } catch (...) {
        failure = AppException::from(std::current_exception()).message();
    }
    if (!failure.isEmpty()) {
        // Without its stores the application cannot run: say why and stop.
        co_await refuseToStart(&window, failure, 1);
        co_return;
    }

    // The hotel rooms behind the open-order service, checkout and the status footer.
    RoomLinks::registerWithOrders();

    // Tables stored before every table came with a QR token get theirs before any order arrives.
    try {
        TableService::instance().ensureQrTokens();
    } catch (...) {
        qWarning().noquote() << u"Table QR tokens failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }

    BackgroundServices &services = BackgroundServices::instance();
    SettingsService &settings = SettingsService::instance();
    try {
        co_await AppStartup::startQrOrderingFromSettings(settings, services);
    } catch (...) {
        qWarning().noquote() << u"Loading the settings failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    // The stored theme is applied once the stored sign-in is restored; until then it is light.
    ThemeController::instance().setSettings(std::make_unique<SettingsThemeSettings>(settings));
    bar.followSettings(settings);
    Startup::startBackgroundServices(services);

    // What an interrupted settle, void or refund left is repaired before the home screen, and
    // sent to the account like any other change.
    const std::optional<QString> repaired = AppInitializer::runStartupRepair();
    // A bill this till settled that another device settled too is told on the window.
    SettledTwiceToast::follow(&window);
    SettledTwiceToast::followMovedLines(&window);
    SettledTwiceToast::followShortPayment(&window);
    // Dishes kept from a bill closed elsewhere that no bill of their sitting can take.
    LeftOverToast::follow(&window);
    // A printed bill that changed what it asks must be printed again.
    BillReprintToast::follow(&window);
    if (repaired)
        KavrelMessageBox::open(&window, *repaired, u"Kavrel"_s);

    if (const QStringList aside = HiveService::takeSetAsideStores(); !aside.isEmpty()) {
        KavrelMessageBox::open(&window,
                               u"Some saved data could not be read and was set aside: %1. Your "
                               "other data is intact."_s.arg(aside.join(u", "_s)),
                               u"Kavrel"_s);
    }

    QWidget *body = window.findChild<QWidget *>(u"body"_s);
    co_await CrashReportingService::run([body]() -> QCoro::Task<int> {
        new KavrelApp(*body); // lives with the window's body
        co_return 0;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Kavrel"_s);
    QApplication::setOrganizationName(u"Kavrel"_s);
    QApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));
    installFrameworkErrorHook();
    TerminationSignals::quitOnTermination();
    ThemeApplier::install();

    // One Kavrel per data folder: a second start leaves everything as it is.
    try {
        HiveService::lockDataFolder();
    } catch (const DatabaseOpenError &e) {
        const bool running = e.reason() == DatabaseOpenError::Reason::AlreadyRunning;
        auto refusal = refuseToStart(nullptr, e.message(), running ? 0 : 1);
        return QApplication::exec();
    }

    AppBackgroundServices backgroundServices;
    BackgroundServices::setInstance(&backgroundServices);
    // The QR Ordering section's cloud switch starts and stops the relay and the menu publisher.
    QrCloudOrdering cloudOrdering;
    QrCloudOrderingControl::install(&cloudOrdering);
    // Customer notifications and the end-of-day summary go out through Twilio.
    TextMessageSender::setInstance(&TwilioService::instance());

    int code = 0;
    {
        MainWindow window;
        CustomTitleBar *bar = buildFrame(window);
        ExitGuard::install(window);
        QtWindowHost host(window);
        auto startup = runStartup(window, *bar, host); // runs on the event loop from here on
        code = QApplication::exec();
    }
    HiveService::close();
    return code;
}
