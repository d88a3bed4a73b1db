#pragma once

#include "design/icons/app_icons.h"
#include "design/theme/motion.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

// The account section's own button: solid (filled with its colour, 85 % while hovered) or
// outlined (transparent, filled while hovered); a faint shadow while hovered; 140 ms changes.
class AccountFlatButton final : public QAbstractButton
{
    Q_OBJECT
public:
    using ColorFn = QColor (*)();
    AccountFlatButton(const QString &label, AppIcon icon, ColorFn color, ColorFn onColor,
                      bool outlined, QWidget *parent = nullptr);
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppIcon m_icon;
    ColorFn m_color;
    ColorFn m_onColor;
    bool m_outlined;
    bool m_hovered = false;
    Transition<AnimatedReal> m_hover;
};

// The "Account" entry: sign out of this device and, for the owner only, the danger zone with
// "Delete My Account". Both buttons call back into the settings screen.
class ActionButtonsSection final : public QWidget
{
    Q_OBJECT
public:
    ActionButtonsSection(std::function<void()> onSignOut, std::function<void()> onDeleteAccount,
                         bool showDeleteAccount, QWidget *parent = nullptr);
    void setShowDeleteAccount(bool show);
    [[nodiscard]] bool showsDeleteAccount() const;
    [[nodiscard]] QAbstractButton *signOutButton() const { return m_signOut; }
    [[nodiscard]] QAbstractButton *deleteButton() const { return m_delete; }

private:
    AccountFlatButton *m_signOut;
    AccountFlatButton *m_delete;
    QWidget *m_dangerZone;
};
