/*
 * Runs the sales report screen, from picking a period through reading its bills and working out
 * figures to building the cards and saving a PDF. A preset, a custom date, a history change or a
 * new refresh token ends in load(), which stores orders, voided bills and figures together and
 * calls updateView(). updateView() chooses between spinner, empty state and a fresh ReportBody,
 * which then adds its cards one step at a time between paints. Loads can overlap, so each takes a
 * new generation number and drops its results if a newer one has started. Coroutines such as
 * load() hold a QPointer to the screen, because it can be destroyed while they wait.
 */
#include "features/reports/ui/reports_screen.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_loader_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/empty_state.h"
#include "design/widgets/themed_label.h"
#include "features/history/order_history_events.h"
#include "features/history/order_history_pull.h"
#include "features/history/order_storage_service.h"
#include "features/reports/pdf_report_builder.h"
#include "features/reports/report_formats.h"
#include "features/reports/report_service.h"
#include "features/reports/ui/report_cards.h"
#include "features/settings/settings_service.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon rupeeIcon{0xeaf7};
constexpr AppIcon receiptIcon{0xe8b0};
constexpr AppIcon percentIcon{0xeb58};
constexpr AppIcon paymentsIcon{0xef63};
constexpr AppIcon trendIcon{0xe8e5};
constexpr AppIcon pdfIcon{0xe415};
constexpr AppIcon chartIcon{0xe26b};

