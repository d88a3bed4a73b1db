/*
 * Shows a sample receipt that follows the current settings and the default printer's paper. The
 * constructor builds the panel and draws it at once with default capabilities; a queued call then
 * reads the default printer profile and redraws if there is one. New settings and a loaded profile
 * both end in redraw(), which turns the stored settings and capabilities into the width label, the
 * logo and the formatted text. The sample order is fixed, so the settings, the paper and the clock
 * are what change the picture.
 */
#include "features/printing/ui/live_receipt_preview.h"

#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/ui/logo_preview.h"
#include "features/printing/ui/receipt_markup_text.h"
#include "features/printing/ui/receipt_paper_frame.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal textPx = 11;
constexpr int logoHeight = 40;

struct SampleLine
{
    const char16_t *name;
    double price;
};
// These add up to a subtotal of 490, one of each.
constexpr SampleLine sampleLines[] = {
    {u"Butter Chicken", 340.0},
    {u"Garlic Naan", 60.0},
    {u"Sweet Lassi", 90.0},
};

// The small glowing dot of the header.
class LiveDot final : public QWidget
{
public:
    explicit LiveDot(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor accent = AppThemeContext::semanticColors().accent;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.25));
        painter.drawEllipse(rect());
        painter.setBrush(accent);
        // Inset by 4 on each side, the solid core is 6 pixels wide inside the 14-pixel halo.
        painter.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
};

} // namespace

// A null `profiles` means the shared repository is used. A given one is not read here but later
// from the event loop, so it must still exist then.
LiveReceiptPreview::LiveReceiptPreview(const AppSettings &settings, QWidget *parent,
                                       PrinterProfileRepository *profiles)
    : QWidget(parent), m_settings(settings), m_profiles(profiles),
      m_capabilities(PrinterCapabilities::defaults())
{
    setObjectName(u"liveReceiptPreview"_s);
    setAccessibleName(u"Receipt preview"_s);
    setFixedWidth(PanelWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new LiveDot(this));
    auto *title = new ThemedLabel(u"LIVE PREVIEW"_s, &AppSemanticColors::accent, this);
    title->setObjectName(u"livePreviewTitle"_s);
    title->setTextStyle(11, 700, 1.4);
    header->addWidget(title);
    header->addStretch(1);
    auto *width = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, this);
    width->setObjectName(u"livePreviewWidth"_s);
    QFont mono = ReceiptMarkupText::receiptFont(12);
    width->setFont(mono);
    m_width = width;
    header->addWidget(m_width);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"livePreviewScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    // Kept as a member because redraw() inserts the logo above the text in this layout.
    m_paperColumn = new QVBoxLayout(content);
    m_paperColumn->setContentsMargins(0, 0, 0, 0);
    m_paperColumn->setSpacing(8);
    m_text = new ReceiptMarkupText(QString(), ReceiptMarkupText::receiptFont(textPx),
                                   ReceiptPaperFrame::inkColor(), content);
    m_paperColumn->addWidget(m_text);
    auto *holder = new QWidget;
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 16);
    m_frame = new ReceiptPaperFrame(content, std::nullopt, holder);
    holderColumn->addWidget(m_frame);
    // Takes up the spare height, so a short receipt keeps its own height at the top of the tray.
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    // Must come after setWidget(), which turns the background filling on for the widget it is
    // given.
    holder->setAutoFillBackground(false); // the tray shows through
    column->addWidget(scroll, 1);

    // Needs m_width, m_paperColumn and m_text, so it can run only once all three are set.
    redraw();
    // Runs when the event loop next turns, so building the panel does not wait for the repository.
    // With `this` as context the call is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] { loadDefaultProfileCapabilities(); });
}

void LiveReceiptPreview::setSettings(const AppSettings &settings)
{
    m_settings = settings;
    redraw();
}

