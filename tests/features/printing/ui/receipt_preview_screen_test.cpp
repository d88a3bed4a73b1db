#include "features/printing/ui/receipt_preview_screen.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/printing/escpos_generator.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/receipt_markup.h"
#include "features/printing/receipt_print_queue.h"
#include "features/printing/tcp_printer_connection.h"
#include "features/printing/ui/logo_preview.h"
#include "features/printing/ui/receipt_markup_text.h"
#include "features/printing/ui/receipt_paper_frame.h"
#include "features/printing/ui/torn_edge_clipper.h"
#include "features/printing/receipt_fixtures.h"
#include "support/fake_keychain.h"
#include "support/loopback_printer.h"
#include "support/temp_data_folder.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QRegularExpression>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class ReceiptPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {}); // toasts stay
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
        PrinterManager::Dependencies deps;
        deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
            return std::make_shared<TcpPrinterConnection>(p.value, port);
        };
        PrinterManager::Timing timing;
        timing.retryPause = 1ms;
        manager = std::make_unique<PrinterManager>(deps, timing);
        queue = std::make_unique<PrinterManagerQueue>(*manager);
        navigator = new QStackedWidget;
        navigator->addWidget(new QLabel(u"Billing"_s));
        navigator->resize(1200, 800);
        navigator->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator));
    }
    void TearDown() override
    {
        delete navigator.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        queue.reset();
        manager.reset();
        profiles.reset();
        HiveService::resetForTesting();
    }

    PrinterProfile addPrinter(int paperWidth = 80, bool rasterLogo = false)
    {
        PrinterProfile profile = PrinterProfile::create();
        profile.value = u"127.0.0.1"_s;
        profile.capabilities = PrinterCapabilities::forPaperWidth(paperWidth);
        profile.capabilities.supportsRasterLogo = rasterLogo;
        profiles->saveProfile(profile);
        return profile;
    }

    ReceiptPreviewDependencies deps()
    {
        return {profiles.get(), queue.get(),
                [this](QWidget *, ReceiptPdfDocument document) -> QCoro::Task<> {
                    if (dialogFails)
                        throw std::runtime_error("no printers");
                    documents.append(document.text());
                    co_return;
                }};
    }

    // A preview pushed on the navigator, as the print fallback opens it, with its look-up done.
    ReceiptPreviewScreen *openPreview(ReceiptType type, const ReceiptData &data, bool load = true)
    {
        auto *screen = new ReceiptPreviewScreen(type, data, deps(), navigator);
        navigator->addWidget(screen);
        navigator->setCurrentWidget(screen);
        if (load)
            QCoreApplication::processEvents();
        return screen;
    }

    QStringList toasts() const
    {
        QStringList out;
        for (auto *toast : navigator->findChildren<ScaledAppToast *>())
            out << Enums::name(toast->type()) + u": "_s + toast->message();
        return out;
    }

    static QStringList shownLines(ReceiptPreviewScreen *screen)
    {
        auto *text = screen->paperFrame()->findChild<ReceiptMarkupText *>();
        return text ? text->toPlainText().split(u'\n') : QStringList();
    }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    LoopbackPrinter printer;
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<PrinterManager> manager;
    std::unique_ptr<PrinterManagerQueue> queue;
    QPointer<QStackedWidget> navigator;
    QStringList documents;
    bool dialogFails = false;
};

// The lines a receipt text shows on paper: markup read, an empty line kept as one blank.
QStringList paperLines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(u'\n')) {
        QString shown;
        if (ReceiptMarkup::hasMarkup(line))
            shown = ReceiptMarkup::parse(line).text;
        else if (ReceiptMarkup::hasInlineBold(line))
            for (const auto &run : ReceiptMarkup::parseInlineSegments(line))
                shown += run.text;
        else
            shown = line;
        out << (shown.isEmpty() ? u" "_s : shown);
    }
    return out;
}

// Runs the event loop until the condition holds (a print answers within its own bound).
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 20000);
}

} // namespace