// The cast is made on a pointer, so an exception of another type gives null and falls through to
// what(), read as UTF-8.
QString reasonOf(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

// Takes the colour by value, so the theme's own colour keeps its alpha.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A preset chip: accent fill when chosen, the raised surface with a border otherwise.
class RangeChip final : public QAbstractButton
{
public:
    RangeChip(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        AccessibleChoice::follow(this, AccessibleChoice::oneOf);
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the chip when the mouse enters or leaves; paintEvent() picks its fill
        // by underMouse() and would otherwise show a stale one.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(34);
    }
    // The width is the text's advance in the current chip font plus 30 px, which leaves 15 on each
    // side of the centred text: a text 50 px wide asks for 80 px.
    [[nodiscard]] QSize sizeHint() const override
    {
        return {chipFont().pixelSize() * 0 + QFontMetrics(chipFont()).horizontalAdvance(text()) + 30,
                34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset puts the middle of the 1 px border on pixel centres, so the line
        // stays sharp and inside the widget. The radius of 17 is half the fixed height of 34,
        // which makes the ends round.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
        if (isChecked()) {
            p.fillPath(box, underMouse() ? c.accentDeep : c.accent);
            p.setPen(c.onAccent);
        } else {
            p.fillPath(box, underMouse() ? withAlpha(c.accent, 0.10) : c.surfaceElevated);
            p.setPen(QPen(hasFocus() ? c.accent : c.border, 1));
            p.drawPath(box);
            p.setPen(c.textPrimary);
        }
        p.setFont(chipFont());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Both sizeHint() and paintEvent() measure and draw with this font, so they have to share it:
    // the weight changes with the checked state, and bold text is wider.
    [[nodiscard]] QFont chipFont() const
    {
        QFont f(AppThemeContext::theme().fontFamily);
        f.setPixelSize(13);
        f.setWeight(isChecked() ? QFont::Bold : QFont::DemiBold);
        return f;
    }
};

// A box on the card surface with a border, holding one column.
class CardBox : public QFrame
{
public:
    explicit CardBox(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(box, c.surface);
        p.setPen(QPen(c.border, 1));
        p.drawPath(box);
    }
};

// Keeps a pointer to a colour member of AppSemanticColors rather than a colour, so every paint
// looks the role up in the theme of that moment. The square is that colour at 14 % opacity, with
// the icon over it in full strength.
class IconSquare final : public QWidget
{
public:
    IconSquare(AppIcon icon, QColor AppSemanticColors::*role, int size, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_role(role)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = AppThemeContext::semanticColors().*m_role;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(box, withAlpha(color, 0.14));
        AppIcons::paint(p, m_icon, QRectF(rect()), width() * 0.58, color);
    }

private:
    AppIcon m_icon;
    QColor AppSemanticColors::*m_role;
};

ThemedLabel *label(const QString &text, QColor AppSemanticColors::*role, double size, int weight,
                   QWidget *parent, double spacing = 0)
{
    auto *l = new ThemedLabel(text, role, parent);
    l->setTextStyle(size, weight, spacing);
    return l;
}

QWidget *heroCard(double revenue, QWidget *parent)
{
    auto *card = new CardBox(parent);
    card->setObjectName(u"heroCard"_s);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new IconSquare(rupeeIcon, &AppSemanticColors::accent, 34, card));
    top->addWidget(label(u"Revenue"_s, &AppSemanticColors::textSecondary, 13.5, QFont::DemiBold, card), 1);
    col->addLayout(top);
    // Takes up the spare height, so the title stays at the top and the amount at the bottom when
    // the tiles beside the card make the row taller.
    col->addStretch(1);
    ThemedLabel *value = label(ReportFormats::wholeRupees(revenue), &AppSemanticColors::textPrimary,
                               34, QFont::ExtraBold, card);
    value->setObjectName(u"heroRevenue"_s);
    col->addWidget(value);
    col->addWidget(label(u"Net of GST, for the selected period"_s, &AppSemanticColors::textSecondary,
                         11.5, QFont::Normal, card));
    return card;
}

// The value comes in as finished text, so a plain count and an amount in rupees can share one
// tile.
QWidget *kpiTile(const QString &title, const QString &value, AppIcon icon,
                 QColor AppSemanticColors::*role, QWidget *parent)
{
    auto *tile = new CardBox(parent);
    tile->setObjectName(u"kpiTile"_s);
    tile->setAccessibleName(title);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new IconSquare(icon, role, 32, tile), 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(label(title, &AppSemanticColors::textSecondary, 11.5, QFont::DemiBold, tile));
    col->addWidget(label(value, &AppSemanticColors::textPrimary, 19, QFont::ExtraBold, tile));
    row->addLayout(col, 1);
    return tile;
}

// A column of the report body. Its width comes from its share of the body alone (6 : 5), not
// from what its cards would like: a card put in never moves the cards of the other column.
class ColumnBox final : public QWidget
{
public:
    ColumnBox(QBoxLayout *column, QWidget *parent) : QWidget(parent)
    {
        setLayout(column);
        column->setContentsMargins(0, 0, 0, 0);
        // It grows with the cards: only what it gains is painted.
        setAttribute(Qt::WA_StaticContents);
    }
    // With no width of its own to ask for, the column is sized by its stretch factor as long as
    // its cards' minimum width allows. In a body 1116 px wide, 16 go to the gap and the other 1100
    // are shared as 600 and 500. The height still comes from the layout.
    [[nodiscard]] QSize sizeHint() const override { return {0, QWidget::sizeHint().height()}; }
};

// Shows a calendar limited to first..last and waits for the dialog. The result is empty when the
// dialog ends without a date, which pickFrom() and pickTo() take as "leave everything as it is".
QCoro::Task<std::optional<QDate>> pickWithCalendar(QWidget *context, QDate first, QDate initial,
                                                   QDate last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(u"reportsDatePicker"_s);
    // The limits go in before the selected date, so the selection is made against the final range
    // and not the calendar's default one.
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumSize(340, 280);
    // One click on a day is the whole choice: it closes the dialog with that date and there is no
    // confirm button. The calendar is also the connection's context, so the lambda cannot outlive
    // the pointer it captures.
    QObject::connect(calendar, &QCalendarWidget::clicked, calendar, [calendar](QDate d) {
        if (auto *shell = KavrelDialogShell::of(calendar))
            shell->closeWith(d);
    });
    const QString title = u"Select date"_s;
    const std::optional<QDate> picked =
        co_await KavrelDialogShell::show<QDate>(context, calendar, title);
    co_return picked;
}

// The file dialog runs its own event loop, so this coroutine never suspends and hands back a
// finished task. Other events are still handled meanwhile, which is why the caller checks that the
// screen exists afterwards. An empty path means the user cancelled and becomes nullopt.
QCoro::Task<std::optional<QString>> askSavePath(QWidget *context, QString suggested)
{
    const QString path = QFileDialog::getSaveFileName(context, u"Save sales report"_s, suggested,
                                                      u"PDF (*.pdf)"_s);
    co_return path.isEmpty() ? std::nullopt : std::optional(path);
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write leaves
// a report already at that path untouched. The steps are chained with ||, so the first failure
// stops the rest and errorString() speaks of that step. A short write counts as a failure too.
void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(file.errorString());
}

} // namespace

// --- body --------------------------------------------------------------------------------------

ReportBody::ReportBody(const ReportFigures &figures, QWidget *parent)
    : QWidget(parent), m_columns(new QBoxLayout(QBoxLayout::LeftToRight)),
      m_kpiRow(new QBoxLayout(QBoxLayout::LeftToRight)), m_main(new QVBoxLayout),
      m_side(new QVBoxLayout), m_figures(figures), m_paintWait(new QTimer(this))
{
    // Only the KPI row is built in the constructor. The other cards wait as steps in m_steps and
    // come in over later turns of the event loop, so the window keeps responding while a large
    // report grows.
    setObjectName(u"reportBody"_s);
    // Growing with each turn's cards: only what it gains is painted, not all it holds again.
    setAttribute(Qt::WA_StaticContents);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_columns);
    m_columns->setSpacing(16);
    m_main->setSpacing(16);
    m_side->setSpacing(16);

    // KPI row: hero card (5 parts) and the 2 × 2 grid (6 parts).
    m_kpiRow->setSpacing(12);
    m_kpiRow->addWidget(heroCard(figures.revenue, this), 5);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    grid->addWidget(kpiTile(u"Orders"_s, QString::number(figures.orderCount), receiptIcon,
                            &AppSemanticColors::info, this),
                    0, 0);
    grid->addWidget(kpiTile(u"GST Collected"_s, ReportFormats::wholeRupees(figures.gst),
                            percentIcon, &AppSemanticColors::warning, this),
                    0, 1);
    grid->addWidget(kpiTile(u"Collection"_s, ReportFormats::wholeRupees(figures.collection),
                            paymentsIcon, &AppSemanticColors::success, this),
                    1, 0);
    grid->addWidget(kpiTile(u"Avg Order Value"_s,
                            ReportFormats::wholeRupees(figures.averageOrderValue), trendIcon,
                            &AppSemanticColors::accent, this),
                    1, 1);
    m_kpiRow->addLayout(grid, 6);
    m_main->addLayout(m_kpiRow);
    // The closing stretches hold the cards at the top of a column that is shorter than its
    // neighbour.
    m_main->addStretch(1);
    m_side->addStretch(1);
    // The cards are created with the body as parent. setLayout() inside ColumnBox moves those
    // already in the column over to the box, and insertWidget() does the same for later ones.
    m_columns->addWidget(new ColumnBox(m_main, this), 6);
    m_columns->addWidget(new ColumnBox(m_side, this), 5);

    // Each card goes in above its column's closing stretch.
    const auto add = [](QBoxLayout *column, QWidget *card) {
        // The main column starts with the KPI row and its stretch, so count() is 2 and the first
        // card goes in at index 1, between the two.
        column->insertWidget(column->count() - 1, card);
    };
    // The steps run in this order, once each, and so decide the order in which cards appear. They
    // read m_figures and not the constructor's argument, which is a reference that may be gone by
    // the time a step runs. A step may add nothing: the trend without buckets and the void summary
    // without voided bills are left out.
    m_steps = {
        [this, add] {
            // The buckets are worked out by the chart itself, so it has to be built before it can
            // be asked. An empty one is deleted before it reaches a layout.
            auto *trend = new SalesTrendChart(m_figures.dailyRevenue, this);
            if (trend->buckets().isEmpty())
                delete trend;
            else
                add(m_main, trend);
        },
        [this, add] { add(m_side, new PaymentMethodBreakdown(m_figures.paymentMethods, this)); },
        [this, add] { add(m_side, new PeakHoursChart(m_figures.hourlyOrders, this)); },
        [this, add] { add(m_main, new OrderTypeBreakdown(m_figures.orderTypes, this)); },
        [this, add] { add(m_side, new StaffPerformanceTable(m_figures.staff, this)); },
        [this, add] { add(m_main, new TopItemsCard(m_figures.topItems, this)); },
        [this, add] { add(m_side, new UpsellPerformanceCard(m_figures.upsells, this)); },
        [this, add] {
            add(m_side,
                new DiscountServiceSummary(m_figures.discountTotal, m_figures.discountShare,
                                           m_figures.discountedOrders, m_figures.serviceChargeTotal,
                                           m_figures.serviceChargeOrders,
                                           m_figures.averageServiceChargePercent, this));
        },
        [this, add] {
            if (m_figures.voidedCount > 0)
                add(m_side, new VoidSummaryCard(m_figures.voidedCount, m_figures.voidedTotal,
                                                m_figures.voidReasons, this));
        },
    };
    m_paintWait->setSingleShot(true);
    m_paintWait->setInterval(250);
    // A window hidden meanwhile paints nothing: the cards go on all the same.
    connect(m_paintWait, &QTimer::timeout, this, &ReportBody::painted);
    // The first card waits for the KPI row to be painted. The body is shown and laid out in the
    // turn after the one that put it in; its paint is awaited from the turn after that.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &ReportBody::awaitPaint); });
}

