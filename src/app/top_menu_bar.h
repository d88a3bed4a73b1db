#pragma once

#include "design/buttons/kit_button.h"
#include "design/icons/app_icons.h"
#include "design/theme/motion.h"
#include "models/app_settings.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActiveOrderService;
class DefaultPrinterWatch;
class FlatDialogButton;
class OrderRepository;
class OrderService;
class HomeScreen;
class NewOrderAction;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QScrollArea;
class QVariantAnimation;
class ThemedLabel;

// One cell of an instrument bar: its content, an optional tap action, a hairline on its left
// edge, a dimmed look (68 % unless hovered) and a compact padding. A cell with an action is a
// push button for the keyboard and screen readers (Tab reaches it, Space presses it) and shows
// an accent underline while hovered or focused; a cell without one is inert.
class InstrumentCell : public KitButton
{
    Q_OBJECT
public:
    explicit InstrumentCell(QWidget *parent = nullptr);

    // The layout the content goes in; its side padding follows the compact flag.
    [[nodiscard]] QHBoxLayout *content() const { return m_row; }
    void setAction(std::function<void()> action);
    [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_action); }
    void setDivider(bool divider);
    void setDimmed(bool dimmed);
    void setCompact(bool compact);
    [[nodiscard]] bool isDimmed() const { return m_dimmed; }
    // The opacity the cell is drawn at now.
    [[nodiscard]] double shownOpacity() const;
    // The underline's strength (0 hidden, 1 shown) it settles on.
    [[nodiscard]] double underlineTarget() const { return m_underline.target().value; }

    [[nodiscard]] bool isInteractive() const override { return hasAction() && isEnabled(); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    [[nodiscard]] bool hoverWhenInert() const override { return false; }

private:
    QHBoxLayout *m_row;
    std::function<void()> m_action;
    QGraphicsOpacityEffect *m_fade = nullptr;
    Transition<AnimatedReal> m_underline;
    bool m_divider = false;
    bool m_keyboardFocus = false; // the underline marks focus only when it came by keyboard
    bool m_dimmed = false;
    bool m_compact = false;
};

// One tab of the bar, painted: Tables and Active Orders show their icon and label, every other
// tab a round icon badge with the label as tool tip.
class TopBarTabCell final : public InstrumentCell
{
    Q_OBJECT
public:
    TopBarTabCell(int tab, const QString &label, AppIcon icon, QWidget *parent = nullptr);

    [[nodiscard]] int tab() const { return m_tab; }
    [[nodiscard]] bool isLabelled() const { return m_labelled; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] QString accessibleLabel() const override { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont labelFont() const;

    int m_tab;
    QString m_label;
    AppIcon m_icon;
    bool m_labelled;
    bool m_selected = false;
    Transition<AnimatedReal> m_selection;
};

// The printer icon with its status dot at the top right corner and, while pulsing, a ring that
// grows from the dot and fades (1600 ms out and back, repeating).
class PrinterStatusIcon final : public QWidget
{
    Q_OBJECT
public:
    explicit PrinterStatusIcon(QWidget *parent = nullptr);

    // dotOpacity: the dot's own opacity (0.45 while no printer is set up).
    void setVisuals(QColor dot, double dotOpacity, bool pulse);
    [[nodiscard]] bool isPulsing() const { return m_pulse; }
    [[nodiscard]] QColor dotColor() const { return m_dot; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(17, 17); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_dot;
    double m_dotOpacity = 1;
    bool m_pulse = false;
    double m_t = 0;
    QVariantAnimation *m_pulseController;
};

// The round avatar of the active user: initials (or the storefront icon for the owner) on an
// accent gradient, with a status dot over its lower right edge.
class StaffAvatar final : public QWidget
{
    Q_OBJECT
public:
    explicit StaffAvatar(QWidget *parent = nullptr);

