// Text drawn in a status or accent colour must read at 4.5:1 against what it is drawn on (3:1
// for large text), in both themes: the WCAG 2 contrast of each text/background pair the
// screens use.
#include "core/theme/contrast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "design_fixture.h"
#include "features/billing/ui/billing_look.h"
#include "features/billing/ui/cart_item_widget.h"
#include "features/billing/ui/cart_strips.h"
#include "features/checkout/ui/checkout_tint_box.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/tables/ui/table_card.h"

#include <QLineEdit>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

struct Pair
{
    QColor text;
    QColor background;
};

class ContrastTest : public DesignTest
{
protected:
    // The strongest contrast any pixel of what a widget draws reaches against its backdrop: the
    // core of a glyph's stroke, as the eye reads it. The widget sits on a panel of the backdrop.
    double drawnContrast(QWidget *widget, const QColor &backdrop)
    {
        QWidget *panel = window(QSize(200, 120));
        QPalette p = panel->palette();
        p.setColor(QPalette::Window, backdrop);
        panel->setPalette(p);
        panel->setAutoFillBackground(true);
        widget->setParent(panel);
        widget->move(10, 10);
        widget->resize(widget->sizeHint());
        widget->show();
        const QImage image = panel->grab(widget->geometry()).toImage();
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, Contrast::ratio(image.pixelColor(x, y), backdrop));
        delete panel;
        return best;
    }
};

} // namespace

TEST(Contrast, MeasuresAsWcagDoes)
{
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::white), 1.0, 1e-9);
    // #767676 is the palest grey that reads at 4.5:1 on white.
    EXPECT_NEAR(Contrast::ratio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(Contrast::ratio(QColor(0, 0, 0, 128), Qt::white), // half black over white
                Contrast::ratio(QColor(0x7F, 0x7F, 0x7F), Qt::white), 0.05);
    // A pale colour is moved towards the text colour until it reads; one that reads is kept.
    const QColor amber(0xEA, 0xB3, 0x08);
    EXPECT_LT(Contrast::ratio(amber, Qt::white), 2.0);
    EXPECT_GE(Contrast::ratio(Contrast::readable(amber, Qt::white, QColor(0x16, 0x21, 0x3D)),
                              Qt::white),
              4.5);
    EXPECT_EQ(Contrast::readable(Qt::black, Qt::white, Qt::darkGray), QColor(Qt::black));
}

