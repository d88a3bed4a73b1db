/*
 * Builds the catalogue screen once, as a top bar, a category rail, a stack of main views and a
 * notice bar, then only refreshes what those widgets show. Typing and tile taps go to the state
 * object, whose changed() signal leads back into rebuild(), so the filtering stays out of the
 * widgets. Deletes and sample items go to the product service, and its menuVersionChanged signal
 * is folded into one later load(). Whatever waits on a question is a coroutine: the screen may be
 * gone when it resumes, so it tests a QPointer before touching a member.
 */
#include "features/catalogue/ui/product_list_screen.h"

#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/billing/ui/category_sidebar.h"
#include "features/billing/ui/search_box.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/ui/add_edit_product/add_edit_product_screen.h"
#include "features/catalogue/ui/catalogue_look.h"
#include "features/catalogue/ui/catalogue_ui_dependencies.h"
#include "features/catalogue/ui/product_grid_view.h"
#include "features/catalogue/ui/product_list_screen_state.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

// One action shared by every screen. The function-local static is built on first use, so it can be
// set before any screen exists, and the returned reference is what setImportAction() assigns
// through.
ProductListScreen::ImportAction &importAction()
{
    static ProductListScreen::ImportAction action;
    return action;
}

// An icon in a soft-cornered tinted square.
class IconTile final : public QWidget
{
public:
    IconTile(AppIcon icon, double size, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        setFixedSize(qRound(size), qRound(size));
        // Clicks pass through to the widget behind, so the tile stays pure decoration.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.accent, AppThemeContext::isDarkMode() ? 0.16 : 0.09));
        // The corners and the icon scale with the tile: at 72 pixels wide the radius is 18 and the
        // icon 36.
        painter.drawRoundedRect(QRectF(rect()), width() * 0.25, width() * 0.25);
        AppIcons::paint(painter, m_icon, rect(), width() * 0.5, c.accent);
    }

private:
    AppIcon m_icon;
};

// A small accent bar in front of a title.
class AccentBar final : public QWidget
{
public:
    explicit AccentBar(QWidget *parent) : QWidget(parent)
    {
        // Painted with a radius of half its width, so a bar 4 wide gets fully rounded ends of
        // radius 2.
        setFixedSize(qRound(px(4)), qRound(px(22)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppThemeContext::semanticColors().accent);
        painter.drawRoundedRect(QRectF(rect()), width() / 2.0, width() / 2.0);
    }
};

// A red circle with the delete icon, for the Delete All question.
class DeleteBadge final : public QWidget
{
public:
    explicit DeleteBadge(QWidget *parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colours are read on each paint, not stored, so a repaint after a theme change picks
        // up the new ones.
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.error, AppThemeContext::isDarkMode() ? 0.2 : 0.12));
        // The inset of 2 on each side leaves a circle 52 across in the 56 box, which keeps its
        // smoothed edge from being cut off.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        AppIcons::paint(painter, CatalogueIcons::deleteIcon, rect(), 28, c.error);
    }
};

// Closes with true for Delete and false for Cancel. confirmDeleteAll() goes on only with true and
// treats a missing answer like Cancel.
class DeleteAllDialog final : public KavrelDialogShell
{
public:
    explicit DeleteAllDialog(QWidget *parent) : KavrelDialogShell(u"Delete All Items"_s, parent)
    {
        setObjectName(u"deleteAllDialog"_s);
        auto *column = new QVBoxLayout(body());
        column->setContentsMargins(24, 22, 24, 20);
        column->setSpacing(14);
        column->addWidget(new DeleteBadge(body()), 0, Qt::AlignHCenter);
        auto *message = new ThemedLabel(
            u"Are you sure you want to delete all items? This action cannot be undone."_s,
            &AppSemanticColors::textPrimary, body());
        message->setTextStyle(14, 500);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        column->addWidget(message);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
        cancel->setObjectName(u"cancel"_s);
        cancel->setOnTap([this] { closeWith(false); });
        auto *remove = new FlatDialogButton(u"Delete"_s, FlatDialogButton::Primary, body());
        remove->setObjectName(u"confirm"_s);
        DestructiveAction::mark(remove);
        remove->setOnTap([this] { closeWith(true); });
        row->addWidget(cancel, 1);
        row->addWidget(remove, 1);
        column->addLayout(row);
    }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override
    {
        // The base class supplies the height; the width is 420 or whatever the room allows. In a
        // room 360 wide and 200 high the panel is 360 wide and at most 200 high.
        const QSize natural = KavrelDialogShell::panelSize(room);
        return QSize(std::min(420, room.width()), std::min(natural.height(), room.height()));
    }
};

