#pragma once

#include "design/icons/app_icons.h"
#include "models/app_settings.h"

#include <QColor>
#include <QWidget>

class QLabel;

// A rounded pill: icon and label in the foreground colour on a background with a border.
class StatusPill final : public QWidget
{
    Q_OBJECT
public:
    StatusPill(AppIcon icon, const QString &label, QColor background, QColor foreground,
               QColor border, QWidget *parent = nullptr);
    void set(AppIcon icon, const QString &label, QColor background, QColor foreground,
             QColor border);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QColor background() const { return m_background; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QString m_label;
    QColor m_background;
    QColor m_foreground;
    QColor m_border;
};

// The profile card on top of the narrow settings list: a slate avatar with the first letter,
// the name (owner, else business), the e-mail (else the support address) and the GST pill.
class ProfileSection final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto SupportEmail = "support@kavrel.in";

    explicit ProfileSection(const AppSettings &settings, QWidget *parent = nullptr);
    void setSettings(const AppSettings &settings);

    // The avatar letter: the first character of the trimmed name, upper-cased; "K" without one.
    [[nodiscard]] static QString getInitial(const AppSettings &settings);
    [[nodiscard]] QString initial() const { return m_initial; }
    [[nodiscard]] QString nameLine() const;
    [[nodiscard]] QString emailLine() const;
    [[nodiscard]] StatusPill *gstPill() const { return m_pill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void elide();

    QString m_initial;
    QString m_name;
    QString m_email;
    QLabel *m_nameLabel;
    QLabel *m_emailLabel;
    StatusPill *m_pill;
};