// The palette itself: every colour a screen draws text in reads on every surface that text sits
// on, in both themes. Status words also sit on their own pale tint (a container, or a pill of the
// colour at up to 16% over a surface).
TEST(Contrast, TextColoursOfThePaletteReadOnTheirSurfaces)
{
    using Role = QColor AppSemanticColors::*;
    struct Group
    {
        const char *name;
        QList<std::pair<const char *, Role>> texts;
        QList<std::pair<const char *, Role>> surfaces;
    };
    const QList<std::pair<const char *, Role>> standard = {
        {"surface", &AppSemanticColors::surface},
        {"appBackground", &AppSemanticColors::appBackground},
        {"surfaceElevated", &AppSemanticColors::surfaceElevated}};
    const QList<std::pair<const char *, Role>> paper = {
        {"paperPanel", &AppSemanticColors::paperPanel},
        {"paperBackground", &AppSemanticColors::paperBackground},
        {"paperCard", &AppSemanticColors::paperCard},
        {"paperRaised", &AppSemanticColors::paperRaised}};
    const QList<std::pair<const char *, Role>> status = {{"success", &AppSemanticColors::success},
                                                         {"warning", &AppSemanticColors::warning},
                                                         {"error", &AppSemanticColors::error},
                                                         {"info", &AppSemanticColors::info}};
    const Group groups[] = {
        {"standard text",
         {{"textPrimary", &AppSemanticColors::textPrimary},
          {"textSecondary", &AppSemanticColors::textSecondary},
          {"link", &AppSemanticColors::link}},
         standard},
        {"flat-section text",
         {{"ink", &AppSemanticColors::ink},
          {"inkMuted", &AppSemanticColors::inkMuted},
          {"accent", &AppSemanticColors::accent},
          {"positive", &AppSemanticColors::positive},
          {"negative", &AppSemanticColors::negative}},
         paper},
        {"status words", status, standard + paper},
    };
    const struct
    {
        const char *text, *fill;
        Role fore, back;
    } onFills[] = {
        {"success", "successContainer", &AppSemanticColors::success,
         &AppSemanticColors::successContainer},
        {"warning", "warningContainer", &AppSemanticColors::warning,
         &AppSemanticColors::warningContainer},
        {"error", "errorContainer", &AppSemanticColors::error, &AppSemanticColors::errorContainer},
        {"onErrorContainer", "errorContainer", &AppSemanticColors::onErrorContainer,
         &AppSemanticColors::errorContainer},
        {"onAccent", "accent", &AppSemanticColors::onAccent, &AppSemanticColors::accent},
        {"onBadge", "badge", &AppSemanticColors::onBadge, &AppSemanticColors::badge},
    };
    for (const bool dark : {false, true}) {
        const AppSemanticColors &c = dark ? AppSemanticColors::dark() : AppSemanticColors::light();
        const std::string theme = dark ? "dark: " : "light: ";
        const auto expectReads = [&](const std::string &what, const QColor &fore,
                                     const QColor &back) {
            EXPECT_GE(Contrast::ratio(fore, back), Contrast::bodyText)
                << theme << what << " (" << fore.name(QColor::HexArgb).toStdString() << " on "
                << back.name().toStdString() << ")";
        };
        for (const Group &g : groups)
            for (const auto &[textName, text] : g.texts)
                for (const auto &[surfaceName, surface] : g.surfaces)
                    expectReads(std::string(g.name) + ", " + textName + " on " + surfaceName,
                                c.*text, c.*surface);
        for (const auto &f : onFills)
            expectReads(std::string(f.text) + " on " + f.fill, c.*f.fore, c.*f.back);
        for (const auto &[textName, text] : status)
            for (const auto &[surfaceName, surface] : standard + paper) {
                const QColor pill = lerpColor(c.*surface, c.*text, 0.16);
                expectReads(std::string(textName) + " on its 16% pill over " + surfaceName, c.*text,
                            pill);
            }
    }
}

// Measured on what the cart draws: the table chip's number on its red tint, the "−" of a line.
TEST_F(ContrastTest, TheCartsRedNumberAndMinusReadInBothThemes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QColor surface = AppThemeContext::semanticColors().surface;
        auto *chip = new TableChip;
        chip->setTableNumber(7);
        const QColor chipFill = lerpColor(surface, BillingLook::firebrick(), 0.05);
        EXPECT_GE(drawnContrast(chip, chipFill), Contrast::bodyText) << "table chip number";
        auto *minus = new ScaledQtyButton(AppIcons::remove, withOpacity(QColor(0xDC, 0x35, 0x45), 0.8),
                                          u"Decrease quantity"_s);
        // An icon: 3:1 (WCAG's contrast for graphics), measured on its blurred thin stroke.
        EXPECT_GE(drawnContrast(minus, surface), Contrast::largeText) << "the minus of a line";
    }
}

// The board's status words ("Order placed", "Ready to serve", ...) on the cards and rows, and on
// their own pale tags.
TEST_F(ContrastTest, OrderStatusWordsReadInBothThemes)
{
    const OrderStatus statuses[] = {
        OrderStatus::open,       OrderStatus::billed, OrderStatus::preparing,
        OrderStatus::ready,      OrderStatus::served, OrderStatus::completed,
        OrderStatus::dispatched, OrderStatus::paid,   OrderStatus::cancelled};
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        for (const OrderStatus status : statuses) {
            const QColor text = OrderStatusTheme::colorFor(status);
            for (const QColor &surface : {c.surface, c.appBackground, c.paperCard, c.paperPanel}) {
                SCOPED_TRACE(OrderStatusTheme::labelFor(status).toStdString() +
                             (dark ? ", dark, on " : ", light, on ") +
                             surface.name().toStdString());
                EXPECT_GE(Contrast::ratio(text, surface), Contrast::bodyText);
                EXPECT_GE(Contrast::ratio(text, lerpColor(surface, text, 0.16)),
                          Contrast::bodyText);
            }
        }
    }
}