// The time is passed in, so the same settings and time give the same data.
ReceiptData LiveReceiptPreview::sampleReceiptData(const AppSettings &s, const QDateTime &now)
{
    double subtotal = 0;
    QList<ReceiptItem> items;
    for (const SampleLine &line : sampleLines) {
        subtotal += line.price;
        ReceiptItem item;
        item.name = QString::fromUtf16(line.name);
        item.qty = 1;
        item.price = line.price;
        items.append(item);
    }
    const double rate = s.gstRate.value_or(0.0);
    // GST needs both the switch and a rate above zero: switched on with no rate set, the sample is
    // billed without tax.
    const bool gst = s.gstEnabled && rate > 0;
    // At a rate of 5 the tax handed to the calculator is 490 * 5 / 100 = 24.5.
    const double taxIn = gst ? subtotal * rate / 100 : 0;
    const BillingResult bill = BillingCalculator::calculate(gst, taxIn, subtotal);
    const QString name = s.businessName.trimmed();
    // The sample has no discount, so the discounted figures repeat the original ones and the final
    // total is the bill's total.
    return ReceiptData{
        .orderId = u"PREVIEW"_s,
        .time = now,
        .restaurantName = name.isEmpty() ? u"Your Restaurant Name"_s : name,
        .restaurantTagline = s.restaurantTagline.trimmed(),
        .restaurantAddress = s.address.trimmed(),
        .restaurantPhone = s.phone.trimmed(),
        .restaurantHelpLine = s.helplineNumber.trimmed(),
        .gstEnabled = gst,
        .gstin = s.gstin.trimmed(),
        .fssaiNumber = s.fssaiNumber.trimmed(),
        .logoPath = s.logoPath,
        .upiVpaId = s.upiVpaId,
        .gstPercent = rate,
        .isDining = true,
        .items = items,
        .originalSubtotal = subtotal,
        .originalGst = bill.tax,
        .originalTotal = bill.total,
        .discountedSubtotal = subtotal,
        .discountedGst = bill.tax,
        .finalTotal = bill.total,
    };
}

ReceiptData LiveReceiptPreview::buildSampleReceiptData() const
{
    return sampleReceiptData(m_settings, QDateTime::currentDateTime());
}

QString LiveReceiptPreview::receiptText() const
{
    return m_text->receiptText();
}

QString LiveReceiptPreview::widthText() const
{
    return m_width->text();
}

void LiveReceiptPreview::loadDefaultProfileCapabilities()
{
    try {
        PrinterProfileRepository &repository =
            m_profiles ? *m_profiles : PrinterProfileRepository::instance();
        // Without a default profile the capabilities from the constructor stay and nothing is
        // redrawn.
        if (const auto profile = repository.getDefaultProfile()) {
            m_capabilities = profile->capabilities;
            redraw();
        }
    } catch (...) {
        // The default layout stays, without a message.
    }
}

void LiveReceiptPreview::redraw()
{
    m_width->setText(QString::number(m_capabilities.paperWidthMm) + u"mm"_s);
    const QString logo = m_settings.logoPath.trimmed();
    // The logo widget is rebuilt only when the trimmed path differs, so other changes to the
    // settings keep the one on show. A new picture under the same path does not trigger a rebuild
    // here.
    if (!m_logo || m_logo->path() != logo) {
        delete m_logo;
        // An empty path creates no replacement, so the cleared pointer then stands for "no logo".
        m_logo = nullptr;
        if (!logo.isEmpty()) {
            m_logo = new LogoPreview(logo, logoHeight, m_text->parentWidget());
            // Index 0 puts the logo above the text, which was added to the column first.
            m_paperColumn->insertWidget(0, m_logo);
        }
    }
    // The fit and the formatter below get the same column count; with different counts the
    // formatted lines would not match the width they are fitted to.
    m_text->setFitColumns(m_capabilities.charsPerLine);
    m_text->setReceiptText(
        ReceiptFormatter::previewCustomer(buildSampleReceiptData(), m_capabilities.charsPerLine));
}

void LiveReceiptPreview::paintEvent(QPaintEvent *)
{
    const auto &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::isDarkMode() ? c.paperBackground : c.paperFill);
    painter.setPen(c.border);
    // Half a pixel in, the one-pixel line runs along the middle of the first pixel column, at the
    // panel's left edge.
    painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}
