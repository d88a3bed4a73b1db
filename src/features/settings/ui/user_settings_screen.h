#pragma once

#include "features/printing/ui/live_receipt_preview.h"
#include "features/printing/ui/printer_test_section.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsService;

// The Settings tab (home tab 6) while it offers two entries of its own: "Business Details" (the
// default, with the live receipt preview beside it) and "Printer" (the printer section), and the
// sections other subsystems register (SettingsSections); owner-only entries are hidden while a
// staff member is active. A list of
// entries at the left, the chosen entry's section at the right; the section is built when its
// entry is chosen. The top bar reaches it through settingsKey() to open the Printer entry.
class UserSettingsScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto BusinessDetails = "Business Details";
    static constexpr auto Printer = "Printer";

    // `service` null: the process-wide settings service; `printer`: what the printer section
    // reaches (the process-wide services when unset).
    explicit UserSettingsScreen(QWidget *parent = nullptr, SettingsService *service = nullptr,
                                PrinterTestSectionDependencies printer = {});
    ~UserSettingsScreen() override;

    // The settings screen while the Settings tab has been built, else null.
    [[nodiscard]] static UserSettingsScreen *settingsKey();

    // Chooses the entry with this title and opens its section; an unknown title changes nothing.
    void jumpToSection(const QString &label = QString::fromLatin1(Printer));
    [[nodiscard]] const QString &selectedTitle() const { return m_selected; }
    // The section shown for the chosen entry.
    [[nodiscard]] QWidget *section() const { return m_section; }
    [[nodiscard]] LiveReceiptPreview *livePreview() const { return m_preview; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void select(const QString &title);
    void applyOwnerOnly(bool ownerMode);

    SettingsService *m_service;
    PrinterTestSectionDependencies m_printer;
    QString m_selected;
    QList<QAbstractButton *> m_rows;
    QLabel *m_breadcrumb;
    QLabel *m_heading;
    QLabel *m_subtitle;
    QScrollArea *m_content;
    QPointer<QWidget> m_section;
    QPointer<LiveReceiptPreview> m_preview;
    QWidget *m_previewSlot;
    bool m_ownerMode = true;
};