// Keeps the body one pixel too tall for the view, so the scroll bar is there from the first card
// and does not narrow the cards when it would otherwise appear. With a 600 px viewport and margins
// of 16 + 16, height is 568 and the minimum 569, so the content needs 601. addNextCards() lifts
// the hold at the last step.
void ReportBody::holdTallerThan(int height)
{
    setMinimumHeight(height + 1);
}

// One round of the build: run a step, wait for its paint through awaitPaint(), and let painted()
// schedule the next round.
void ReportBody::addNextCards()
{
    if (m_next >= m_steps.size())
        return;
    // m_next counts the steps already begun. After nine steps it equals m_steps.size(), which
    // painted() reads as the sign to finish.
    m_steps[m_next++]();
    if (m_next == m_steps.size())
        setMinimumHeight(0); // the cards are all in: the body is as tall as they make it
    // The card is laid out in the next turn, and painted (where it is in view) in the one after;
    // the next card comes only then, so no turn holds more than one of the three. The report is
    // shown once what is in view has been painted with the last card.
    QTimer::singleShot(0, this, &ReportBody::awaitPaint);
}

// When no part of the body is in view, being hidden or scrolled away, no paint would come to wait
// for, so the build moves on at once. painted() schedules the next step instead of calling it, so
// a long run of unseen cards does not nest or block the event loop.
void ReportBody::awaitPaint()
{
    const QRegion visible = isVisible() ? visibleRegion() : QRegion();
    if (visible.isEmpty()) {
        painted();
        return;
    }
    // The flag has to be up before the paint is asked for, since paintEvent() ignores paints
    // nobody waits for. The timer carries the build on if the paint does not come within its 250
    // ms.
    m_awaitingPaint = true;
    m_paintWait->start();
    // The paint that follows brings all of the window up to date: the new card where it is in
    // view, and whatever it moved. What is already painted is not painted again; a pixel of the
    // body makes sure the paint comes even when nothing else is left to paint.
    update(QRect(visible.begin()->topLeft(), QSize(1, 1)));
}

// Reached straight from awaitPaint(), a turn after a paint, or from the timer. paintEvent() stops
// the timer before it schedules this call, so one wait moves the build on by one step and not two.
void ReportBody::painted()
{
    m_awaitingPaint = false;
    m_paintWait->stop();
    if (m_next < m_steps.size())
        QTimer::singleShot(0, this, &ReportBody::addNextCards);
    else
        finish();
}