TEST_F(ReceiptPreviewTest, LaysOutAtTheDefaultPrintersWidthOnceItIsKnown)
{
    const ReceiptData bill = sampleReceipt();
    // No printer: the default 80 mm layout, and the title says so once the look-up is done.
    auto *screen = openPreview(ReceiptType::customer, bill, false);
    auto *title = screen->findChild<QLabel *>(u"receiptPreviewTitle"_s);
    EXPECT_EQ(title->text(), u"Receipt Preview"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), u"Receipt Preview · 80mm"_s);
    EXPECT_EQ(screen->paperFrame()->sheetRect().width(), ReceiptPreviewScreen::WideSheet);
    EXPECT_EQ(screen->buildReceipt(), ReceiptFormatter::previewCustomer(bill, 48));
    EXPECT_EQ(shownLines(screen), paperLines(screen->buildReceipt()));
    screen->closePage();

    // A 58 mm printer: the narrow sheet and the text at its 32 characters.
    addPrinter(58);
    screen = openPreview(ReceiptType::kotCustomerAndTax, bill, false);
    EXPECT_EQ(screen->paperFrame()->sheetRect().width(), ReceiptPreviewScreen::WideSheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->findChild<QLabel *>(u"receiptPreviewTitle"_s)->text(),
              u"Receipt Preview · 58mm"_s);
    EXPECT_EQ(screen->paperFrame()->sheetRect().width(), 320);
    EXPECT_EQ(shownLines(screen), paperLines(screen->buildReceipt()));
    // The three parts in print order, one blank line between them.
    EXPECT_EQ(screen->buildReceipt(), ReceiptFormatter::previewKot(bill, 32) + u"\n\n"_s +
                                          ReceiptFormatter::previewCustomer(bill, 32) + u"\n\n"_s +
                                          ReceiptFormatter::previewTax(bill, 32));
}

TEST_F(ReceiptPreviewTest, TheLogoShowsOnlyOnBillsForAPrinterThatPrintsIt)
{
    QTemporaryDir dir;
    const QString logo = dir.filePath(u"logo.png"_s);
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(logo));
    const QString notAnImage = dir.filePath(u"notes.txt"_s);
    QFile(notAnImage).open(QIODevice::WriteOnly);

    struct Case
    {
        const char *name;
        ReceiptType type;
        bool rasterLogo;
        QString path;
        bool shows;   // showsLogo
        bool picture; // an image is drawn
    };
    const Case cases[] = {
        {"a bare KOT never", ReceiptType::kot, true, logo, false, false},
        {"KOT and bill", ReceiptType::kotAndCustomer, true, logo, true, true},
        {"bill", ReceiptType::customer, true, logo, true, true},
        {"no raster logo on the printer", ReceiptType::customer, false, logo, false, false},
        {"a path of spaces", ReceiptType::tax, true, u"   "_s, false, false},
        {"not an image: no picture, no error", ReceiptType::customer, true, notAnImage, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)).clear();
        addPrinter(80, c.rasterLogo);
        ReceiptData bill = sampleReceipt();
        bill.logoPath = c.path;
        auto *screen = openPreview(c.type, bill);
        EXPECT_EQ(screen->showsLogo(), c.shows);
        auto *shown = screen->paperFrame()->findChild<LogoPreview *>();
        EXPECT_EQ(shown != nullptr && shown->hasImage() && shown->isVisible(), c.picture);
        screen->closePage();
    }
}

TEST_F(ReceiptPreviewTest, MarkupLinesBecomeRowsOfThePaper)
{
    const QChar C = ReceiptMarkup::Centre, B = ReceiptMarkup::Bold, L = ReceiptMarkup::Large,
                on = ReceiptMarkup::BoldOn, off = ReceiptMarkup::BoldOff;
    const QString text = QString(C) + B + L + u'\n'  // prefix bytes only
                         + B + u"TOTAL\n"            // bold, left
                         + C + L + u"THANKS\n"       // large: bold and centred
                         + u"a" + on + u"b" + off + u"c\n" // inline bold run
                         + u"x" + off + u"y\n"       // no BoldOn: shown unchanged
                         + u"plain";
    ReceiptMarkupText shown(text, ReceiptMarkupText::receiptFont(12.5), Qt::black);
    shown.resize(400, shown.height());

    struct Run
    {
        QString text;
        bool bold;
    };
    struct Row
    {
        Qt::Alignment align;
        QList<Run> runs;
    };
    const QList<Row> expected = {
        {Qt::AlignHCenter, {{u" "_s, false}}},
        {Qt::AlignLeft, {{u"TOTAL"_s, true}}},
        {Qt::AlignHCenter, {{u"THANKS"_s, true}}},
        {Qt::AlignLeft, {{u"a"_s, false}, {u"b"_s, true}, {u"c"_s, false}}},
        {Qt::AlignLeft, {{u"x"_s + off + u"y"_s, false}}},
        {Qt::AlignLeft, {{u"plain"_s, false}}},
    };
    const QTextDocument *doc = shown.document();
    ASSERT_EQ(doc->blockCount(), expected.size());
    QTextBlock block = doc->begin();
    for (const Row &row : expected) {
        SCOPED_TRACE(block.text().toStdString());
        EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, row.align);
        EXPECT_EQ(block.blockFormat().lineHeight(), ReceiptMarkupText::LineHeightPercent);
        QList<Run> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs.append({it.fragment().text(),
                         it.fragment().charFormat().fontWeight() == QFont::Bold});
        ASSERT_EQ(runs.size(), row.runs.size());
        for (int i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, row.runs[i].text);
            EXPECT_EQ(runs[i].bold, row.runs[i].bold);
        }
        block = block.next();
    }
    // An empty line keeps the height of a line.
    EXPECT_GT(doc->documentLayout()->blockBoundingRect(doc->begin()).height(), 5);

    // Selecting and copying gives the words without any markup byte.
    shown.selectAll();
    shown.copy();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(u"THANKS"_s));
    EXPECT_FALSE(copied.contains(C) || copied.contains(B) || copied.contains(on));
}

