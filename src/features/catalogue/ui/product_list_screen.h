#pragma once

#include "models/product.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class FlatDialogButton;
class ProductGridView;
class ProductListScreenState;
class ProductService;
class QLabel;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class ScaledBillCategoryTile;
class SearchBox;

// The Menu tab's catalogue screen: a grid of product cards with a search, a rail of the
// categories in use with its own search, and the header actions "Add Item", "Import Items" and
// "Delete All". An empty catalogue offers the sample menu. A card (click or Enter) opens the
// product's editor on the tab's page stack; the list reloads when the editor reports a change,
// and once for any burst of menu-version raises (saves and deletes anywhere, sync included).
// Outcomes are reported in a notice bar at the foot of the screen for 4 seconds.
class ProductListScreen final : public QWidget
{
    Q_OBJECT
public:
    // What "Import Items" runs; unset leaves the button disabled.
    using ImportAction = std::function<void(ProductListScreen &screen)>;
    static void setImportAction(ImportAction action);

    explicit ProductListScreen(int refreshNumber = 0, QWidget *parent = nullptr);
    ~ProductListScreen() override;

    [[nodiscard]] ProductListScreenState *state() const { return m_state; }
    [[nodiscard]] int refreshNumber() const { return m_refreshNumber; }
    // The home screen raised the Menu tab's number: both searches and the selection start over.
    void setRefreshNumber(int number);

    void addProduct();
    void editProduct(const Product &product);
    QCoro::Task<> confirmDeleteAll();
    void deleteAllProducts();
    QCoro::Task<> importTrialProducts();
    void showImportInfo();

    // Shows one line in the notice bar for 4 seconds (the import dialogs report here too).
    void showNotice(const QString &text);
    [[nodiscard]] QString noticeText() const;

    [[nodiscard]] SearchBox *searchBox() const { return m_search; }
    [[nodiscard]] SearchBox *categorySearchBox() const { return m_categorySearch; }
    [[nodiscard]] ProductGridView *grid() const { return m_grid; }
    [[nodiscard]] QList<ScaledBillCategoryTile *> railTiles() const;
    [[nodiscard]] FlatDialogButton *addButton() const { return m_add; }
    [[nodiscard]] FlatDialogButton *importButton() const { return m_import; }
    [[nodiscard]] FlatDialogButton *deleteAllButton() const { return m_deleteAll; }
    [[nodiscard]] FlatDialogButton *trialButton() const { return m_trial; }
    // Which main view shows: "empty", "noMatch" or "grid".
    [[nodiscard]] QString mainView() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildTopBar(QVBoxLayout *column);
    QWidget *buildRail();
    QWidget *buildMain();
    void rebuild();
    void rebuildRail();
    void scheduleReload();
    void openEditor(const std::optional<Product> &product);

    ProductService &m_products;
    ProductListScreenState *m_state;
    int m_refreshNumber;
    bool m_reloadPending = false;
    SearchBox *m_search = nullptr;
    SearchBox *m_categorySearch = nullptr;
    QWidget *m_railList = nullptr;
    QVBoxLayout *m_railColumn = nullptr;
    QList<ScaledBillCategoryTile *> m_tiles;
    QStackedWidget *m_main = nullptr;
    ProductGridView *m_grid = nullptr;
    FlatDialogButton *m_add = nullptr;
    FlatDialogButton *m_import = nullptr;
    FlatDialogButton *m_deleteAll = nullptr;
    FlatDialogButton *m_trial = nullptr;
    QLabel *m_notice = nullptr;
    QTimer *m_noticeTimer = nullptr;
};
