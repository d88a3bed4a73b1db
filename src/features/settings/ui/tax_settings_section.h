#pragma once

#include "design/icons/app_icons.h"
#include "features/settings/ui/settings_section_context.h"
#include "models/app_settings.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FlatDialogButton;
class FlatLoaderButton;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

// "0%" for 0, else one decimal and "%" ("5.0%", "12.5%").
[[nodiscard]] QString taxPercentText(double value);

// One choice of a rate picker.
struct RateOption
{
    double rate;
    QString label;
    QString description;
};

// The GST switch: a grey "Disabled" chip while not enabled; otherwise "Enabled" (accent) or
// "Disabled" with a drop-down arrow, whose menu offers both and reports the one chosen (also
// the current one).
class PremiumDropdown final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PremiumDropdown(QWidget *parent = nullptr);
    void setValue(bool value);
    void setChoosable(bool enabled);
    [[nodiscard]] bool value() const { return m_value; }
    [[nodiscard]] bool isChoosable() const { return m_enabled; }
    [[nodiscard]] QString shownText() const;
    // Opens the menu of the two items (nothing while not choosable).
    void openMenu();
    [[nodiscard]] QMenu *menu() const { return m_menu; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void chosen(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateAccessibleName();

    bool m_value = false;
    bool m_enabled = false;
    QMenu *m_menu = nullptr;
};

// The "Tax & GST" entry: the GSTIN (checked against the GSTIN pattern and applied to the cloud
// account through the screen), the GST switch and rate, the service charge, and the UPI payment
// id (owner PIN, audit entry). Keeps its own copies of the GSTIN text, rates and UPI text taken
// at creation; the GST state, its subtitle and the "Active: " line follow the settings.
class TaxSettingsSection final : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(bool)> onGstToggle;
        std::function<QCoro::Task<>(QString)> onGstinChanged; // throws when the update failed
        std::function<void(double)> onGstRateChanged;
        std::function<void(double)> onServiceChargeChanged;
        std::function<QCoro::Task<>(QString)> onUpiVpaIdChanged;
    };
    // Opens a rate picker: (context, title, options, current value) -> the chosen rate or none.
    using RatePicker = std::function<QCoro::Task<std::optional<double>>(
        QWidget *, QString, QList<RateOption>, double)>;

    static const QRegularExpression &gstinPattern();
    static QList<RateOption> gstRateOptions();
    static QList<RateOption> serviceChargeOptions();

    TaxSettingsSection(const AppSettings &settings, Callbacks callbacks,
                       SettingsSectionContext context, QWidget *parent = nullptr);
    void setSettings(const AppSettings &settings);
    // Tests hand in the picker's answers.
    void setRatePicker(RatePicker picker) { m_picker = std::move(picker); }

    void validateGstin(const QString &text);
    QCoro::Task<> applyGstin();
    void onEditButton();
    // The cross while editing: asks first, then removes the GSTIN (and with it GST) on every
    // till; a "No" leaves the edit with the stored GSTIN back in the field.
    QCoro::Task<> onCloseEdit();
    void handleGstToggle(bool value);
    QCoro::Task<> selectGstRate();
    QCoro::Task<> selectServiceChargePercent();
    QCoro::Task<> saveVpa();

    // The rate picker dialog ("Select GST Rate" / "Select Service Charge") with its "Custom"
    // tile; answers the chosen rate or none.
    static QCoro::Task<std::optional<double>> showRatePickerDialog(QWidget *context, QString title,
                                                                   QList<RateOption> options,
                                                                   double current);
    // The custom value dialog: a number of 0 or more, or none when cancelled.
    static QCoro::Task<std::optional<double>> showCustomDialog(QWidget *context, QString title);

    [[nodiscard]] bool isApplied() const { return m_isApplied; }
    [[nodiscard]] bool isEditing() const { return m_isEditing; }
    [[nodiscard]] bool isValid() const { return m_isValid; }
    // GST as every till bills it: the stored switch over the stored GSTIN, whatever the field
    // holds while it is edited.
    [[nodiscard]] bool gstOn() const
    {
        return m_settings.gstEnabled && (m_isApplied || hasStoredGstin());
    }
    [[nodiscard]] double gstRate() const { return m_gstRate; }
    [[nodiscard]] double serviceChargePercent() const { return m_serviceChargePercent; }
    [[nodiscard]] QLineEdit *gstinField() const { return m_gstinField; }
    [[nodiscard]] QLineEdit *vpaField() const { return m_vpaField; }
    [[nodiscard]] FlatLoaderButton *applyButton() const { return m_apply; }
    [[nodiscard]] QToolButton *editButton() const { return m_edit; }
    [[nodiscard]] PremiumDropdown *gstSwitch() const { return m_switch; }
    [[nodiscard]] QWidget *gstRateRow() const { return m_rateRow; }
    [[nodiscard]] QString gstRateText() const;
    [[nodiscard]] QString serviceChargeText() const;
    [[nodiscard]] QString gstSubtitle() const;
    [[nodiscard]] QString activeVpaLine() const; // empty when hidden
    [[nodiscard]] bool showsFormatError() const;

private:
    void refresh();
    void recordGstSwitch(bool on);
    [[nodiscard]] bool hasStoredGstin() const;
    void toast(const QString &message);

    AppSettings m_settings;
    Callbacks m_callbacks;
    SettingsSectionContext m_context;
    RatePicker m_picker;
    bool m_isEditing = false;
    bool m_isValid = true;
    bool m_isApplied = false;
    bool m_isApplying = false;
    bool m_showFormatError = false; // an Apply refused the text
    double m_gstRate = 0;
    double m_serviceChargePercent = 0;
    bool m_isSavingVpa = false;

    QLineEdit *m_gstinField;
    QLabel *m_gstinCheck;
    FlatLoaderButton *m_apply;
    QToolButton *m_edit;
    QLabel *m_formatError;
    QLabel *m_gstSubtitle;
    PremiumDropdown *m_switch;
    QWidget *m_rateRow;
    QLabel *m_rateValue;
    QLabel *m_serviceValue;
    QLineEdit *m_vpaField;
    FlatDialogButton *m_saveVpa;
    QWidget *m_activeRow;
    QLabel *m_activeLabel;
};