    // Empty initials: the owner's storefront icon.
    void set(const QString &initials, QColor dot);
    [[nodiscard]] QString initials() const { return m_initials; }
    [[nodiscard]] QColor dotColor() const { return m_dot; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
    QColor m_dot;
};

// What the top menu bar works with; each null part is the process-wide one (for the printer: a
// watch of the bar's own).
struct TopMenuBarServices
{
    ActiveOrderService *orders = nullptr;
    OrderRepository *repository = nullptr;
    DefaultPrinterWatch *printer = nullptr;
    OrderService *steps = nullptr; // cancels the bill New Order is told not to keep
};

// The instrument bar across the top of the signed-in home screen: the drawer's menu, the brand,
// the tabs the active user may open (Kitchen and Operations never; Settings always, behind the
// access gate), "New Order", then bill search (also Ctrl+K / Meta+K anywhere), the default
// printer's live status, the active user with the switch-staff dialog, the web portal and
// sign-out. It follows the settings (staff, permissions, hotel module) and the home screen's
// current tab.
class TopMenuBar final : public QWidget
{
    Q_OBJECT
public:
    using Services = TopMenuBarServices;

    explicit TopMenuBar(HomeScreen &home, QWidget *parent = nullptr, Services services = {});
    ~TopMenuBar() override;

    static constexpr auto NewOrderFailure = "Could not start a new order. Please try again.";

    // "?" for no name, one upper-cased letter for one word, else the first letters of the first
    // and the last word, upper-cased.
    [[nodiscard]] static QString initialsFor(const QString &name);

    [[nodiscard]] QList<int> shownTabs() const;
    [[nodiscard]] TopBarTabCell *tabCell(int tab) const;
    [[nodiscard]] InstrumentCell *menuCell() const { return m_menu; }
    [[nodiscard]] InstrumentCell *searchCell() const { return m_search; }
    [[nodiscard]] InstrumentCell *printerCell() const { return m_printer; }
    [[nodiscard]] InstrumentCell *staffCell() const { return m_staff; }
    [[nodiscard]] InstrumentCell *portalCell() const { return m_portal; }
    [[nodiscard]] InstrumentCell *signOutCell() const { return m_signOut; }
    [[nodiscard]] FlatDialogButton *newOrderButton() const { return m_newOrder; }
    [[nodiscard]] NewOrderAction *newOrderAction() const { return m_newOrderAction; }
    [[nodiscard]] PrinterStatusIcon *printerIcon() const { return m_printerIcon; }
    [[nodiscard]] StaffAvatar *staffAvatar() const { return m_avatar; }
    [[nodiscard]] QString staffLabel() const;
    [[nodiscard]] bool isSearchOpen() const { return m_searchOpen; }

    // The requests behind the cells; each ends quietly when the bar goes away meanwhile.
    QCoro::Task<> openSearch();
    QCoro::Task<> navigateToSettings(std::optional<QString> section = std::nullopt);
    QCoro::Task<> navigateToOperations();
    QCoro::Task<> openWebViewPortal();
    QCoro::Task<> confirmLogout();
    QCoro::Task<> openSwitchStaff();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild(const AppSettings &settings);
    void markCurrent(int tab);
    void showPrinter();
    InstrumentCell *iconCell(AppIcon icon, const QString &tip, bool divider, bool compact,
                             const QString &objectName);

    HomeScreen &m_home;
    DefaultPrinterWatch *m_printerWatch;
    QHBoxLayout *m_tabRow = nullptr;
    QScrollArea *m_tabScroll = nullptr;
    QList<TopBarTabCell *> m_tabs;
    InstrumentCell *m_menu = nullptr;
    InstrumentCell *m_search = nullptr;
    InstrumentCell *m_printer = nullptr;
    InstrumentCell *m_staff = nullptr;
    InstrumentCell *m_portal = nullptr;
    InstrumentCell *m_signOut = nullptr;
    PrinterStatusIcon *m_printerIcon = nullptr;
    QWidget *m_printerPlaceholder = nullptr;
    StaffAvatar *m_avatar = nullptr;
    ThemedLabel *m_staffName = nullptr;
    FlatDialogButton *m_newOrder = nullptr;
    NewOrderAction *m_newOrderAction = nullptr;

    // From the last rebuild.
    QString m_staffNameValue;
    StaffRole m_role = StaffRole::manager;
    QSet<int> m_allowed;
    bool m_searchOpen = false;
};
