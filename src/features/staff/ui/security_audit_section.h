#pragma once

#include "features/staff/ui/flat_pin_dialog_shell.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ActionButton;
class FlatDialogButton;
class QLabel;
class QLineEdit;
class QVariantAnimation;
class QVBoxLayout;

// The settings page "Security & Audit" (owner only): the owner, manager and employee PINs, the
// employee PIN switch and the discount approval threshold. Each change passes its PIN prompt,
// is saved, written to the audit log as a settingsChanged entry and confirmed by a toast.
//
// Whether a PIN is set is asked of its service when a handler runs, not taken from the page:
// a PIN set meanwhile on another device is never replaced without its prompt. A change that was
// made is always audited, also when the page closed meanwhile; a failed save shows an error toast
// and records nothing.
class SecurityAuditSection final : public QWidget
{
    Q_OBJECT
public:
    explicit SecurityAuditSection(QWidget *parent = nullptr);
    ~SecurityAuditSection() override;

    [[nodiscard]] bool isLoading() const { return m_loading; }
    // Why the PIN state could not be read when the page opened; the page then shows it in place
    // of its cards and offers no change.
    [[nodiscard]] std::optional<QString> loadError() const { return m_loadError; }
    [[nodiscard]] bool managerPinSet() const { return m_managerSet; }
    [[nodiscard]] bool ownerPinSet() const { return m_ownerSet; }
    [[nodiscard]] bool employeePinSet() const { return m_employeeSet; }
    [[nodiscard]] bool employeePinEnabled() const { return m_employeeEnabled; }
    [[nodiscard]] std::optional<double> threshold() const { return m_threshold; }

    // Controls, for tests and screenshots.
    [[nodiscard]] QLineEdit *thresholdField() const { return m_field; }
    [[nodiscard]] FlatDialogButton *thresholdSave() const { return m_save; }
    [[nodiscard]] QAbstractButton *employeeSwitch() const { return m_switch; }
    [[nodiscard]] QLabel *headline() const { return m_headline; }

    QCoro::Task<> load();
    QCoro::Task<> saveThreshold();
    QCoro::Task<> setOrChangeOwnerPin();
    QCoro::Task<> removeOwnerPin();
    QCoro::Task<> setOrChangePin();
    QCoro::Task<> removePin();
    QCoro::Task<> setOrChangeEmployeePin();
    QCoro::Task<> toggleEmployeePinEnabled(bool value);
    // Opens NewPinDialog over this page; nothing when it is dismissed.
    QCoro::Task<std::optional<QString>> promptNewPin(QString title);

    // The whole-number form of a percentage ("12" for 12.4).
    [[nodiscard]] static QString wholePercent(double percent);

private:
    void run(QCoro::Task<> task);
    void rebuild();
    void fieldFromThreshold();

    bool m_loading = true;
    std::optional<QString> m_loadError;
    bool m_managerSet = false;
    bool m_ownerSet = false;
    bool m_employeeSet = false;
    bool m_employeeEnabled = false;
    std::optional<double> m_threshold;
    QString m_fieldText;

    QVBoxLayout *m_column;
    QPointer<QWidget> m_content;
    QLineEdit *m_field = nullptr;
    FlatDialogButton *m_save = nullptr;
    QAbstractButton *m_switch = nullptr;
    QLabel *m_headline = nullptr;
    QWidget *m_thresholdIcon = nullptr;
    QVariantAnimation *m_clock = nullptr;
};

// Asks for a new 4-digit PIN twice: answers the PIN, or nothing when cancelled or dismissed.
class NewPinDialog final : public FlatPinDialogShell
{
    Q_OBJECT
public:
    explicit NewPinDialog(const QString &title = QStringLiteral("Set Manager PIN"),
                          QWidget *parent = nullptr);
    static QCoro::Task<std::optional<QString>> show(QWidget *context,
                                                    QString title = QStringLiteral("Set Manager PIN"));

    [[nodiscard]] FlatPinField *pinField() const { return m_pin; }
    [[nodiscard]] FlatPinField *confirmField() const { return m_confirm; }
    void save();

private:
    FlatPinField *m_pin;
    FlatPinField *m_confirm;
};