// Builds a centred message page: equal stretches above and below hold the content in the middle.
// An empty subtitle adds no line, and extra may be null. When given, extra becomes a child of the
// block, because adding it to the layout reparents it.
QWidget *emptyBlock(AppIcon icon, const QString &title, const QString &subtitle, QWidget *extra,
                    QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setSpacing(qRound(px(10)));
    column->addStretch(1);
    column->addWidget(new IconTile(icon, px(72), block), 0, Qt::AlignHCenter);
    auto *heading = new ThemedLabel(title, &AppSemanticColors::textPrimary, block);
    heading->setTextStyle(pt(18), 700);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto *line = new ThemedLabel(subtitle, &AppSemanticColors::textSecondary, block);
        line->setTextStyle(pt(13.5), 400);
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
    }
    if (extra) {
        column->addSpacing(qRound(px(6)));
        column->addWidget(extra, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return block;
}

} // namespace

// A screen looks at the action while its top bar is built, so register it before creating the
// screen whose button should be enabled.
void ProductListScreen::setImportAction(ImportAction action)
{
    importAction() = std::move(action);
}

// The order matters: the widgets are built first, then the signals connected, then load() called.
// The first load() emits changed(), and rebuild() uses the search boxes, the rail and the main
// stack, so they have to exist by then. m_state is a child of the screen and is deleted with it.
ProductListScreen::ProductListScreen(int refreshNumber, QWidget *parent)
    : QWidget(parent), m_products(CatalogueUiDependencies::get().productService()),
      m_state(new ProductListScreenState(m_products, this)), m_refreshNumber(refreshNumber)
{
    setObjectName(u"productListScreen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTopBar(column);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail());
    row->addWidget(buildMain(), 1);
    column->addLayout(row, 1);

    m_notice = new QLabel(this);
    m_notice->setObjectName(u"noticeBar"_s);
    // Notices can carry the text of an exception; plain text shows any markup in it literally.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setMinimumHeight(qRound(px(44)));
    m_notice->setContentsMargins(qRound(px(18)), 0, qRound(px(18)), 0);
    // A hidden widget takes no room in the layout, so the views above use the full height until a
    // notice is shown.
    m_notice->hide();
    column->addWidget(m_notice);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(4000);
    connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);

    connect(m_state, &ProductListScreenState::changed, this, &ProductListScreen::rebuild);
    connect(&m_products, &ProductService::menuVersionChanged, this,
            &ProductListScreen::scheduleReload);
    m_state->load();
}

ProductListScreen::~ProductListScreen() = default;

void ProductListScreen::buildTopBar(QVBoxLayout *column)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"itemsTopBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(qRound(px(18)), qRound(px(12)), qRound(px(18)), qRound(px(12)));
    row->setSpacing(qRound(px(10)));
    row->addWidget(new AccentBar(bar));
    auto *title = new ThemedLabel(u"ITEMS"_s, &AppSemanticColors::textPrimary, bar);
    title->setTextStyle(pt(20), 800, 1.2);
    row->addWidget(title);
    row->addSpacing(qRound(px(16)));
    m_search = new SearchBox(u"Search by name or code..."_s, u"Clear search"_s, px(42), bar);
    m_search->setObjectName(u"productSearch"_s);
    m_search->setMaximumWidth(qRound(px(520)));
    connect(m_search, &SearchBox::textChanged, m_state, &ProductListScreenState::onSearchChanged);
    row->addWidget(m_search, 1);
    row->addStretch(0);

    m_add = new FlatDialogButton(u"Add Item"_s, FlatDialogButton::Secondary, bar);
    m_add->setObjectName(u"addItem"_s);
    m_add->setIcon(CatalogueIcons::add);
    m_add->setOnTap([this] { addProduct(); });
    m_import = new FlatDialogButton(u"Import Items"_s, FlatDialogButton::Secondary, bar);
    m_import->setObjectName(u"importItems"_s);
    m_import->setIcon(CatalogueIcons::upload);
    m_import->setOnTap([this] { showImportInfo(); });
    // Stays disabled until the import dialogs register their action.
    m_import->setInteractive(bool(importAction()));
    if (!importAction())
        m_import->setToolTip(u"Import is not available yet"_s);
    m_deleteAll = new FlatDialogButton(u"Delete All"_s, FlatDialogButton::Primary, bar);
    m_deleteAll->setObjectName(u"deleteAll"_s);
    DestructiveAction::mark(m_deleteAll);
    m_deleteAll->setIcon(CatalogueIcons::sweepDelete);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object. The trial button relies on the same.
    m_deleteAll->setOnTap([this] { confirmDeleteAll(); });
    for (FlatDialogButton *button : {m_add, m_import, m_deleteAll})
        row->addWidget(button);
    column->addWidget(bar);
}

