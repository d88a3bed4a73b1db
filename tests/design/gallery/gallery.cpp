// Renders the design kit (title bar, window border, buttons in their states, message boxes,
// dialog shell, toasts, marks, palette) and the checkout dialogs (payment, discount, split bill)
// in the light and the dark theme and writes PNG screenshots to the folder given as the first
// argument.
#include "app/custom_title_bar.h"
#include "app/neon_window_border.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/action_button.h"
#include "design/buttons/action_icon_button.h"
#include "design/buttons/edit_icon_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/buttons/flat_loader_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/forms/dining_takeaway_customer_form.h"
#include "design/forms/scaled_customer_details_dialog.h"
#include "design/marks/kavrel_mark.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "design/theme/theme_role.h"
#include "design/typography/desktop_type.h"
#include "design/widgets/themed_label.h"
#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"
#include "features/checkout/ui/discount_dialog.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/checkout/ui/scaled_split_bill_dialog.h"
#include "features/rooms/ui/add_room_dialog.h"
#include "features/rooms/ui/room_actions_panel.h"
#include "features/rooms/ui/room_booking_dialog.h"
#include "features/rooms/ui/room_checkout_dialog.h"
#include "features/rooms/ui/room_form_fields.h"
#include "features/rooms/ui/room_dashboard_controls.h"
#include "features/rooms/ui/room_date_range_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Puts a widget into its hover look by sending it an enter event directly, so the picture does not
// depend on where the real mouse pointer is. No leave event follows, so a caller that needs the
// normal look again has to send one.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
}

// The colour is passed as a pointer to a member of AppSemanticColors, which names a role instead
// of fixing one colour value.
ThemedLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::textSecondary, parent);
    label->setTextStyle(11, 600, 0.6);
    return label;
}