void ReportBody::finish()
{
    if (m_complete)
        return;
    // Set before the signal goes out: completed() is passed on as the screen's reportChanged(),
    // and a listener that then asks for the state must find the report finished. The check above
    // keeps the signal to one per body.
    m_complete = true;
    emit completed();
}

// Draws nothing and serves only as the sign that painting has reached the body. Qt paints a parent
// before its children, so at this moment the cards themselves are still to be painted, and the
// next step has to be put off to a later turn.
void ReportBody::paintEvent(QPaintEvent *)
{
    if (!m_awaitingPaint)
        return;
    m_awaitingPaint = false;
    m_paintWait->stop();
    QTimer::singleShot(0, this, &ReportBody::painted); // after this paint's turn
}

// Turns the two layouts between side by side and stacked. The direction is set only when it
// differs, so an ordinary resize does not invalidate the layouts again.
void ReportBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const auto direction = [](bool wide) {
        return wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    };
    if (m_columns->direction() != direction(width() >= 960))
        m_columns->setDirection(direction(width() >= 960));
    // The KPI row sits in the main column: 6/11 of the width when the columns stand side by side.
    const double mainWidth = width() >= 960 ? width() * 6.0 / 11.0 : width();
    // The KPI row can stack while the columns sit side by side. At 959 px the main column has the
    // full width and the row is horizontal; at 960 it has 960 × 6 / 11 = 523.6 px and the row
    // stacks; from 1174 px (640.4) it is horizontal again.
    if (m_kpiRow->direction() != direction(mainWidth >= 640))
        m_kpiRow->setDirection(direction(mainWidth >= 640));
}

// --- screen ------------------------------------------------------------------------------------

ReportsScreen::ReportsScreen(int refreshToken, QWidget *parent)
    : ReportsScreen(refreshToken, parent, Dependencies{})
{
}

