#pragma once

#include "design/buttons/kit_button.h"
#include "design/icons/app_icons.h"
#include "design/theme/motion.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class HomeScreen;
class ProductService;
class QVBoxLayout;

// One row of the drawer's table: the Operations section it opens and how it is shown.
struct DrawerItem
{
    int tab = 9;
    QString label;
    QString description;
    AppIcon icon;
    QRgb accent = 0;
    QString sectionLabel; // the Operations section it opens; empty for a tab of its own
    QString group = QStringLiteral("Operations");
};

// A drawer row: a round badge with the icon, the label (with a "<n> LOW" pill when a low-stock
// count of at least 1 is given) over the description, and a card behind it while active or
// hovered. A push button for the keyboard and screen readers.
class DrawerRow final : public KitButton
{
    Q_OBJECT
public:
    DrawerRow(const DrawerItem &item, bool active, std::optional<int> lowStock,
              QWidget *parent = nullptr);

    [[nodiscard]] const DrawerItem &item() const { return m_item; }
    [[nodiscard]] bool isActive() const { return m_active; }
    // "3 LOW", or "" without a pill.
    [[nodiscard]] QString pillText() const;
    [[nodiscard]] QString accessibleLabel() const override { return m_item.label; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] QRectF textArea() const;
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] QFont descriptionFont() const;

    DrawerItem m_item;
    bool m_active;
    std::optional<int> m_lowStock;
    Transition<AnimatedReal> m_card;
};

// The home screen's side drawer: the brand, then the group "Operations" with Inventory (and its
// low-stock count), Staff, Cash Reconciliation and Activity Log, and the group "Kitchen" with the
// Kitchen Display. A row opens its section of the Operations tab (or its own tab) through the
// access gate and closes the drawer; a refused PIN leaves it open.
class AppNavDrawer final : public QWidget
{
    Q_OBJECT
public:
    // Null products: the process-wide catalogue.
    explicit AppNavDrawer(HomeScreen &home, QWidget *parent = nullptr,
                          ProductService *products = nullptr);

    [[nodiscard]] static const QList<DrawerItem> &items();
    [[nodiscard]] QList<DrawerRow *> rows() const { return m_rows; }
    [[nodiscard]] DrawerRow *row(const QString &label) const;
    [[nodiscard]] QSize sizeHint() const override { return QSize(304, 600); }

    QCoro::Task<> open(DrawerItem item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildRows();
    [[nodiscard]] std::optional<int> lowStockCount() const;
    [[nodiscard]] bool isActive(const DrawerItem &item) const;

    HomeScreen &m_home;
    ProductService *m_products;
    std::optional<int> m_lowStock;
    QVBoxLayout *m_list;
    QList<DrawerRow *> m_rows;
    QList<QWidget *> m_groupLabels;
};