// A swatch row of a few semantic roles.
class Swatches final : public QWidget
{
public:
    // The swatches end at about y = 37 and their captions fill y = 40 to 60, so 64 keeps the
    // captions from being cut off.
    explicit Swatches(QWidget *parent) : QWidget(parent) { setMinimumHeight(64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read on each paint, so a repaint after a theme change uses the colours current at that
        // moment.
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        const std::pair<const char *, QColor> roles[] = {
            {"success", c.success},
            {"warning", c.warning},
            {"error", c.error},
            {"info", c.info},
            {"link", c.link},
            {"accent", c.accent},
            {"paperPanel", c.paperPanel},
            {"ink", c.ink},
            {"roomVacant", c.roomVacant},
            {"roomOccupied", c.roomOccupied},
            {"roomReserved", c.roomReserved},
            {"roomDirty", c.roomDirty},
        };
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        int x = 0;
        painter.setFont(designFont(FontFamilies::robotoMono, 9.5, 500));
        for (const auto &[name, color] : roles) {
            painter.setPen(QPen(c.border, 1));
            painter.setBrush(color);
            // The half-pixel offset centres the 1-pixel outline on whole pixels, which keeps the
            // straight edges sharp under antialiasing.
            painter.drawRoundedRect(QRectF(x + 0.5, 0.5, 78, 36), 4, 4);
            painter.setPen(c.textSecondary);
            painter.drawText(QRectF(x, 40, 80, 20), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromLatin1(name));
            // 78 pixels of swatch and a gap of 10. Twelve roles take 12 × 88 = 1056 pixels, which
            // is within the 1280-pixel window; more roles need that sum checked again.
            x += 88;
        }
    }
};

// Builds the page row by row, each row holding one family of controls in its different states.
// Widgets meant to look hovered are ordinary ones here; the timer at the end sends them their
// enter events. The page belongs to the given parent.
QWidget *buildContent(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto *grid = new QVBoxLayout(page);
    grid->setContentsMargins(28, 20, 28, 20);
    grid->setSpacing(10);

    auto *brand = new QHBoxLayout;
    brand->addWidget(new KavrelMark(50.4, page));
    brand->addSpacing(24);
    brand->addWidget(new GoogleLogo(28, page), 0, Qt::AlignVCenter);
    brand->addSpacing(24);
    auto *body = new ThemedLabel(u"Outfit body 12.6 — ₹1,234.50 · Butter Chicken × 2"_s,
                                 &AppSemanticColors::textPrimary, page);
    // Only the font of the desktop style is used. The black passed to body() has no effect on the
    // label, whose colour comes from the textPrimary role.
    body->setFont(DesktopType::body(Qt::black).font());
    brand->addWidget(body, 0, Qt::AlignVCenter);
    brand->addStretch(1);
    grid->addLayout(brand);

    grid->addWidget(heading(u"FLAT DIALOG BUTTON"_s, page));
    auto *dialogRow = new QHBoxLayout;
    dialogRow->setSpacing(10);
    auto *primary = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, page);
    auto *primaryHover = new FlatDialogButton(u"Save (hover)"_s, FlatDialogButton::Primary, page);
    auto *highlight = new FlatDialogButton(u"Settle bill"_s, FlatDialogButton::Primary, page);
    highlight->setHighlight(true);
    highlight->setIcon(AppIcons::payments);
    auto *secondary = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, page);
    auto *secondaryHover =
        new FlatDialogButton(u"Cancel (hover)"_s, FlatDialogButton::Secondary, page);
    auto *outlined = new FlatDialogButton(u"Print KOT"_s, FlatDialogButton::Outlined, page);
    outlined->setIcon(AppIcons::print);
    auto *outlinedHover =
        new FlatDialogButton(u"Outlined (hover)"_s, FlatDialogButton::Outlined, page);
    auto *disabled = new FlatDialogButton(u"Disabled"_s, FlatDialogButton::Primary, page);
    disabled->setIcon(AppIcons::save);
    disabled->setInteractive(false);
    // The order of this list is the order on screen, from left to right; the trailing stretch
    // keeps the buttons at their own width.
    for (auto *b : {primary, primaryHover, highlight, secondary, secondaryHover, outlined,
                    outlinedHover, disabled})
        dialogRow->addWidget(b);
    dialogRow->addStretch(1);
    grid->addLayout(dialogRow);

    grid->addWidget(heading(u"FLAT LOADER BUTTON"_s, page));
    auto *loaderRow = new QHBoxLayout;
    loaderRow->setSpacing(10);
    auto *loaderPrimary = new FlatLoaderButton(u"Sync now"_s, FlatLoaderButton::Primary, page);
    loaderPrimary->setIcon(AppIcons::sync);
    auto *loaderSecondary = new FlatLoaderButton(u"Back up"_s, FlatLoaderButton::Secondary, page);
    loaderSecondary->setIcon(AppIcons::backup);
    auto *loaderPlain = new FlatLoaderButton(u"Sign out"_s, FlatLoaderButton::Plain, page);
    loaderPlain->setIcon(AppIcons::logout);
    auto *loaderBusy = new FlatLoaderButton(u"Saving"_s, FlatLoaderButton::Primary, page);
    loaderBusy->setLoading(true);
    auto *loaderBusyPlain = new FlatLoaderButton(u"Loading"_s, FlatLoaderButton::Plain, page);
    loaderBusyPlain->setLoading(true);
    for (auto *b : {loaderPrimary, loaderSecondary, loaderPlain, loaderBusy, loaderBusyPlain})
        loaderRow->addWidget(b);
    loaderRow->addStretch(1);
    grid->addLayout(loaderRow);

    grid->addWidget(heading(u"ACTION BUTTON"_s, page));
    auto *actionRow = new QHBoxLayout;
    actionRow->setSpacing(12);
    // The accents below are read while the page is built, so the theme mode has to be set before
    // this function runs. main does that and builds a new window for each theme.
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *printTile =
        new ActionButton(AppIcons::print, u"Print bill"_s, u"Customer copy"_s, c.info, page);
    auto *hoverTile =
        new ActionButton(AppIcons::receipt, u"Reprint"_s, u"Hovered"_s, c.success, page);
    auto *busyTile =
        new ActionButton(AppIcons::backup, u"Backup"_s, u"Uploading…"_s, c.warning, page);
    busyTile->setLoading(true);
    auto *offTile = new ActionButton(AppIcons::tableRestaurant, u"Move table"_s,
                                     u"No table selected"_s, c.error, page);
    offTile->setActionable(false);
    for (auto *b : {printTile, hoverTile, busyTile, offTile})
        actionRow->addWidget(b);
    actionRow->addStretch(1);
    grid->addLayout(actionRow);

    grid->addWidget(heading(u"ICON BUTTONS"_s, page));
    auto *iconRow = new QHBoxLayout;
    iconRow->setSpacing(12);
    auto *rename = new ActionIconButton(AppIcons::edit, u"Rename"_s, page);
    auto *renameHover = new ActionIconButton(AppIcons::edit, u"Rename"_s, page);
    auto *flat = new FlatIconButton(AppIcons::settings, c.textPrimary, page);
    flat->setAccessibleName(u"Settings"_s);
    auto *flatHover = new FlatIconButton(AppIcons::close, c.error, page);
    flatHover->setAccessibleName(u"Remove"_s);
    auto *edit = new EditIconButton(page);
    auto *editHover = new EditIconButton(page);
    // The element type is spelled out because the buttons are of different classes, and a braced
    // list of mixed pointer types cannot be deduced.
    for (auto *b :
         std::initializer_list<QWidget *>{rename, renameHover, flat, flatHover, edit, editHover})
        iconRow->addWidget(b);
    auto *input = new QLineEdit(page);
    input->setPlaceholderText(u"Customer phone"_s);
    input->setFixedWidth(240);
    iconRow->addSpacing(20);
    iconRow->addWidget(input);
    iconRow->addStretch(1);
    grid->addLayout(iconRow);

    grid->addWidget(heading(u"THEME COMPONENTS"_s, page));
    auto *componentRow = new QHBoxLayout;
    componentRow->setSpacing(12);
    for (const auto &[text, role] : {std::pair{u"Elevated"_s, ThemeRole::elevatedButton},
                                     std::pair{u"Outlined"_s, ThemeRole::outlinedButton},
                                     std::pair{u"Text"_s, ThemeRole::textButton}}) {
        auto *button = new QPushButton(text, page);
        ThemeRole::set(button, role);
        componentRow->addWidget(button);
    }
    // One chip is checked and two are not, so both looks are in the picture. The chips are not in
    // a button group, so checking one would not uncheck another.
    for (const auto &[text, checked] :
         {std::pair{u"All"_s, true}, std::pair{u"Veg"_s, false}, std::pair{u"Non-veg"_s, false}}) {
        auto *chip = new QPushButton(text, page);
        chip->setCheckable(true);
        chip->setChecked(checked);
        ThemeRole::set(chip, ThemeRole::chip);
        componentRow->addWidget(chip);
    }
    auto *tabs = new QTabBar(page);
    tabs->addTab(u"Dine-in"_s);
    tabs->addTab(u"Quick bill"_s);
    tabs->addTab(u"Delivery"_s);
    // Leaves out the base line that QTabBar otherwise draws to join the tabs to a page below;
    // there is no such page here.
    tabs->setDrawBase(false);
    componentRow->addWidget(tabs);
    auto *card = new QFrame(page);
    ThemeRole::set(card, ThemeRole::card);
    card->setFixedSize(180, 56);
    auto *cardText =
        new ThemedLabel(u"Card · Table 7 · ₹840.00"_s, &AppSemanticColors::textPrimary, card);
    // The card has no layout, so the label is placed by hand: it starts 14 pixels in and ends at
    // 174 of the card's 180, over the full height of 56.
    cardText->setGeometry(14, 0, 160, 56);
    componentRow->addWidget(card);
    componentRow->addStretch(1);
    grid->addLayout(componentRow);

    grid->addWidget(heading(u"SEMANTIC COLOURS"_s, page));
    grid->addWidget(new Swatches(page));
    // Takes up the spare height, so the rows stay together at the top instead of spreading over
    // the page.
    grid->addStretch(1);

    // Hover looks, after the widgets exist.
    QTimer::singleShot(0, page, [=] {
        // Runs on the first pass of the event loop, which is the settle() that main calls after
        // showing the window and before grabbing it. Because the page is the timer's context
        // object, the call is dropped if the page is deleted first, and the copied pointers are
        // not used after that.
        for (QWidget *w :
             std::initializer_list<QWidget *>{primaryHover, secondaryHover, outlinedHover,
                                              hoverTile, renameHover, flatHover, editHover})
            hover(w);
    });
    return page;
}

