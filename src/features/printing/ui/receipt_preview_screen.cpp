/*
 * Builds the preview page, shows it at once with default printer capabilities, and corrects it
 * after the default printer has been looked up. One receipt text feeds both the sheet and the
 * system print dialog, while direct printing hands the receipt data itself to the print queue.
 * Both print actions are coroutines that may outlast the page, so after waiting they check that
 * the page still exists before they touch it. Closing the page only schedules its deletion, and
 * that deletion is what completes the task returned by open.
 */
#include "features/printing/ui/receipt_preview_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/signal_await.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/receipt_print_queue.h"
#include "features/printing/ui/logo_preview.h"
#include "features/printing/ui/receipt_markup_text.h"
#include "features/printing/ui/receipt_paper_frame.h"

#include <QApplication>
#include <QShortcut>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon arrowBackIcon{0xe5c4};
constexpr AppIcon flashIcon{0xe3e7};
// The largest size the text is shown in; fitting the columns can only reduce it.
constexpr qreal receiptTextPx = 12.5;

// Any type other than KOT and tax is formatted as a customer receipt. The width is in characters,
// not pixels.
QString partText(ReceiptType part, const ReceiptData &data, int width)
{
    switch (part) {
    case ReceiptType::kot:
        return ReceiptFormatter::previewKot(data, width);
    case ReceiptType::tax:
        return ReceiptFormatter::previewTax(data, width);
    default:
        return ReceiptFormatter::previewCustomer(data, width);
    }
}

// The page's backdrop: a neutral grey, darker in the dark theme.
class Backdrop final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = AppThemeContext::semanticColors();
        const QColor grey = AppThemeContext::isDarkMode()
                                ? lerpColor(c.appBackground, QColor(Qt::black), 0.35)
                                : lerpColor(c.appBackground, c.textSecondary, 0.26);
        QPainter(this).fillRect(rect(), grey);
    }
};

} // namespace

