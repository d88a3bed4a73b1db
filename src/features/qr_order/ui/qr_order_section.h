#pragma once

#include "features/qr_order/qr_order_links.h"
#include "features/qr_order/ui/qr_sheet_print_dialog.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActionButton;
class QAbstractButton;
class FlatDialogButton;
class QLabel;
class QLineEdit;
class QrCloudOrderingControl;
class QrOrderServer;
class QStackedWidget;
class QVBoxLayout;
class SettingsService;
class TableService;

namespace QrOrderSectionParts {
class Switch;
class Preview;
class Spinner;
} // namespace QrOrderSectionParts

// What the section holds while it is open; only the settings keep anything.
struct QrOrderSectionState
{
    bool loading = true;
    bool serverEnabled = false; // as last loaded or set here, not the server's own state
    bool cloudEnabled = false;
    bool togglingServer = false;
    bool togglingCloud = false;
    bool printingOne = false;
    bool printingAll = false;
    std::optional<QrOrderLinks::Candidate> lan; // the address phones reach and its interface
    QList<QrOrderLinks::Candidate> candidates;  // every usable address found, for the picker
    std::optional<QString> vendorId;
    std::optional<QString> previewUrl;
};

// Settings → QR Ordering: the owner turns the LAN ordering server and cloud ordering on and off,
// sets the server's port, checks (and picks) the address customers' phones reach, previews a
// table's QR code and prints the QR sheets of one table or of every table.
//
// Nothing the owner does here escapes as an error: every failure ends in an error toast, and a
// switch whose change failed (also when only the save of the setting failed, which puts the
// server or the cloud services back as they were) keeps its old position. Changes made to the
// settings elsewhere while the section is open show at its next opening.
class QrOrderSection final : public QWidget
{
    Q_OBJECT
public:
    // Each unset dependency is the process's own.
    struct Dependencies
    {
        SettingsService *settings = nullptr;
        TableService *tables = nullptr;
        QrOrderServer *server = nullptr;
        QHostAddress listenAddress = QrOrderLinks::serverListenAddress();
        QrCloudOrderingControl *cloud = nullptr; // unset: the installed one
        std::function<QrOrderLinks::Detection()> detectLocalIp;
        std::function<QCoro::Task<std::optional<QString>>()> vendorId;
        QString cloudPageRoot;
        QrSheetPrintDialog printDialog;
    };

    explicit QrOrderSection(QWidget *parent = nullptr);
    QrOrderSection(QWidget *parent, Dependencies dependencies);

    [[nodiscard]] const QrOrderSectionState &state() const { return m_state; }
    // The port field read as an integer; 8420 when it is not one.
    [[nodiscard]] int port() const;
    // "http://<address>:<port>", none without a LAN address.
    [[nodiscard]] std::optional<QString> baseUrl() const;
    // The link a table's QR code carries: the cloud link while cloud ordering is on (none without
    // the account's vendor id), else the LAN link (none without a LAN address). Both carry the
    // table's QR token, so a number without a table throws AppException("Table <n> not found").
    [[nodiscard]] std::optional<QString> orderUrlForTable(int tableNumber);
    void resolvePreviewUrl();

    void toggleEnabled(bool value);
    void savePort();
    QCoro::Task<> toggleCloudEnabled(bool value);
    QCoro::Task<> showCandidatePicker();
    void selectCandidate(const QrOrderLinks::Candidate &candidate);
    QCoro::Task<> printForTable();
    QCoro::Task<> printAllTables();

    // What the preview shows: the link's QR code, else these lines.
    [[nodiscard]] QString previewText() const;

    // Controls, for tests (null while loading).
    [[nodiscard]] QAbstractButton *serverSwitch() const;
    [[nodiscard]] QAbstractButton *cloudSwitch() const;
    [[nodiscard]] QLineEdit *portField() const { return m_portField; }
    [[nodiscard]] FlatDialogButton *savePortButton() const { return m_savePort; }
    [[nodiscard]] QAbstractButton *pickAddressLink() const { return m_pickLink; }
    [[nodiscard]] QLineEdit *tableField() const { return m_tableField; }
    [[nodiscard]] ActionButton *printOneButton() const { return m_printOne; }
    [[nodiscard]] ActionButton *printAllButton() const { return m_printAll; }

private:
    QCoro::Task<> loadData();
    QCoro::Task<> print(QList<int> tableNumbers, bool one);
    void build();
    void refresh();
    void toastError(const QString &message);
    void showBusy(QWidget *control, QWidget *spinner, bool busy);

    SettingsService &settings() const;
    TableService &tables() const;
    QrOrderServer &server() const;
    [[nodiscard]] QString cloudPageRoot() const;
    [[nodiscard]] std::optional<int> tableNumberInField() const;

    Dependencies m_deps;
    QrOrderSectionState m_state;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QrOrderSectionParts::Spinner *m_loadingSpinner = nullptr;
    // Status panel.
    QWidget *m_statusPanel = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_statusLine = nullptr;
    // Server card.
    QLabel *m_runningLabel = nullptr;
    QrOrderSectionParts::Switch *m_serverSwitch = nullptr;
    QrOrderSectionParts::Spinner *m_serverSpinner = nullptr;
    QLabel *m_noAddress = nullptr;
    QWidget *m_addressBlock = nullptr;
    QLabel *m_addressLabel = nullptr;
    QAbstractButton *m_pickLink = nullptr;
    QLineEdit *m_portField = nullptr;
    FlatDialogButton *m_savePort = nullptr;
    // Cloud card.
    QLabel *m_cloudLabel = nullptr;
    QrOrderSectionParts::Switch *m_cloudSwitch = nullptr;
    QrOrderSectionParts::Spinner *m_cloudSpinner = nullptr;
    QLabel *m_cloudText = nullptr;
    // Print card.
    QLabel *m_printUnavailable = nullptr;
    QWidget *m_printBody = nullptr;
    QLineEdit *m_tableField = nullptr;
    ActionButton *m_printOne = nullptr;
    ActionButton *m_printAll = nullptr;
    QrOrderSectionParts::Preview *m_preview = nullptr;
    QPointer<QWidget> m_focusAfterBusy;
};