// Assembles the window from the outside in: the border fills the window and wraps a frame, which
// stacks the title bar over the page. The window has no parent, so the caller owns it and has to
// delete it.
QWidget *buildWindow()
{
    auto *window = new QWidget;
    // Removes the native frame, so CustomTitleBar is the only title bar.
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->resize(1280, 800);
    auto *frame = new QWidget;
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new CustomTitleBar(frame);
    column->addWidget(bar);
    // The stretch of 1 gives the page the height that the title bar leaves over.
    column->addWidget(buildContent(frame), 1);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeonWindowBorder(frame, window));
    bar->setBusinessDetails(u"Spice Route Kitchen"_s, u"KVR-2291"_s);
    // Done before main shows its first toast on this window.
    ScaledAppToast::markAsHost(window);
    return window;
}

// Lets pending layout, paint and zero-timer work finish before a grab. Handling one event can post
// others, hence several passes. It does not wait for time to pass, so it cannot bring a timed
// animation to its end; main switches animations off for that reason.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Writes one picture as name.png, prints the outcome and returns it. Callers collect the result
// and go on, so one failed file does not stop the others.
bool save(const QPixmap &pixmap, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name + u".png"_s);
    const bool ok = pixmap.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qUtf8Printable(path));
    return ok;
}

// The checkout dialogs: payment (cash with change, split with a UPI QR), discount (a capped
// fixed amount that needs the manager PIN) and split bill (by item).
bool saveCheckoutDialogs(QWidget *window, const QDir &out, const QString &name)
{
    // Results are joined with &=, which evaluates its right side even when ok is already false.
    // Writing ok = ok && save(...) would skip the remaining pictures after the first failure.
    bool ok = true;
    PaymentDialogInputs bill;
    // The figures fit together: 900 less 10 % is 810, a service charge of 5 % adds 40.50 to make
    // 850.50, and GST of 5 % on that is 42.525, rounded to 42.53. The sum is 893.03, so a
    // round-off of -0.03 gives 893. Changing one of them means working out the rest again.
    bill.subtotal = 900;
    bill.discountPercent = 10;
    bill.discountAmount = 90;
    bill.serviceChargePercent = 5;
    bill.serviceChargeAmount = 40.5;
    bill.tax = 42.53;
    bill.gstRate = 5;
    bill.roundOff = -0.03;
    bill.grandTotal = 893;
    bill.title = u"Table 7 — Payment"_s;
    bill.subtitle = u"Check 1 of 2"_s;

    auto *cash = new PaymentConfirmationDialog(bill, window);
    // Each dialog follows the same steps: open, settle, fill in, settle, grab, close, settle. The
    // last settle lets the closing finish before the next dialog opens over the same window.
    cash->openOver(window);
    settle();
    // 1000 tendered against a total of 893 leaves 107 in change.
    cash->findChild<CheckoutTextField *>(u"tenderedField"_s)->setText(u"1000"_s);
    cash->addToTendered(0); // repaint the change as typing would
    settle();
    ok &= save(cash->grab(), out, u"payment_cash_"_s + name);
    cash->closeWithoutValue();
    settle();

    // The amounts are used again for the split payment; only the two headings differ.
    bill.title = u"Confirm Payment"_s;
    bill.subtitle = QString::fromLatin1(PaymentConfirmationDialog::PlainSubtitle);
    auto *split = new PaymentConfirmationDialog(bill, window);
    split->openOver(window);
    // Split mode and the added row have to come before the lookups below, because findChild
    // returns null for a row that does not exist yet and the result is used at once.
    split->setSplitMode(true);
    split->addRow();
    settle();
    split->findChild<CheckoutTextField *>(u"splitRowAmount_0"_s)->edit()->setText(u"500"_s);
    auto *second = split->findChild<CheckoutTextField *>(u"splitRowAmount_1"_s);
    // With 500 in the first row this makes 800, so 93 of the 893 is still uncovered in the
    // picture.
    second->edit()->setText(u"300"_s);
    split->findChild<QComboBox *>(u"splitRowMethod_1"_s)->setCurrentIndex(1);
    settle();
    ok &= save(split->grab(), out, u"payment_split_upi_"_s + name);
    split->closeWithoutValue();
    settle();

    auto *discount = new DiscountDialog({}, {}, 450, u"ORD-7"_s, window);
    discount->openOver(window);
    // The type is chosen and settled before the amount field is looked up, so the text goes into
    // the form for a fixed amount.
    discount->selectType(DiscountType::fixed);
    settle();
    // 600 is more than the 450 given to the constructor, which brings out the cap.
    discount->findChild<CheckoutTextField *>(u"customAmount"_s)->edit()->setText(u"600"_s);
    settle();
    ok &= save(discount->grab(), out, u"discount_fixed_"_s + name);
    discount->closeWithoutValue();
    settle();

    // Opens with a discount already given. Its 12.5 % lies under the PIN threshold of 20 % that
    // main puts into the settings, unlike the fixed amount above.
    auto *percent = new DiscountDialog({12.5, DiscountType::percentage}, {}, 1000, u"ORD-7"_s,
                                       window);
    percent->openOver(window);
    settle();
    ok &= save(percent->grab(), out, u"discount_percent_"_s + name);
    percent->closeWithoutValue();
    settle();

    // Fills in just the name, price and quantity; the other fields of the cart line keep their
    // defaults.
    auto item = [](const QString &n, double price, int qty) {
        CartItem line;
        line.product.name = n;
        line.product.price = price;
        line.qty = qty;
        return line;
    };
    // The lines add up to 600 + 200 + 200 = 1000, while the total passed in is 992, so the dialog
    // is shown with a total that is 8 below the sum of its lines.
    auto *splitBill = new ScaledSplitBillDialog(
        992,
        {item(u"Paneer Butter Masala"_s, 300, 2), item(u"Butter Naan"_s, 50, 4),
         item(u"Sweet Lassi"_s, 100, 2)},
        window);
    splitBill->openOver(window);
    // Mode and guest count are set first, so the assignment is made in a split by item that
    // already has three guests.
    splitBill->setMode(SplitMode::byItem);
    splitBill->setGuestCount(3);
    splitBill->assignLine(1, 1);
    settle();
    ok &= save(splitBill->grab(), out, u"split_bill_"_s + name);
    splitBill->closeWithoutValue();
    settle();
    return ok;
}