QWidget *ProductListScreen::buildRail()
{
    auto *rail = new QWidget(this);
    rail->setObjectName(u"categoryRail"_s);
    rail->setFixedWidth(qRound(px(230)));
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(qRound(px(12)), qRound(px(4)), qRound(px(8)), 0);
    column->setSpacing(qRound(px(8)));
    auto *heading = new QHBoxLayout;
    heading->setSpacing(qRound(px(6)));
    // The icon is a single character of the icon font. QChar holds one UTF-16 unit, so the
    // codepoint has to fit in 16 bits.
    auto *icon = new ThemedLabel(QString(QChar(CatalogueIcons::category.codepoint)),
                                 &AppSemanticColors::accent, rail);
    icon->setFont(AppIcons::font(CatalogueIcons::category, px(18)));
    heading->addWidget(icon);
    auto *label = new ThemedLabel(u"Categories"_s, &AppSemanticColors::textPrimary, rail);
    label->setTextStyle(pt(15), 700);
    heading->addWidget(label, 1);
    column->addLayout(heading);
    m_categorySearch = new SearchBox(u"Search categories..."_s, u"Clear search"_s, px(38), rail);
    m_categorySearch->setObjectName(u"categorySearch"_s);
    connect(m_categorySearch, &SearchBox::textChanged, m_state,
            &ProductListScreenState::onCategorySearchChanged);
    column->addWidget(m_categorySearch);
    auto *divider = new QFrame(rail);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: %1;"_s.arg(AppThemeContext::semanticColors().border.name()));
    column->addWidget(divider);

    auto *scroll = new QScrollArea(rail);
    scroll->setObjectName(u"categoryList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the backgrounds of the viewport and the list inside it, so the colour filled in
    // paintEvent() shows through.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_railList = new QWidget(scroll);
    m_railColumn = new QVBoxLayout(m_railList);
    m_railColumn->setContentsMargins(0, 0, 0, qRound(px(8)));
    m_railColumn->setSpacing(qRound(px(4)));
    // This stretch stays last and pushes the tiles to the top. rebuildRail() inserts new tiles in
    // front of it.
    m_railColumn->addStretch(1);
    scroll->setWidget(m_railList);
    column->addWidget(scroll, 1);
    return rail;
}

QWidget *ProductListScreen::buildMain()
{
    m_main = new QStackedWidget(this);
    m_main->setObjectName(u"productMain"_s);
    // Created under m_main only for the moment; emptyBlock() moves it into the empty page, so it
    // is seen only while that page shows.
    m_trial = new FlatDialogButton(u"Import Trial Products"_s, FlatDialogButton::Secondary, m_main);
    m_trial->setObjectName(u"importTrial"_s);
    m_trial->setIcon(CatalogueIcons::sparkle);
    m_trial->setOnTap([this] { importTrialProducts(); });
    QWidget *empty = emptyBlock(CatalogueIcons::inventory, u"No items yet"_s,
                                u"Click + to add your first item"_s, m_trial, m_main);
    empty->setObjectName(u"emptyCatalogue"_s);
    QWidget *noMatch =
        emptyBlock(CatalogueIcons::searchOff, u"No matching items"_s, QString(), nullptr, m_main);
    noMatch->setObjectName(u"noMatch"_s);
    auto *gridPage = new QWidget(m_main);
    auto *gridColumn = new QVBoxLayout(gridPage);
    gridColumn->setContentsMargins(qRound(px(12)), qRound(px(6)), qRound(px(6)), 0);
    m_grid = new ProductGridView(gridPage);
    connect(m_grid, &ProductGridView::productActivated, this, &ProductListScreen::editProduct);
    gridColumn->addWidget(m_grid);
    // The order of these three calls fixes the page numbers 0, 1 and 2 that rebuild() selects and
    // mainView() translates. Change them together.
    m_main->addWidget(empty);
    m_main->addWidget(noMatch);
    m_main->addWidget(gridPage);
    return m_main;
}

QString ProductListScreen::mainView() const
{
    switch (m_main->currentIndex()) {
    case 0:
        return u"empty"_s;
    case 1:
        return u"noMatch"_s;
    default:
        return u"grid"_s;
    }
}

// Tests isHidden() rather than isVisible(): a tile inside a screen that is not shown yet is not
// visible, but it still counts here unless rebuildRail() hid it.
QList<ScaledBillCategoryTile *> ProductListScreen::railTiles() const
{
    QList<ScaledBillCategoryTile *> shown;
    for (ScaledBillCategoryTile *tile : m_tiles) {
        if (!tile->isHidden())
            shown.append(tile);
    }
    return shown;
}

// Runs on each changed() of the state. A box is written only when its text differs from the
// state's; during normal typing they agree, so setText() does not throw the cursor to the end in
// the middle of a word.
void ProductListScreen::rebuild()
{
    // The boxes follow the state when it was reset from outside (a refresh of the tab).
    if (m_search->text() != m_state->searchText())
        m_search->field()->setText(m_state->searchText());
    if (m_categorySearch->text() != m_state->categorySearchText())
        m_categorySearch->field()->setText(m_state->categorySearchText());
    rebuildRail();
    // Nothing to delete on an empty menu: the button waits for the first item.
    const bool empty = m_state->allProducts().isEmpty();
    m_deleteAll->setInteractive(!empty);
    m_deleteAll->setToolTip(empty ? u"No items to delete"_s : QString());
    // The full list is tested before the filtered one, since both are empty on an empty menu. With
    // no products page 0 shows whatever the search says; with 40 products and a search that fits
    // none, page 1 shows.
    if (empty) {
        m_main->setCurrentIndex(0);
    } else if (m_state->filteredProducts().isEmpty()) {
        m_main->setCurrentIndex(1);
    } else {
        m_main->setCurrentIndex(2);
        // A reload keeps the place in the grid.
        const int scrolled = m_grid->verticalScrollBar()->value();
        m_grid->setProducts(m_state->filteredProducts());
        // The offset was read before the products were replaced. The scroll bar clamps it to its
        // range, so an old 900 against a maximum of 400 at this moment becomes 400.
        m_grid->verticalScrollBar()->setValue(scrolled);
    }
}

// Matches the tiles to the state's rail entries by position. m_tiles only grows; surplus tiles are
// hidden and used again when the list gets longer.
void ProductListScreen::rebuildRail()
{
    const QStringList names = m_state->railEntries();
    // Tiles are kept and handed new names, so a reload creates nothing new.
    while (m_tiles.size() < names.size()) {
        auto *tile = new ScaledBillCategoryTile(QString(), false, m_railList);
        // The name is read from the tile at the tap, not captured here, because the same tile is
        // given other names later.
        connect(tile, &KitButton::tapped, this, [this, tile] {
            m_state->onCategorySelected(tile->name());
        });
        // The number of tiles so far is also the index of the closing stretch: with 3 tiles at 0
        // to 2 the stretch sits at 3, and the new tile takes its place and moves it to 4.
        m_railColumn->insertWidget(int(m_tiles.size()), tile);
        m_tiles.append(tile);
    }
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        ScaledBillCategoryTile *tile = m_tiles.at(i);
        // If a search cuts 6 entries to 2, the first two tiles take the names left and the other
        // four are hidden.
        if (i < names.size()) {
            tile->set(names.at(i), names.at(i) == m_state->selectedCategory());
            tile->show();
        } else {
            tile->hide();
        }
    }
}