ReceiptPreviewScreen::ReceiptPreviewScreen(ReceiptType type, ReceiptData data,
                                           ReceiptPreviewDependencies dependencies,
                                           QWidget *parent)
    : QWidget(parent), m_type(type), m_data(std::move(data)), m_deps(std::move(dependencies)),
      m_capabilities(PrinterCapabilities::defaults()), m_navigator(parent)
{
    setObjectName(u"receiptPreviewScreen"_s);
    setAutoFillBackground(true);
    // Esc leaves the preview as Back does; the page takes the keys when it is shown.
    setFocusPolicy(Qt::StrongFocus);
    // The shortcut works only while the page or one of its children has the focus, which is why
    // showEvent takes it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ReceiptPreviewScreen::closePage);
    const auto &colors = AppThemeContext::semanticColors();

    auto *bar = new QWidget(this);
    bar->setObjectName(u"receiptPreviewBar"_s);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(8);
    auto *back = new FlatIconButton(arrowBackIcon, colors.textPrimary, bar);
    back->setObjectName(u"receiptPreviewBack"_s);
    back->setAccessibleName(u"Back"_s);
    back->setToolTip(u"Back"_s);
    connect(back, &KitButton::tapped, this, &ReceiptPreviewScreen::closePage);
    m_title = new QLabel(bar);
    m_title->setObjectName(u"receiptPreviewTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_direct = new FlatIconButton(flashIcon, colors.accent, bar);
    m_direct->setObjectName(u"receiptPreviewDirectPrint"_s);
    m_direct->setToolTip(u"Direct Print"_s);
    m_direct->setAccessibleName(u"Direct Print"_s);
    // The returned task is dropped, but QCoro starts it at once and lets it run to its end without
    // an owner.
    connect(m_direct, &KitButton::tapped, this, [this] { directPrint(); });
    m_print = new FlatIconButton(AppIcons::print, colors.textPrimary, bar);
    m_print->setObjectName(u"receiptPreviewPrint"_s);
    m_print->setToolTip(u"Print"_s);
    m_print->setAccessibleName(u"Print"_s);
    connect(m_print, &KitButton::tapped, this, [this] { printWithDialog(); });
    barRow->addWidget(back);
    barRow->addWidget(m_title, 1);
    barRow->addWidget(m_direct);
    barRow->addWidget(m_print);

    auto *backdrop = new Backdrop(this);
    m_scroll = new QScrollArea(backdrop);
    m_scroll->setObjectName(u"receiptPreviewScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The holder grows with the viewport, which gives the stretches beside the sheet room to
    // centre it. A window narrower than the sheet gets a horizontal scroll bar instead.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    auto *backdropColumn = new QVBoxLayout(backdrop);
    backdropColumn->setContentsMargins(0, 0, 0, 0);
    backdropColumn->addWidget(m_scroll);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(backdrop, 1);

    // Must follow the creation of the title label and the scroll area, as it fills both.
    rebuild();
    // The look-up waits for the next turn of the event loop, so the constructor doesn't wait for
    // it. With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { loadDefaultProfileCapabilities(); });
}

QCoro::Task<> ReceiptPreviewScreen::open(QWidget *navigator, ReceiptType type, ReceiptData data,
                                         ReceiptPreviewDependencies dependencies)
{
    // Without a navigator nothing is shown and the task completes at once.
    if (!navigator)
        co_return;
    ReceiptPreviewScreen *screen = nullptr;
    if (auto *stack = qobject_cast<QStackedWidget *>(navigator)) {
        screen = new ReceiptPreviewScreen(type, std::move(data), std::move(dependencies), stack);
        stack->addWidget(screen);
        stack->setCurrentWidget(screen);
    } else {
        screen = new ReceiptPreviewScreen(type, std::move(data), std::move(dependencies), navigator);
        // A plain widget has no pages to switch, so the preview covers it at its present size and
        // is raised above its siblings.
        screen->setGeometry(navigator->rect());
        screen->raise();
        screen->show();
    }
    // The relay lives in this task, so the task resumes however the page goes away.
    DialogAnswerRelay relay;
    // Connected before the wait begins, with no return to the event loop in between, so the signal
    // can't be missed.
    QObject::connect(screen, &QObject::destroyed, &relay, &DialogAnswerRelay::answered);
    co_await SignalAwait(&relay, &DialogAnswerRelay::answered);
}

QString ReceiptPreviewScreen::title() const
{
    // The paper width is left out until the look-up has finished. After that 80 mm reads "Receipt
    // Preview · 80mm", also when the look-up failed and the defaults stayed.
    if (!m_loaded)
        return u"Receipt Preview"_s;
    return u"Receipt Preview · "_s + QString::number(m_capabilities.paperWidthMm) + u"mm"_s;
}

// One job can consist of several parts. Each is formatted at the same width, and the join leaves
// one empty row between them. Markup characters are still in the result: the on-screen text
// interprets them and the PDF document removes them.
QString ReceiptPreviewScreen::buildReceipt() const
{
    const int width = m_capabilities.charsPerLine;
    QStringList texts;
    for (const ReceiptType part : PrinterManager::printableParts(m_type, m_data))
        texts << partText(part, m_data, width);
    return texts.join(u"\n\n"_s);
}

// A path of nothing but spaces counts as no logo. True also guarantees that logoPath holds a
// value, which rebuild relies on when it dereferences it.
bool ReceiptPreviewScreen::showsLogo() const
{
    return m_type != ReceiptType::kot && m_capabilities.supportsRasterLogo &&
           !m_data.logoPath.value_or(QString()).trimmed().isEmpty();
}

void ReceiptPreviewScreen::loadDefaultProfileCapabilities()
{
    // The old state is kept so that the comparison below can tell whether the sheet would look
    // different.
    const PrinterCapabilities before = m_capabilities;
    const bool logoBefore = showsLogo();
    try {
        // With no default profile the current capabilities stay in place.
        if (const auto profile = profiles().getDefaultProfile())
            m_capabilities = profile->capabilities;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Receipt preview: printer look-up failed: "_s
                                    + QString::fromUtf8(e.what());
    }
    // Set before the title is made again, because title() reads it, and set after a failure too.
    m_loaded = true;
    // The sheet is laid out again only when the printer changes what it shows.
    const bool sameSheet = before.charsPerLine == m_capabilities.charsPerLine &&
                           (before.paperWidthMm > 58) == (m_capabilities.paperWidthMm > 58) &&
                           logoBefore == showsLogo();
    // Going from 80 to 76 mm with the same characters per line and logo changes only the title, so
    // the sheet is kept. Going from 80 to 58 mm crosses the sheet width limit and rebuilds it.
    if (sameSheet)
        m_title->setText(title());
    else
        rebuild();
}

void ReceiptPreviewScreen::rebuild()
{
    m_title->setText(title());
    // Has no parent yet; the paper frame adopts it when it puts it in its layout.
    auto *content = new QWidget;
    content->setObjectName(u"receiptPaperContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (showsLogo())
        column->addWidget(new LogoPreview(*m_data.logoPath, LogoPreview::DefaultHeight, content));
    auto *text = new ReceiptMarkupText(buildReceipt(), ReceiptMarkupText::receiptFont(receiptTextPx),
                                       ReceiptPaperFrame::inkColor(), content);
    // The 420 pixel sheet loses 16 on each side to the frame's margins, so the columns have 388
    // pixels to fit in; the 320 pixel sheet leaves 288.
    text->setFitColumns(m_capabilities.charsPerLine);
    column->addWidget(text);
    const int width = m_capabilities.paperWidthMm > 58 ? WideSheet : NarrowSheet;

    auto *holder = new QWidget;
    holder->setObjectName(u"receiptPreviewSheetHolder"_s);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 24, 24, 32);
    // Replaces the pointer paperFrame() hands out. One obtained earlier is no longer valid after a
    // rebuild, so callers shouldn't keep it.
    m_frame = new ReceiptPaperFrame(content, width, holder);
    row->addStretch(1);
    // Aligned to the top, the sheet keeps its own height instead of stretching down a tall window.
    row->addWidget(m_frame, 0, Qt::AlignTop);
    row->addStretch(1);
    // The old sheet goes with the old holder.
    m_scroll->setWidget(holder);
    // Has to come after setWidget, which switches the background filling on.
    holder->setAutoFillBackground(false); // the backdrop shows through
}

QCoro::Task<> ReceiptPreviewScreen::directPrint()
{
    // The user can close the page while the job is running; this pointer turns null when the page
    // is deleted.
    QPointer self(this);
    std::optional<PrinterProfile> profile;
    try {
        // Looked up afresh, so a default printer changed since the page was opened is the one
        // used, even though the sheet keeps its layout.
        profile = profiles().getDefaultProfile();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Direct print failed: "_s + QString::fromUtf8(e.what());
        // Nothing has been awaited yet, so the page can still be used directly here.
        ScaledAppToast::show(this, ToastType::error, u"Print failed"_s);
        co_return;
    }
    if (!profile) {
        ScaledAppToast::show(this, ToastType::info, u"No printer configured"_s);
        co_return;
    }
    auto job = queue().printJob(m_data, *profile, m_type);
    const PrintResult result = co_await std::move(job);
    // With the page deleted or its navigator out of sight the outcome is not shown. The job itself
    // has already finished by then.
    if (!self || !self->navigatorShown())
        co_return;
    if (result.success)
        ScaledAppToast::show(self->toastContext(), ToastType::success, u"Printing..."_s);
    else
        ScaledAppToast::show(self->toastContext(), ToastType::error, result.failureMessage());
}

QCoro::Task<> ReceiptPreviewScreen::printWithDialog()
{
    QPointer self(this);
    bool failed = false;
    try {
        // The lines are broken at the receipt printer's characters per line, as on screen,
        // whatever paper the dialog's printer uses.
        ReceiptPdfDocument document(buildReceipt());
        // A local copy keeps the callable and its captures alive through the wait, even when the
        // page and its dependencies are deleted meanwhile.
        ReceiptPrintDialog dialog = m_deps.printDialog ? m_deps.printDialog : systemPrintDialog();
        auto shown = dialog(this, std::move(document));
        co_await std::move(shown);
    } catch (const std::exception &e) {
        // The failure is only noted here, so that both outcomes go through the same check and
        // toast below.
        qWarning().noquote() << u"Print dialog failed: "_s + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!self || !self->navigatorShown())
        co_return;
    ScaledAppToast::show(self->toastContext(), ToastType::info,
                         failed ? u"Print failed"_s : u"Print dialog opened"_s);
}

void ReceiptPreviewScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A child that already has the focus keeps it. With no focus widget at all the test is false
    // too, and the page takes the focus.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void ReceiptPreviewScreen::closePage()
{
    // Removing a page from the stack doesn't delete it. The last remaining page is shown next: of
    // three pages with the preview on top, index 1 becomes current.
    if (auto *stack = qobject_cast<QStackedWidget *>(parentWidget())) {
        stack->removeWidget(this);
        if (stack->count() > 0)
            stack->setCurrentIndex(stack->count() - 1);
    } else {
        hide();
    }
    // Deferred because this usually runs inside a signal from the back button or the shortcut,
    // both children of the page. The deletion then emits destroyed, which open waits for.
    deleteLater();
}

bool ReceiptPreviewScreen::navigatorShown() const
{
    // False as well when the page was made without a parent or the navigator has been deleted.
    return m_navigator && m_navigator->isVisible();
}

QWidget *ReceiptPreviewScreen::toastContext() const
{
    // A closed page is hidden but may not be deleted yet; the toast then goes on the navigator.
    // Callers test navigatorShown() first, so that pointer isn't null.
    return isVisible() ? const_cast<ReceiptPreviewScreen *>(this) : m_navigator.data();
}

PrinterProfileRepository &ReceiptPreviewScreen::profiles() const
{
    // A repository passed in is used but not owned, so it must outlive the page; the same holds
    // for the queue below.
    return m_deps.profiles ? *m_deps.profiles : PrinterProfileRepository::instance();
}

ReceiptPrintQueue &ReceiptPreviewScreen::queue() const
{
    return m_deps.queue ? *m_deps.queue : ReceiptPrintQueue::instance();
}

ReceiptPrintDialog ReceiptPreviewScreen::systemPrintDialog()
{
    return [](QWidget *parent, ReceiptPdfDocument document) -> QCoro::Task<> {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        // Deleted once it has answered, not on close: that deletion would come before the queued
        // answer and drop it, and the wait would never end.
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parent);
        dialog->setWindowTitle(QStringLiteral("Print receipt"));
        // Opens without blocking, so the event loop keeps running while the coroutine waits for
        // the answer.
        dialog->open();
        const std::optional<int> result = co_await SignalAwait(dialog.data(), &QDialog::finished);
        if (dialog)
            dialog->deleteLater();
        // An empty result is unequal to Accepted too, so it ends the task quietly, just as a
        // cancel does.
        if (result != QDialog::Accepted)
            co_return;
        const QString file = printer->outputFileName();
        // For PDF output with a file name the document writes its own PDF, replacing what the file
        // held; other output is painted on the printer.
        if (printer->outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
            QFile out(file);
            // write returns a negative count on failure and isn't attempted when opening failed.
            // The exception travels through the awaited task to the caller, as does one thrown by
            // paint.
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                out.write(document.toPdf()) < 0)
                throw AppException(QStringLiteral("The receipt could not be saved"));
            co_return;
        }
        document.paint(*printer);
    };
}