// The room dashboard's controls in their states, and the check-out dialog of an early leaver
// with orders due.
bool saveRoomControls(QWidget *window, const QDir &out, const QString &name)
{
    bool ok = true;
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The strip lies over the page as a child outside any layout. It therefore needs its own size,
    // and because the window is already visible it stays hidden until show() is called.
    auto *strip = new QWidget(window);
    strip->setObjectName(u"roomControls"_s);
    strip->setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name, so the background applies to the strip alone. A bare
    // background rule would be passed down to the chips and buttons as well.
    strip->setStyleSheet(u"QWidget#roomControls { background: %1; }"_s.arg(c.surface.name()));
    auto *rows = new QVBoxLayout(strip);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new FlatBarButton(AppIcon{0xe5d5}, u"Refresh"_s, false, strip));
    auto *history = new FlatBarButton(AppIcon{0xe889}, u"History"_s, false, strip);
    bar->addWidget(history);
    bar->addWidget(new FlatBarButton(AppIcon{0xe145}, u"Add Room"_s, true, strip));
    bar->addStretch(1);
    rows->addLayout(bar);
    auto *chips = new QHBoxLayout;
    chips->addWidget(new StatFilterChip(u"VACANT"_s, 12, c.roomVacant, c.roomVacantTint,
                                        c.textSecondary, false, strip));
    chips->addWidget(new StatFilterChip(u"OCCUPIED"_s, 2, c.roomOccupied, c.roomOccupiedTint,
                                        c.textSecondary, true, strip));
    // Kept in a variable because it is hovered below; it also shows a chip whose count is zero.
    auto *dirty = new StatFilterChip(u"DIRTY"_s, 0, c.roomDirty, c.roomDirtyTint, c.textSecondary,
                                     false, strip);
    chips->addWidget(dirty);
    chips->addStretch(1);
    rows->addLayout(chips);
    auto *filters = new QHBoxLayout;
    filters->addWidget(new ToggleChip(u"Arriving Today"_s, true, strip));
    filters->addWidget(new ToggleChip(u"Departing Today"_s, false, strip));
    // The callback is empty because nothing in the strip is clicked.
    filters->addWidget(new FilterIconButton(u"5 Mar – 7 Mar"_s, true, [] {}, strip));
    filters->addWidget(new ClearFiltersButton(strip));
    filters->addStretch(1);
    rows->addLayout(filters);
    auto *choices = new QHBoxLayout;
    choices->addWidget(new SelectableChip(u"Cash"_s, AppIcon{0xef63}, true, strip));
    choices->addWidget(new SelectableChip(u"UPI"_s, AppIcon{0xe00a}, false, strip));
    choices->addWidget(new SelectableOptionCard(u"Full stay"_s, u"2 nights as booked"_s, 3000,
                                                AppIcon{0xe53a}, true, strip));
    rows->addLayout(choices);
    strip->resize(900, 260);
    strip->show();
    // The two hovered controls get their events after show() and before the grab, and the settle
    // in between lets them repaint.
    hover(history);
    hover(dirty);
    settle();
    ok &= save(strip->grab(), out, u"room_controls_"_s + name);
    // Deleted at once, so it no longer covers the window when the next dialogs open.
    delete strip;

    RoomBookingModel stay;
    stay.roomNumber = u"204"_s;
    CheckoutFigures figures;
    // The guest booked two nights for 3000 and leaves after one, so the actual stay costs 1500.
    // The 450.50 of unpaid orders comes on top of either charge: 3450.50 for the full stay or
    // 1950.50 for the actual one.
    figures.early = true;
    figures.fullStayNights = 2;
    figures.actualNights = 1;
    figures.fullStayCharge = 3000;
    figures.actualStayCharge = 1500;
    figures.ordersDue = 450.5;
    // The two orders have no fields, so the dialog can learn little more from them than their
    // number.
    figures.openOrders = {QJsonObject{}, QJsonObject{}};
    auto *checkout = new RoomCheckoutDialog(stay, figures, window);
    checkout->openOver(window);
    settle();
    ok &= save(checkout->grab(), out, u"room_checkout_"_s + name);
    checkout->closeWithoutValue();
    settle();

    // The dates are fixed values, not read from the clock, so the calendar looks the same on
    // whatever day the gallery runs. The last one, 6 March, falls inside the chosen range of 5 to
    // 7 March.
    auto *range = new RoomDateRangeDialog(
        QDateTime(QDate(2025, 1, 1), QTime(0, 0)),
        RoomDateRange{QDate(2026, 3, 5), QDate(2026, 3, 7)},
        QDateTime(QDate(2027, 1, 1), QTime(0, 0)), window, QDate(2026, 3, 6));
    range->openOver(window);
    range->toChip()->click();
    settle();
    ok &= save(range->grab(), out, u"room_date_range_"_s + name);
    range->closeWithoutValue();
    settle();

    // The room form with the type drop-down open on "del".
    const auto stored = [] {
        // Returns a new list on each call. The add-room dialog receives the function itself, while
        // the overview panel further down calls it and changes its own copy.
        QList<RoomModel> rooms;
        // std::tuple turns the string literals into plain char pointers, so the three entries have
        // the same type despite their different lengths, as a braced list requires.
        for (const auto &[number, type, wing] :
             {std::tuple{"101", "Deluxe", "First Floor"}, std::tuple{"102", "Suite", "Annexe"},
              std::tuple{"103", "Deluxe Twin", "First Floor"}}) {
            RoomModel room;
            room.roomNumber = QString::fromLatin1(number);
            room.roomType = QString::fromLatin1(type);
            room.floorOrWing = QString::fromLatin1(wing);
            room.ratePerNight = 2400;
            rooms << room;
        }
        return rooms;
    };
    // Without a room to edit, the dialog opens as a form for a new one.
    auto *addRoom = new AddRoomDialog(std::nullopt, stored, window);
    addRoom->openOver(window);
    settle();
    addRoom->numberField()->setText(u"104"_s);
    addRoom->typeField()->edit()->setFocus();
    // Of the stored types, "del" begins both Deluxe and Deluxe Twin but not Suite, so the list has
    // more than one suggestion to show.
    addRoom->typeField()->edit()->setText(u"del"_s);
    // QLineEdit sends textEdited for typing by the user but not for setText, so the signal is
    // raised by hand to make the field react as it would to typing.
    emit addRoom->typeField()->edit()->textEdited(u"del"_s);
    for (int i = 0; i < 2; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // The key press goes directly to the editor, so moving through the suggestions does not
        // depend on the window being active on the desktop.
        QApplication::sendEvent(addRoom->typeField()->edit(), &down);
    }
    settle();
    ok &= save(addRoom->grab(), out, u"room_add_"_s + name);
    addRoom->closeWithoutValue();
    settle();

    // Editing a stay with two companions, after a refused save.
    RoomModel suite;
    // The room and the booking have to agree on the number 204 and on the rate of 3200.
    suite.roomNumber = u"204"_s;
    suite.ratePerNight = 3200;
    RoomBookingModel booked;
    booked.roomNumber = u"204"_s;
    booked.guestName = u"Asha Nair"_s;
    booked.guestPhone = u"9876543210"_s;
    // From 5 March 14:00 to 7 March 11:00 is two nights, which is 6400 at the booked rate.
    booked.checkIn = QDateTime(QDate(2026, 3, 5), QTime(14, 0));
    booked.checkOut = QDateTime(QDate(2026, 3, 7), QTime(11, 0));
    booked.ratePerNightSnapshot = 3200;
    booked.notes = u"Late arrival, needs an extra bed"_s;
    // The first companion has a ten-digit phone number. The second has five digits, which is what
    // the save below trips over.
    booked.additionalGuests = {{u"Ravi Nair"_s, u"9123456780"_s}, {u"Second guest"_s, u"12345"_s}};
    // The dialog gets its current time from this function. It is fixed at 09:00 on the day of
    // arrival, five hours before check-in, so the picture does not change with the real date.
    auto *booking = new RoomBookingDialog(suite, booked, window,
                                          [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 0)); });
    booking->openOver(window);
    settle();
    // Called directly, as a click on the save button would need more setup; the settle after it
    // lets the messages of the refused save appear before the grab.
    booking->save();
    settle();
    ok &= save(booking->grab(), out, u"room_booking_"_s + name);
    booking->closeWithoutValue();
    settle();

    // The actions panel of a vacant room, and its overview.
    auto *panels = new QWidget(window);
    auto *side = new QHBoxLayout(panels);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(24);
    auto *actions = new RoomActionsPanel(panels);
    // Plain strings between the actions are the section headings. Of the two flags that end each
    // action, the first is set only for deleting and the second only for booking.
    const QList<RoomActionItem> items = {
        RoomAction{u"Book Room"_s, AppIcon{0xe935}, [] {}, false, true}, u"ROOM"_s,
        RoomAction{u"Edit Room"_s, AppIcon{0xe429}, [] {}, false, false}, u"DANGER ZONE"_s,
        RoomAction{u"Delete Room"_s, AppIcon{0xe872}, [] {}, true, false}};
    RoomModel vacant;
    vacant.roomNumber = u"101"_s;
    actions->setContent(vacant, {}, items, [] {});
    auto *overview = new RoomActionsPanel(panels);
    QList<RoomModel> all = stored();
    // The first room keeps its default status, so with these two changes the overview has three
    // rooms in different states to count.
    all[1].status = RoomStatus::occupied;
    all[2].status = RoomStatus::dirty;
    // Without a selected room the panel shows the overview of the given rooms; the panel beside it
    // gets a room and no list.
    overview->setContent(std::nullopt, all, {});
    side->addWidget(actions);
    side->addWidget(overview);
    // Two panels side by side plus the spacing of 24 between them; the layout has no margins to
    // add.
    panels->resize(2 * actions->width() + 24, 560);
    panels->show();
    settle();
    // The rows exist once the content is set. The last one belongs to the last action in the list,
    // Delete Room.
    hover(actions->actionRows().last());
    settle();
    ok &= save(panels->grab(), out, u"room_panel_"_s + name);
    delete panels;
    return ok;
}

} // namespace