// The real system dialog: accepted with a PDF file as the output ("Print to File"), the receipt is
// written there and the wait ends.
TEST(ReceiptSystemPrintDialog, TheAcceptedDialogPrintsTheReceipt)
{
    QWidget parent;
    parent.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"receipt.pdf"_s);
    QCoro::Task<> printing = ReceiptPreviewScreen::systemPrintDialog()(
        &parent, ReceiptPdfDocument(u"TABLE 4\nPaneer Tikka  1  240.00\nTOTAL  240.00"_s));
    QCoreApplication::processEvents();
    auto *dialog = parent.findChild<QPrintDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Print receipt"_s);
    auto *file = dialog->findChild<QLineEdit *>(u"filename"_s);
    ASSERT_NE(file, nullptr);
    file->setText(path);
    dialog->accept();
    for (int i = 0; i < 5 && !printing.isReady(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(printing.isReady()) << "the wait for the dialog's answer never ended";
    QProcess text;
    text.start(u"pdftotext"_s, {path, u"-"_s});
    ASSERT_TRUE(text.waitForFinished(10000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(u"Paneer Tikka"_s));
}

TEST(TornEdgeClipper, TeethAlternateFromTheBottomAlongAWidthOf100)
{
    const QPainterPath path = TornEdgeClipper().getClip(QSizeF(100, 60));
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    // Top left, top right, down the right side to 8 above the bottom.
    ASSERT_GE(points.size(), 4);
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(100, 0));
    EXPECT_EQ(points[2], QPointF(100, 52));
    // Strokes ending at 92, 84, ..., 4 and -4, the first at the bottom.
    QList<QPointF> expected;
    bool down = true;
    for (int x = 92; x >= -4; x -= 8, down = !down)
        expected.append(QPointF(x, down ? 60 : 52));
    EXPECT_EQ(expected.size(), 13);
    EXPECT_EQ(points.mid(3, expected.size()), expected);
    // Then back to the left side and closed at the top left corner.
    EXPECT_EQ(points[3 + expected.size()], QPointF(0, 52));
    EXPECT_EQ(points.last(), QPointF(0, 0));
}

TEST_F(ReceiptPreviewTest, DirectPrintTellsWhatBecameOfTheJob)
{
    const ReceiptData bill = sampleReceipt();
    auto *screen = openPreview(ReceiptType::customer, bill);
    auto *direct = screen->findChild<FlatIconButton *>(u"receiptPreviewDirectPrint"_s);
    EXPECT_EQ(direct->toolTip(), u"Direct Print"_s);
    QTest::mouseClick(direct, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts(), QStringList{u"info: No printer configured"_s});
    screen->closePage();

    // Two quick taps: one receipt on the printer, two toasts.
    const PrinterProfile profile = addPrinter(80);
    screen = openPreview(ReceiptType::customer, bill);
    direct = screen->findChild<FlatIconButton *>(u"receiptPreviewDirectPrint"_s);
    QTest::mouseClick(direct, Qt::LeftButton);
    QTest::mouseClick(direct, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return toasts().size() == 3; }));
    EXPECT_EQ(toasts().count(u"success: Printing..."_s), 2);
    const ReceiptCharset onPaper = ReceiptCharset::forCodePage(profile.capabilities.codepage);
    const QByteArray once = ESCPOSGenerator::fromText(
        ReceiptFormatter::previewCustomer(bill, 48, onPaper), profile.capabilities,
        PrinterManager::upiQrDataFor(ReceiptType::customer, bill, profile.capabilities));
    // A kitchen ticket after them: whatever the taps sent came first.
    const QByteArray ticket = ESCPOSGenerator::fromText(
        ReceiptFormatter::previewKot(bill, 48, onPaper), profile.capabilities,
        PrinterManager::upiQrDataFor(ReceiptType::kot, bill, profile.capabilities));
    ASSERT_TRUE(syncWait(manager->printJob(bill, profile, ReceiptType::kot)).success);
    ASSERT_TRUE(printer.waitForBytes(once.size() + ticket.size()));
    EXPECT_EQ(printer.received(), once + ticket);
    EXPECT_TRUE(screen->isVisible()); // the screen stays open

    // A printer that refuses the connection: the error's own words.
    printer.refuse();
    manager->disconnect(profile.id);
    QTest::mouseClick(direct, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return toasts().size() == 4; }));
    EXPECT_EQ(toasts().last().toStdString(), "error: Could not reach the network printer");
}