void ProductListScreen::scheduleReload()
{
    // A burst of raises (a sample menu, an import, a sync) reloads once.
    if (m_reloadPending)
        return;
    // Of 12 raises in one pass of the event loop, the first sets the flag and starts the timer,
    // and the other 11 return above.
    m_reloadPending = true;
    // A zero timer fires when control is back in the event loop. With this as its context, the
    // call is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before load(), so a raise that arrives during the load schedules another one and
        // is not lost.
        m_reloadPending = false;
        m_state->load();
    });
}

// Compares for difference only, so a lower number resets the filters too, and repeating the
// current one does nothing. resetFilters() also loads the products again, and the boxes are
// emptied by the rebuild() that follows.
void ProductListScreen::setRefreshNumber(int number)
{
    if (number == m_refreshNumber)
        return;
    m_refreshNumber = number;
    m_state->resetFilters();
}

void ProductListScreen::addProduct()
{
    openEditor(std::nullopt);
}

void ProductListScreen::editProduct(const Product &product)
{
    openEditor(product);
}

// Shared by adding, which passes no product, and editing. The list is loaded again only if the
// editor closes with changed set; leaving it without a change costs no read.
void ProductListScreen::openEditor(const std::optional<Product> &product)
{
    AddEditProductScreen *editor = AddEditProductScreen::push(this, product);
    QPointer self(this);
    connect(editor, &AddEditProductScreen::closed, this, [self](bool changed) {
        if (self && changed)
            self->m_state->load();
    });
}