// Sets up a fixed environment once, then renders the whole series for each theme in a new window.
// Returns 0 when every picture was written, 1 when at least one failed and 2 when no output folder
// was given.
int main(int argc, char **argv)
{
    QTemporaryDir sandbox; // the theme preference file is written here, not in the user's data
    // Has to happen before anything looks up the user's data folder, hence ahead of QApplication.
    // The sandbox is declared before the application object, so it is removed after that object is
    // gone.
    qputenv("LOCALAPPDATA", sandbox.path().toUtf8());
    QApplication app(argc, argv);
    // Checked after QApplication is created, because its constructor takes the options it knows
    // out of argc and argv. With "-platform offscreen shots", argc is back to 2 here and argv[1]
    // is "shots".
    if (argc < 2) {
        std::fprintf(stderr, "usage: design_gallery <output folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too and accepts a folder that already exists. If it cannot be
    // created, the saves below report FAILED and the exit code is 1.
    out.mkpath(u"."_s);
    // Switched off before the first widget is built, so grabs catch the final look and not a frame
    // in the middle of a transition.
    Motion::setAnimationsEnabled(false);
    ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
    ThemeApplier::install();
    // Toasts stay until the screenshots are taken.
    ScaledAppToast::setScheduler(
        [](QObject *, std::chrono::milliseconds, std::function<void()>) {});

    // The checkout dialogs ask this function for their settings, so it has to be in place before
    // the first one opens. The UPI ID feeds the payment QR code and the 20 % threshold decides
    // when a discount needs the PIN.
    CheckoutUiDependencies::set({.settings = [] {
        AppSettings s;
        s.businessName = u"Spice Route Kitchen"_s;
        s.upiVpaId = u"spiceroute@okaxis"_s;
        s.discountPinThresholdPercent = 20;
        return s;
    }});

    bool ok = true;
    for (const auto &[mode, name] :
         {std::pair{AppThemeMode::light, u"light"_s}, std::pair{AppThemeMode::dark, u"dark"_s}}) {
        // The mode comes before buildWindow, since the page reads some colours while it is being
        // built.
        ThemeController::instance().setThemeMode(mode);
        QWidget *window = buildWindow();
        window->show();
        settle();
        ok &= save(window->grab(), out, u"gallery_"_s + name);

        // Two toasts in a row without removing the first, to show how they stack.
        ScaledAppToast::show(window, u"Order ORD-261214-A1B2C3-007 saved"_s, ToastType::info);
        ScaledAppToast::show(window, u"Payment of ₹1,250.00 received"_s, ToastType::success);
        settle();
        ok &= save(window->grab(), out, u"toast_stacked_"_s + name);
        for (auto type :
             {ToastType::info, ToastType::success, ToastType::warning, ToastType::error}) {
            // findChildren returns a separate list of pointers, so deleting the toasts during the
            // loop does not disturb it. They have to be removed by hand because the scheduler set
            // above never runs their timeouts.
            for (auto *t : window->findChildren<ScaledAppToast *>())
                delete t;
            const QString text =
                type == ToastType::warning ? u"Printer is offline — bill kept in queue"_s
                : type == ToastType::error
                    ? u"Could not reach the server. Check your internet connection and try again."_s
                : type == ToastType::success ? u"Table 12 settled"_s
                                             : u"Menu synced"_s;
            ScaledAppToast::show(window, text, type);
            settle();
            // Only the bottom 90 pixels are saved: in a window 800 high that is the strip from y =
            // 710 down, across the full width.
            const QRect area(0, window->height() - 90, window->width(), 90);
            // The file name contains the numeric value of the toast type, so reordering the
            // enumerators would rename the pictures.
            ok &= save(window->grab(area), out,
                       u"toast_"_s + QString::number(int(type)) + u"_"_s + name);
        }
        for (auto *t : window->findChildren<ScaledAppToast *>())
            delete t;

        // open() returns the box without waiting for an answer, which lets the code go on to grab
        // it and then close it.
        auto *box = KavrelMessageBox::open(
            window, u"Are you sure you want to exit?"_s, u"Exit"_s, MessageBoxButtons::okCancel,
            u"Kavrel will close and you can reopen it whenever you need."_s, u"Exit"_s);
        settle();
        ok &= save(box->grab(), out, u"message_box_exit_"_s + name);
        box->closeWithoutValue();
        settle();

        auto *yesNo = KavrelMessageBox::open(window, u"Void this bill?"_s, u"Void bill"_s,
                                             MessageBoxButtons::yesNo);
        ScaledAppToast::show(yesNo, u"Shown from a dialog: over the whole window"_s,
                             ToastType::warning);
        settle();
        ok &= save(yesNo->grab(), out, u"message_box_yes_no_"_s + name);
        yesNo->closeWithoutValue();
        settle();

        // The shell supplies the frame and title bar; its content goes into a layout on body(),
        // filled here before the dialog is opened.
        auto *shell = new KavrelDialogShell(u"Quantity — Paneer Tikka Masala (Half)"_s, window);
        auto *form = new QVBoxLayout(shell->body());
        form->setContentsMargins(24, 20, 24, 20);
        form->setSpacing(12);
        auto *hint = new ThemedLabel(u"How many portions?"_s, &AppSemanticColors::textSecondary,
                                     shell->body());
        auto *qty = new QLineEdit(u"2"_s, shell->body());
        qty->setMinimumWidth(320);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->setSpacing(10);
        buttons->addWidget(
            new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, shell->body()));
        buttons->addWidget(
            new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, shell->body()));
        form->addWidget(hint);
        form->addWidget(qty);
        form->addLayout(buttons);
        shell->openOver(window);
        settle();
        // The close button is found by its object name, and is hovered only after the dialog is
        // open and settled.
        hover(shell->titleBar()->findChild<QWidget *>(u"dialogCloseButton"_s));
        settle();
        ok &= save(shell->grab(), out, u"dialog_shell_"_s + name);
        shell->closeWithoutValue();
        settle();

        // The customer details of a reservation, and the inline form of a bill.
        CustomerDetailsResult guest;
        guest.tableNo = u"7"_s;
        guest.isDining = true;
        guest.name = u"Ananya Iyer"_s;
        guest.phone = u"+9198765"_s; // too short: the phone error shows
        auto *details = new ScaledCustomerDetailsDialog(guest, {}, window);
        details->openOver(window);
        settle();
        ok &= save(details->grab(), out, u"customer_details_"_s + name);
        details->closeWithoutValue();
        settle();

        // A plain child widget, not a dialog, so it is sized and shown by hand. It stays until the
        // window is deleted; the pictures after it grab other widgets, not the window.
        auto *formHost = new QWidget(window);
        formHost->setObjectName(u"formHost"_s);
        formHost->setAttribute(Qt::WA_StyledBackground);
        formHost->setStyleSheet(u"QWidget#formHost { background: %1; }"_s.arg(
            AppThemeContext::semanticColors().surface.name()));
        auto *formColumn = new QVBoxLayout(formHost);
        formColumn->setContentsMargins(16, 16, 16, 16);
        auto *dining = new DiningTakeawayCustomerForm(formHost);
        dining->name()->setText(u"Ravi Kumar"_s);
        dining->mobile()->setText(u"9123456780"_s);
        formColumn->addWidget(dining);
        formHost->resize(420, 190);
        formHost->show();
        settle();
        ok &= save(formHost->grab(), out, u"dining_takeaway_form_"_s + name);

        ok &= saveCheckoutDialogs(window, out, name);
        ok &= saveRoomControls(window, out, name);

        // Takes along the widgets still parented to the window, such as the form host, so the next
        // theme starts from an empty state.
        delete window;
        settle();
    }
    return ok ? 0 : 1;
}
