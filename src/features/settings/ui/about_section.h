#pragma once

#include "design/icons/app_icons.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

// A link row of the about card: icon, bold title, the address in the accent colour, a chevron.
class AboutRow final : public QAbstractButton
{
    Q_OBJECT
public:
    AboutRow(AppIcon icon, const QString &title, const QString &subtitle,
             QWidget *parent = nullptr);
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppIcon m_icon;
    QString m_title;
    QString m_subtitle;
};

// The "About" entry: the brand mark, the installed version, the maker, the terms of service and
// privacy policy links, and the rights line with the current year.
class AboutSection final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto WebsiteRoot = "https://kavrel.in";
    static constexpr auto MakerLine = "Crafted for Indian restaurants by the Kavrel team";

    explicit AboutSection(QWidget *parent = nullptr);

    // The website root: KAVREL_WEBSITE_URL when set, else the built-in address.
    [[nodiscard]] static QString websiteRoot();
    // Opens the website root followed by path in the external browser.
    static void openWeb(const QString &path);
    [[nodiscard]] QString versionText() const;
    [[nodiscard]] QString rightsText() const;
    [[nodiscard]] AboutRow *termsRow() const { return m_terms; }
    [[nodiscard]] AboutRow *privacyRow() const { return m_privacy; }

private:
    void loadVersion();

    QLabel *m_version;
    QLabel *m_rights;
    AboutRow *m_terms;
    AboutRow *m_privacy;
};