QCoro::Task<> ProductListScreen::confirmDeleteAll()
{
    // The button is disabled on an empty menu, but this method can also be called directly, so it
    // checks for itself.
    if (m_state->allProducts().isEmpty()) {
        showNotice(u"No items to delete"_s);
        co_return;
    }
    QPointer self(this);
    auto *dialog = new DeleteAllDialog(window());
    const std::optional<QVariant> answer = co_await dialog->showModal(this);
    // Stops if the screen went away during the question, if the dialog closed without an answer,
    // or if the answer was false. The pointer has to be tested before deleteAllProducts() uses any
    // member.
    if (!self || !answer || !answer->toBool())
        co_return;
    deleteAllProducts();
}

// Deletes without asking; the question belongs to confirmDeleteAll(). On a std::exception the
// message goes to the notice bar and the method returns before the reload and the success text.
void ProductListScreen::deleteAllProducts()
{
    try {
        m_products.deleteAll();
    } catch (const std::exception &error) {
        showNotice(QString::fromUtf8(error.what()));
        return;
    }
    // Loads directly instead of waiting for the scheduled reload, so the view is already up to
    // date when the notice appears.
    m_state->load();
    showNotice(u"All items deleted"_s);
}

QCoro::Task<> ProductListScreen::importTrialProducts()
{
    QPointer self(this);
    const bool yes = co_await showConfirmDialog(
        this, u"Import Trial Products?"_s,
        u"This adds a small sample menu (starters, mains, breads, and a beverage) so you can try "
        "billing and orders right away."_s,
        u"Import"_s);
    // Both conditions guard what follows: without a yes nothing is added, and without the screen
    // m_products cannot be reached.
    if (!yes || !self)
        co_return;
    // Items may have arrived while the question was open (a sync, another screen): the sample
    // menu is only for an empty catalogue.
    if (!m_products.getAll().isEmpty()) {
        // Brings the items that arrived meanwhile into view, so the toast matches what the user
        // sees.
        m_state->load();
        ScaledAppToast::show(this, u"The menu already has items; no sample items were added"_s,
                             ToastType::info);
        co_return;
    }
    try {
        m_products.seedTrialProducts();
    } catch (const std::exception &error) {
        ScaledAppToast::show(this, QString::fromUtf8(error.what()), ToastType::error);
        co_return;
    }
    // No load() is called on this path: the grid relies on menuVersionChanged and scheduleReload()
    // to show the sample items.
    if (self)
        ScaledAppToast::show(this, u"Trial products added"_s, ToastType::info);
}

void ProductListScreen::showImportInfo()
{
    // Calling an empty std::function throws std::bad_function_call, so a call with no action
    // registered does nothing instead.
    if (importAction())
        importAction()(*this);
}

void ProductListScreen::showNotice(const QString &text)
{
    const AppColorScheme &scheme = AppThemeContext::colorScheme();
    // The style is set anew for each notice, so it takes the colours of the theme in force now.
    m_notice->setStyleSheet(u"QLabel { background: %1; color: %2; font-size: 14px; }"_s.arg(
        scheme.inverseSurface.name(), scheme.onInverseSurface.name()));
    m_notice->setText(text);
    m_notice->show();
    // Starting a running timer restarts it: a second notice 3 seconds after the first stays its
    // full 4 seconds, until second 7.
    m_noticeTimer->start();
}

QString ProductListScreen::noticeText() const
{
    // The label keeps its old text after the timer hides it, so a hidden bar has to be reported as
    // empty.
    return m_notice->isHidden() ? QString() : m_notice->text();
}

void ProductListScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole screen first; children that paint no background of their own show this
    // colour.
    painter.fillRect(rect(), AppThemeContext::semanticColors().appBackground);
}
