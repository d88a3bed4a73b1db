#pragma once

#include "design/buttons/kit_button.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

struct AppSettings;

// A row of the help panel: icon, title, a lighter subtitle and a chevron; the whole row is one
// button, reached by Tab and opened by Enter.
class HelpRow final : public KitButton
{
    Q_OBJECT
public:
    HelpRow(AppIcon icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] QSize sizeHint() const override { return {360, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QString m_title;
    QString m_subtitle;
};

// The settings screen's "Help & Support" panel: the help pages, the support e-mail, "Report an
// Issue", "Support Tickets" and, for the owner and managers, the web portal.
class HelpSupportSection final : public QWidget
{
    Q_OBJECT
public:
    HelpSupportSection(bool showWebPortal, QWidget *parent = nullptr);

    // Configuration: KAVREL_HELP_URL, KAVREL_SUPPORT_EMAIL, KAVREL_PORTAL_URL, else the built-in
    // addresses.
    [[nodiscard]] static QString helpAddress();
    [[nodiscard]] static QString supportEmail();
    [[nodiscard]] static QString portalAddress();

    // The owner (no staff member active) and managers see the web portal.
    [[nodiscard]] static bool showsWebPortalFor(const AppSettings &settings);

    [[nodiscard]] QList<HelpRow *> rows() const;

    QCoro::Task<> reportIssue();
};

// Gives the support attachments their open-file dialog (once, at start-up).
void installSupportFilePicker();