// Hooks left empty in Dependencies are filled with the app's own services; those supplied are
// kept, so the screen can run against other sources, another clock or another save dialog.
ReportsScreen::ReportsScreen(int refreshToken, QWidget *parent, Dependencies deps)
    : QWidget(parent), m_deps(std::move(deps)), m_refreshToken(refreshToken),
      m_header(new QWidget(this)),
      m_export(new FlatLoaderButton(u"No Data"_s, FlatLoaderButton::Primary, this)),
      m_dateRow(new QWidget(this)), m_fromChip(new DateChip(u"From"_s, m_dateRow)),
      m_toChip(new DateChip(u"To"_s, m_dateRow)), m_stack(new QStackedWidget(this)),
      m_spinner(new QLabel(m_stack)), m_scroll(new QScrollArea(m_stack)), m_content(new QWidget),
      m_historyTimer(new QTimer(this))
{
    setObjectName(u"reportsScreen"_s);
    // This test must come before readPage and readVoided get their defaults below, because it asks
    // whether the caller gave any reader. If one was given, readPeriod stays as it is, and load()
    // uses the page-by-page route when readPeriod is empty.
    if (!m_deps.readPeriod && !m_deps.readPage && !m_deps.readVoided)
        // Off the UI thread: a year's bills take longer to read than a frame lasts.
        m_deps.readPeriod = [](QDateTime start, std::optional<QDateTime> end,
                               HistoryRangeReader::Progress progress) -> QCoro::Task<PeriodOrders> {
            // Named, not a temporary of the co_await expression (GCC 12 destroys those twice).
            QCoro::Task<PeriodOrders> reading = HistoryRangeReader::readInBackground(
                OrderStorageService::instance(), start, end, PageSize, MaxOrders,
                std::move(progress));
            PeriodOrders read = co_await std::move(reading);
            co_return read;
        };
    if (!m_deps.readPage)
        m_deps.readPage = [](QDateTime start, int page, int pageSize,
                             std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            co_return ReportService::getOrders(start, page, pageSize, end, false);
        };
    if (!m_deps.readVoided)
        m_deps.readVoided = [](QDateTime start,
                               std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            co_return OrderStorageService::instance().fetchVoided(start, end);
        };
    if (!m_deps.pull)
        m_deps.pull = [](QDateTime from, QDateTime to) -> QCoro::Task<> {
            // The pull object lives in this coroutine's frame, so it lasts until the awaited work
            // is over.
            OrderHistoryPull pull;
            co_await pull.pull(from, to);
        };
    if (!m_deps.pickDate)
        m_deps.pickDate = pickWithCalendar;
    if (!m_deps.buildPdf)
        m_deps.buildPdf = [](QList<OrderRecord> orders, QString label,
                             QList<OrderRecord> voided) -> QCoro::Task<QByteArray> {
            // Off the UI thread: thousands of rows take seconds to lay out.
            QByteArray bytes = co_await PdfReportBuilder::buildInBackground(
                std::move(orders), std::move(label), std::move(voided));
            co_return bytes;
        };
    if (!m_deps.chooseSavePath)
        m_deps.chooseSavePath = askSavePath;
    if (!m_deps.writeFile)
        m_deps.writeFile = writeAtomically;
    // The settings are read at each call, so a changed start hour counts from the next time a
    // range is worked out.
    if (!m_deps.startHour)
        m_deps.startHour = [] { return SettingsService::instance().getSettings().businessStartHour; };
    if (!m_deps.events)
        m_deps.events = &OrderHistoryEvents::instance();
    // Both custom dates start as today. now() goes through m_deps, which is already in place here.
    m_fromDate = now().date();
    m_toDate = now().date();

    // Header: stripe and title, the preset chips, the export button; the date chips below.
    m_header->setObjectName(u"reportsHeader"_s);
    m_stripe = new QWidget(m_header);
    m_stripe->setFixedSize(4, 22);
    auto *titleBox = new QWidget(m_header);
    auto *titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    titleRow->addWidget(m_stripe);
    titleRow->addWidget(label(u"REPORTS"_s, &AppSemanticColors::textPrimary, 16, QFont::Bold,
                              titleBox, 1.2));
    m_title = titleBox;
    m_chips = new QWidget(m_header);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    // This order has to match the numeric values of ReportRangePreset: selectPreset() and chip()
    // find a button by using the preset as an index into m_chipButtons.
    for (const ReportRangePreset p : {ReportRangePreset::today, ReportRangePreset::yesterday,
                                      ReportRangePreset::week, ReportRangePreset::month,
                                      ReportRangePreset::custom}) {
        auto *chip = new RangeChip(ReportPeriods::label(p), m_chips);
        chip->setChecked(p == m_preset);
        connect(chip, &QAbstractButton::clicked, this, [this, p] { start(selectPreset(p)); });
        chipRow->addWidget(chip);
        m_chipButtons << chip;
    }
    m_export->setObjectName(u"exportPdf"_s);
    connect(m_export, &QAbstractButton::clicked, this, [this] { start(exportToPdf()); });
    m_headerGrid = new QGridLayout(m_header);
    m_headerGrid->setContentsMargins(16, 12, 16, 12);
    m_headerGrid->setHorizontalSpacing(12);
    m_headerGrid->setVerticalSpacing(10);
    auto *dates = new QHBoxLayout(m_dateRow);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->setSpacing(10);
    dates->addWidget(m_fromChip, 1);
    dates->addWidget(m_toChip, 1);
    m_fromChip->setObjectName(u"fromDate"_s);
    m_toChip->setObjectName(u"toDate"_s);
    connect(m_fromChip, &QAbstractButton::clicked, this, [this] { start(pickFrom()); });
    connect(m_toChip, &QAbstractButton::clicked, this, [this] { start(pickTo()); });
    arrangeHeader();

    // Body: spinner, or the scrolling empty state / report.
    m_spinner->setObjectName(u"reportsSpinner"_s);
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->setText(u"Loading report…"_s);
    m_content->setObjectName(u"reportsContent"_s);
    // Growing as the report's cards come in, it repaints only what it gains.
    m_content->setAttribute(Qt::WA_StaticContents);
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(16, 16, 16, 16);
    m_scroll->setWidget(m_content);
    // The content follows the viewport's width, so the body's width limits in
    // ReportBody::resizeEvent() react to the size of the window.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_spinner);
    m_stack->addWidget(m_scroll);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_stack, 1);

    m_historyTimer->setSingleShot(true);
    m_historyTimer->setInterval(m_deps.debounce);
    connect(m_historyTimer, &QTimer::timeout, this, [this] { start(load()); });
    connect(m_deps.events, &OrderHistoryEvents::versionChanged, this,
            &ReportsScreen::onHistoryChanged);
    applyColors();
    // No load has started yet, so m_generation is 0 and this shows the spinner, not the empty
    // state.
    updateView();
    // After the first frame: the cloud pull, then the first load. The frame is painted in the
    // turn after the one that shows the screen; the pull starts in the turn after that.
    QTimer::singleShot(0, this, [this] {
        QTimer::singleShot(0, this, [this] { start(autoRefreshFromRemote()); });
    });
}

ReportsScreen::~ReportsScreen() = default;

// A QCoro task starts running when it is called, so its first part, up to the first real wait, is
// done before this function is entered. Dropping the handle does not cancel the rest. Nobody looks
// at the result, so an exception that leaves the task would go unnoticed.
void ReportsScreen::start(QCoro::Task<> task)
{
    Q_UNUSED(task); // runs on; each step handles its own failures
}

QDateTime ReportsScreen::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

// Sets style sheets on child widgets and not on the screen itself. One set on the screen would
// send it a StyleChange event, and changeEvent() would call this again without end. The selectors
// by object name keep the rules from spreading to the chips and cards inside.
void ReportsScreen::applyColors()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    m_stripe->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(c.accent.name()));
    m_header->setStyleSheet(u"QWidget#reportsHeader { background: %1; border-bottom: 1px solid %2; }"_s
                                .arg(c.surface.name(), c.border.name()));
    m_header->setAttribute(Qt::WA_StyledBackground, true);
    m_spinner->setStyleSheet(u"color: %1;"_s.arg(c.textPrimary.name()));
    m_content->setStyleSheet(u"QWidget#reportsContent { background: %1; }"_s.arg(c.appBackground.name()));
    m_content->setAttribute(Qt::WA_StyledBackground, true);
}

void ReportsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
        // During a load nothing needs doing here, as the load ends by building a new body in the
        // new colours. Without a body there are no charts to recolour.
        if (m_body && !m_loading) { // the charts take their colours when they are built
            m_bodyStale = true;
            updateView();
        }
    }
}