// The order-type chips and counts of the board ("DINE-IN", "TAKEAWAY", ...) on the cards and on
// their own pale chips; in the light theme DINE-IN on its chip read at 2.74:1.
TEST_F(ContrastTest, OrderTypeWordsReadInBothThemes)
{
    const OrderType types[] = {OrderType::dineIn, OrderType::quickBill, OrderType::delivery,
                               OrderType::roomService};
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        for (const OrderType type : types) {
            const QColor text = OrderTypeLook::colorFor(type);
            for (const QColor &surface : {c.surface, c.appBackground, c.paperCard, c.paperPanel}) {
                SCOPED_TRACE(OrderTypeLook::badgeLabel(type).toStdString() +
                             (dark ? ", dark, on " : ", light, on ") +
                             surface.name().toStdString());
                EXPECT_GE(Contrast::ratio(text, surface), Contrast::bodyText);
                EXPECT_GE(Contrast::ratio(text, lerpColor(surface, text, 0.16)),
                          Contrast::bodyText);
            }
        }
    }
}

TEST_F(ContrastTest, TextInStatusAndAccentColoursReadsInBothThemes)
{
    struct Case
    {
        const char *name;
        std::function<Pair()> pair;
        double minimum = Contrast::bodyText;
    };
    const auto statusWord = [](TableStatus s) {
        return [s] { return Pair{TableCard::statusWordColor(s), TableCard::fillFor(s)}; };
    };
    // The payment dialog's status box with the bill paid in full, and with a part paid.
    const auto paymentStatus = [this](bool paidInFull) {
        return [this, paidInFull] {
            PaymentDialogInputs inputs;
            inputs.grandTotal = 861;
            inputs.subtotal = 861;
            auto *dialog = new PaymentConfirmationDialog(inputs, window());
            if (!paidInFull)
                if (auto *field = dialog->findChild<QWidget *>(u"tenderedField"_s))
                    field->findChild<QLineEdit *>()->setText(u"100"_s);
            auto *paid = dialog->findChild<ThemedLabel *>(u"paymentStatusPaid"_s);
            auto *box = dialog->findChild<CheckoutTintBox *>(u"paymentStatus"_s);
            EXPECT_TRUE(paid && box);
            return paid && box ? Pair{paid->shownColor(), box->shownFill()} : Pair{};
        };
    };
    const Case cases[] = {
        {"placeholder on a card field", [] {
             return Pair{ThemeApplier::hintColor(AppThemeContext::theme()),
                         AppThemeContext::theme().components.card};
         }},
        {"placeholder on a raised field", [] {
             return Pair{ThemeApplier::hintColor(AppThemeContext::theme()),
                         AppThemeContext::semanticColors().surfaceElevated};
         }},
        {"placeholder on a flat-section card", [] {
             return Pair{ThemeApplier::hintColor(AppThemeContext::theme()),
                         AppThemeContext::semanticColors().paperCard};
         }},
        {"table card AVAILABLE", statusWord(TableStatus::available)},
        {"table card RUNNING", statusWord(TableStatus::running)},
        {"table card BILL PRINTED", statusWord(TableStatus::print)},
        {"table card RESERVED", statusWord(TableStatus::reserved)},
        {"payment status, paid in full", paymentStatus(true)},
        {"payment status, part paid", paymentStatus(false)},
    };
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
            const Pair p = c.pair();
            EXPECT_GE(Contrast::ratio(p.text, p.background), c.minimum)
                << p.text.name(QColor::HexArgb).toStdString() << " on "
                << p.background.name().toStdString();
        }
    }
}