TEST_F(ReceiptPreviewTest, PrintingThroughTheDialogRunsOnOverPagesWithoutMarkup)
{
    // 200 lines of a kitchen ticket are more than one page holds.
    ReceiptData bill = sampleReceipt();
    QList<ReceiptItem> items;
    for (int i = 1; i <= 200; ++i) {
        ReceiptItem item;
        item.name = u"Item %1"_s.arg(i);
        item.qty = 1;
        item.price = 10;
        items.append(item);
    }
    bill.items = items;
    auto *screen = openPreview(ReceiptType::kot, bill);
    QTest::mouseClick(screen->findChild<FlatIconButton *>(u"receiptPreviewPrint"_s),
                      Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts(), QStringList{u"info: Print dialog opened"_s});
    ASSERT_EQ(documents.size(), 1);
    for (int c = 1; c <= 5; ++c)
        EXPECT_FALSE(documents.first().contains(QChar(c)));

    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QString(ReceiptMarkup::Bold) + u"line %1"_s.arg(i);
    const QByteArray pdf = ReceiptPdfDocument(lines.join(u'\n')).toPdf();
    QTemporaryDir dir;
    const QString file = dir.filePath(u"receipt.pdf"_s);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
    }
    QProcess info;
    info.start(u"pdfinfo"_s, {file});
    ASSERT_TRUE(info.waitForFinished(10000));
    const auto pages = QRegularExpression(u"Pages:\\s+(\\d+)"_s)
                           .match(QString::fromUtf8(info.readAllStandardOutput()));
    ASSERT_TRUE(pages.hasMatch());
    EXPECT_GE(pages.captured(1).toInt(), 2); // not cut to one page
    QProcess toText;
    toText.start(u"pdftotext"_s, {u"-layout"_s, file, u"-"_s});
    ASSERT_TRUE(toText.waitForFinished(10000));
    const QString printed = QString::fromUtf8(toText.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(u"line 1\n"_s));
    EXPECT_LT(printed.indexOf(u"line 199\n"_s), printed.indexOf(u"line 200"_s));
    EXPECT_TRUE(printed.contains(u"line 200"_s)); // the end of a long bill is kept
    EXPECT_EQ(printed.count(u"line "_s), 200);
    EXPECT_FALSE(printed.contains(QChar(ReceiptMarkup::Bold)));

    dialogFails = true;
    QTest::mouseClick(screen->findChild<FlatIconButton *>(u"receiptPreviewPrint"_s),
                      Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts().last(), u"info: Print failed"_s);
}

TEST_F(ReceiptPreviewTest, OpensAsAPageAndCompletesWhenClosed)
{
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await ReceiptPreviewScreen::open(navigator, ReceiptType::customer, sampleReceipt(),
                                            deps());
        done = true;
    };
    auto task = run();
    QCoreApplication::processEvents();
    auto *screen = qobject_cast<ReceiptPreviewScreen *>(navigator->currentWidget());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(navigator->count(), 2);
    EXPECT_FALSE(done);
    QTest::mouseClick(screen->findChild<FlatIconButton *>(u"receiptPreviewBack"_s),
                      Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    syncWait(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_EQ(navigator->count(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(navigator->currentWidget())->text(), u"Billing"_s);
}

// Esc did nothing on the receipt preview: the cashier had to reach for Back.
TEST_F(ReceiptPreviewTest, EscLeavesThePreviewAsBackDoes)
{
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await ReceiptPreviewScreen::open(navigator, ReceiptType::customer, sampleReceipt(),
                                            deps());
        done = true;
    };
    auto task = run();
    QCoreApplication::processEvents();
    auto *screen = qobject_cast<ReceiptPreviewScreen *>(navigator->currentWidget());
    ASSERT_NE(screen, nullptr);
    QPointer<ReceiptPreviewScreen> page(screen);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen,
                    Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(navigator->count(), 1);
    if (page) // still open: Back ends the wait
        QTest::mouseClick(page->findChild<FlatIconButton *>(u"receiptPreviewBack"_s),
                          Qt::LeftButton);
    syncWait(std::move(task));
}