// Builds the report that updateView() put off while the tab was hidden. isVisible() is already
// true when the show event arrives, so the same test now lets the build through.
void ReportsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_bodyStale && !m_loading)
        updateView();
}

void ReportsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rearranges only when the width crosses 1024 px; m_wide remembers which side it was on.
    if ((width() >= 1024) != m_wide)
        arrangeHeader();
}

// Wide, the title, chips and export button share row 0 and the dates take row 1. Narrow, the chips
// move to a row of their own and the dates to row 2.
void ReportsScreen::arrangeHeader()
{
    m_wide = width() >= 1024;
    // removeWidget() takes a widget out of the grid but leaves it a child of the header, so it can
    // be placed again straight away. On the first call nothing is in the grid yet and this has no
    // effect.
    for (QWidget *w : {m_title, m_chips, static_cast<QWidget *>(m_export), m_dateRow})
        m_headerGrid->removeWidget(w);
    if (m_wide) {
        m_headerGrid->addWidget(m_title, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_headerGrid->setColumnStretch(0, 1);
        m_headerGrid->addWidget(m_chips, 0, 1);
        m_headerGrid->addWidget(m_export, 0, 2);
        m_headerGrid->addWidget(m_dateRow, 1, 0, 1, 3);
    } else {
        m_headerGrid->addWidget(m_title, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_headerGrid->setColumnStretch(0, 1);
        m_headerGrid->addWidget(m_export, 0, 2);
        m_headerGrid->addWidget(m_chips, 1, 0, 1, 3, Qt::AlignLeft);
        m_headerGrid->addWidget(m_dateRow, 2, 0, 1, 3);
    }
}

// The token is compared for difference, not size: a changed value starts a pull and a load, and
// the same value again does nothing.
void ReportsScreen::setRefreshToken(int token)
{
    if (token == m_refreshToken)
        return;
    m_refreshToken = token;
    start(autoRefreshFromRemote());
}

// The clock and the start hour are read on every call, so the same preset can give another range
// later in the day. The two dates are the ones chosen with the date chips.
ReportPeriod ReportsScreen::rangeFor(ReportRangePreset preset) const
{
    return ReportPeriods::rangeFor(preset, now(), m_deps.startHour(), m_fromDate, m_toDate);
}

QString ReportsScreen::periodLabel() const
{
    return ReportPeriods::periodLabel(m_preset, rangeFor(m_preset));
}

QString ReportsScreen::generateSafeFileName() const
{
    return ReportPeriods::safeFileName(now());
}

// Reads pages from 0 until one comes back short. If PageSize were 100, 250 orders would come as
// 100, 100 and 50 and end there, while 200 orders would need a third, empty page to show the end.
// The limit is tested before each read, so the result can pass MaxOrders by less than one page.
QCoro::Task<QList<OrderRecord>> ReportsScreen::fetchAllOrders(QDateTime start,
                                                              std::optional<QDateTime> end)
{
    QList<OrderRecord> all;
    for (int page = 0; all.size() < MaxOrders; ++page) {
        QCoro::Task<QList<OrderRecord>> read = m_deps.readPage(start, page, PageSize, end);
        const QList<OrderRecord> chunk = co_await std::move(read);
        all.append(chunk);
        if (chunk.size() < PageSize)
            break;
    }
    co_return all;
}

// Reads the chosen period, works out its figures and shows them. Starting a load makes any earlier
// one stale; the stale one is not stopped, but it leaves at its next generation check without
// touching the screen.
QCoro::Task<> ReportsScreen::load()
{
    const quint64 generation = ++m_generation;
    QPointer<ReportsScreen> self(this);
    m_loading = true;
    m_spinner->setText(u"Loading report…"_s);
    updateView();
    // True for the first load alone, so the fonts are queued once in the life of the screen.
    if (generation == 1) { // the body's fonts are loaded while the first period is read
        m_fontsToLoad = reportFonts();
        QTimer::singleShot(0, this, &ReportsScreen::loadNextFont);
    }
    QList<OrderRecord> orders;
    QList<OrderRecord> voided;
    try {
        const ReportPeriod period = rangeFor(m_preset);
        if (m_deps.readPeriod) {
            // A report of progress can arrive after a newer load has begun or after this one has
            // ended. The three conditions keep it from overwriting the spinner's text then.
            const auto progress = [this, self, generation](int ordersRead) {
                if (self && generation == m_generation && m_loading)
                    m_spinner->setText(u"Loading report… %1 orders"_s.arg(ordersRead));
            };
            QCoro::Task<PeriodOrders> reading =
                m_deps.readPeriod(period.start, period.end, progress);
            PeriodOrders read = co_await std::move(reading);
            orders = std::move(read.orders);
            voided = std::move(read.voided);
        } else {
            orders = co_await fetchAllOrders(period.start, period.end);
            // The next read goes through m_deps, a member, so the screen must still exist. A load
            // that is merely outdated reads on and is dropped by the check after the try block.
            if (!self)
                co_return;
            QCoro::Task<QList<OrderRecord>> readVoided =
                m_deps.readVoided(period.start, period.end);
            voided = co_await std::move(readVoided);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Reports load failed: "_s + reasonOf(error);
        // A failure in the second read must not leave half a period behind, so both lists are
        // emptied. The load then goes on as for a period without bills and ends in the empty
        // state.
        orders.clear();
        voided.clear();
    }
    // Leaves m_loading set on purpose: the newer load is still running and clears it when it ends.
    if (!self || generation != m_generation)
        co_return; // a newer load owns the screen
    // The cards' figures and the charts' series are worked out off the UI thread too: over
    // thousands of bills they take longer than a frame lasts.
    ReportFigures figures;
    try {
        // The lists are passed without std::move, because the fallback below and the members still
        // need them.
        QCoro::Task<ReportFigures> working = ReportFigures::ofInBackground(orders, voided);
        figures = co_await std::move(working);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Reports figures failed: "_s + reasonOf(error);
        // Works out the same figures on this thread instead, so a report still appears, at the
        // cost of holding the window up for that time.
        figures = ReportFigures::of(orders, voided);
    }
    if (!self || generation != m_generation)
        co_return;
    // The three are replaced together with no wait between them, so the screen cannot show the
    // figures of one period beside the orders of another.
    m_orders = std::move(orders);
    m_voided = std::move(voided);
    m_figures = std::move(figures);
    // Has to be cleared before updateView(), which shows the spinner and returns early while it is
    // set.
    m_loading = false;
    m_bodyStale = true;
    updateView();
}

// Loads one font per turn of the event loop and schedules itself until the list is empty, so input
// and paints get their chance in between.
void ReportsScreen::loadNextFont()
{
    if (m_fontsToLoad.isEmpty())
        return;
    loadReportFont(m_fontsToLoad.takeFirst());
    if (!m_fontsToLoad.isEmpty())
        QTimer::singleShot(0, this, &ReportsScreen::loadNextFont);
}

// Pulls the period from the cloud and then loads from storage. A failed pull is only logged and
// the load follows all the same, so the report still shows what is stored locally.
QCoro::Task<> ReportsScreen::autoRefreshFromRemote()
{
    QPointer<ReportsScreen> self(this);
    const ReportPeriod period = rangeFor(m_preset);
    // A counter and not a flag, because a new refresh token can start a second pull while the
    // first is running; isBusy() must stay true until both are done.
    ++m_pulls;
    try {
        // A period without an end is open, so the pull is asked to go up to the present moment.
        QCoro::Task<> pull = m_deps.pull(period.start, period.end.value_or(now()));
        co_await std::move(pull);
    } catch (const std::exception &error) {
        qDebug().noquote() << u"Reports cloud pull failed: "_s + reasonOf(error);
    }
    if (!self)
        co_return;
    --m_pulls;
    co_await load();
}

// True from construction until the last card is in. m_generation == 0 covers the gap before the
// first load, and the timer covers a history change whose load has not started yet.
bool ReportsScreen::isBusy() const
{
    return m_generation == 0 || m_pulls > 0 || m_loading || m_exporting ||
           m_historyTimer->isActive() || (m_body && !m_body->isComplete());
}

// Each change restarts the timer, so a burst of changes leads to one load, once no further change
// has come for the length of the interval.
void ReportsScreen::onHistoryChanged()
{
    m_historyTimer->start();
}

QCoro::Task<> ReportsScreen::selectPreset(ReportRangePreset preset)
{
    m_preset = preset;
    // Sets every chip and so keeps exactly one checked. It also repairs the clicked one: a
    // checkable button flips before it reports the click, so clicking the chosen chip again would
    // otherwise leave it unchecked.
    for (qsizetype i = 0; i < m_chipButtons.size(); ++i)
        m_chipButtons[i]->setChecked(ReportRangePreset(i) == preset);
    updateView();
    co_await load();
}

// Offers days from the start of 2020 up to today. Cancelling changes nothing and starts no load.
QCoro::Task<> ReportsScreen::pickFrom()
{
    QPointer<ReportsScreen> self(this);
    QCoro::Task<std::optional<QDate>> ask =
        m_deps.pickDate(this, QDate(2020, 1, 1), m_fromDate, now().date());
    const std::optional<QDate> picked = co_await std::move(ask);
    if (!self || !picked)
        co_return;
    m_fromDate = *picked;
    // A range must not end before it begins. Moving From to the 10th with To on the 5th clears To,
    // while a To on the 12th stays.
    if (m_toDate && *m_toDate < *picked)
        m_toDate.reset();
    updateView();
    co_await load();
}

// The calendar begins at From, so an earlier day cannot be picked. If pickFrom() has cleared To,
// it opens on From.
QCoro::Task<> ReportsScreen::pickTo()
{
    QPointer<ReportsScreen> self(this);
    QCoro::Task<std::optional<QDate>> ask =
        m_deps.pickDate(this, m_fromDate, m_toDate.value_or(m_fromDate), now().date());
    const std::optional<QDate> picked = co_await std::move(ask);
    if (!self || !picked)
        co_return;
    m_toDate = *picked;
    updateView();
    co_await load();
}

// Builds the PDF and then hands it over to be saved. m_exporting stays set through both parts, the
// save dialog included, so the button keeps its loader and a second export is turned away at the
// top.
QCoro::Task<> ReportsScreen::exportToPdf()
{
    if (m_exporting)
        co_return;
    QPointer<ReportsScreen> self(this);
    m_exporting = true;
    updateView();
    // The test looks at m_orders alone, as the button does: a period with nothing but voided bills
    // shows a report but has no PDF.
    if (m_orders.isEmpty()) {
        ScaledAppToast::show(this, u"No data to export"_s, ToastType::info);
        m_exporting = false;
        updateView();
        co_return;
    }
    bool built = false;
    QByteArray bytes;
    QString fileName;
    try {
        QCoro::Task<QByteArray> building = m_deps.buildPdf(m_orders, periodLabel(), m_voided);
        bytes = co_await std::move(building);
        fileName = generateSafeFileName();
        built = true;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Reports PDF export failed: "_s + reasonOf(error) + u"\n"_s +
                                    u"(no stack trace)"_s;
        if (self)
            ScaledAppToast::show(this, u"Failed to export PDF"_s, ToastType::info);
    }
    // Outside the try block, since handlePdfDownload() deals with its own failures. An error in
    // saving is therefore not also announced as a failed build.
    if (built && self)
        co_await handlePdfDownload(bytes, fileName);
    if (!self)
        co_return;
    m_exporting = false;
    updateView();
}

// Ends in one of three messages, cancelled, saved or failed, unless the screen has gone meanwhile.
QCoro::Task<> ReportsScreen::handlePdfDownload(QByteArray bytes, QString fileName)
{
    QPointer<ReportsScreen> self(this);
    try {
        QCoro::Task<std::optional<QString>> asking = m_deps.chooseSavePath(this, fileName);
        const std::optional<QString> path = co_await std::move(asking);
        if (!self)
            co_return;
        if (!path) {
            ScaledAppToast::show(this, u"Export cancelled"_s, ToastType::info);
            co_return;
        }
        // Writes before returning and reports failure by throwing, so the success message below is
        // reached only after the file is in place.
        m_deps.writeFile(*path, bytes);
        ScaledAppToast::show(this, u"PDF saved successfully"_s, ToastType::info);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"SAVE ERROR 👉 "_s + reasonOf(error);
        if (self)
            ScaledAppToast::show(this, u"Failed to save PDF"_s, ToastType::info);
    }
}

// Reads the state from the widgets themselves: a body that exists but still waits for cards is
// "building", and becomes "report" with its completed signal.
QString ReportsScreen::bodyShown() const
{
    if (m_stack->currentWidget() == m_spinner)
        return u"spinner"_s;
    if (!m_body)
        return u"empty"_s;
    return m_body->isComplete() ? u"report"_s : u"building"_s;
}

// value() gives a null pointer for a preset without a chip, where operator[] would read out of
// bounds.
QAbstractButton *ReportsScreen::chip(ReportRangePreset preset) const
{
    return m_chipButtons.value(qsizetype(preset));
}

// Brings all widgets into line with the members and can be called after any change of state. The
// costly part, building the body, runs only when m_bodyStale says the data or colours have
// changed.
void ReportsScreen::updateView()
{
    const bool custom = m_preset == ReportRangePreset::custom;
    m_dateRow->setVisible(custom);
    m_fromChip->setDate(m_fromDate);
    m_toChip->setDate(m_toDate);
    const bool hasOrders = !m_orders.isEmpty();
    m_export->setText(hasOrders ? u"Export PDF"_s : u"No Data"_s);
    m_export->setAccessibleName(m_export->text());
    m_export->setIcon(hasOrders ? pdfIcon : chartIcon);
    m_export->setEnabled(hasOrders);
    m_export->setLoading(m_exporting);
    if (m_loading || m_generation == 0) { // loading, or about to load for the first time
        m_stack->setCurrentWidget(m_spinner);
        emit reportChanged();
        return;
    }
    m_stack->setCurrentWidget(m_scroll);
    // On a tab not shown in a window that is up, the cards wait until it is shown: a hidden
    // report rebuilt after every history change would hold the UI thread for nothing (showEvent
    // builds it).
    if (m_bodyStale && !(window()->isVisible() && !isVisible())) {
        m_bodyStale = false;
        auto *column = static_cast<QVBoxLayout *>(m_content->layout());
        if (m_body) {
            column->removeWidget(m_body);
            // Deleted later and not here, as this call may come from within one of the body's own
            // events or signals. The pointer is cleared at once so that isBusy() and bodyShown()
            // no longer ask the old body.
            m_body->deleteLater();
            m_body = nullptr;
        }
        // Voided bills alone are enough for a report, since their summary is one of its cards.
        if (m_orders.isEmpty() && m_voided.isEmpty()) {
            if (!m_empty) { // made when first needed: its texts' fonts are not loaded before
                m_empty = new EmptyState(m_content);
                column->insertWidget(0, m_empty);
            }
            m_empty->setContent(true, [this] { start(selectPreset(ReportRangePreset::today)); },
                                u"No sales data found"_s);
            m_empty->show();
        } else {
            if (m_empty)
                m_empty->hide();
            m_body = new ReportBody(m_figures, m_content);
            // The cards come in long after this function has returned, so listeners need a second
            // notice when the last one is there.
            connect(m_body, &ReportBody::completed, this, &ReportsScreen::reportChanged);
            column->addWidget(m_body);
            const QMargins margins = column->contentsMargins();
            m_body->holdTallerThan(m_scroll->viewport()->height() - margins.top() -
                                   margins.bottom());
        }
    }
    // Comes last, so that a listener asking bodyShown() or isBusy() sees the new state.
    emit reportChanged();
}
