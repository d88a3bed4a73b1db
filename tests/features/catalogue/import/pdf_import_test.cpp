/*
 * Drives the PDF import from the picked file to the preview, with a scripted server reply in
 * between. Files are either real PDFs drawn in memory or hand-written broken ones, and run() folds
 * the two expected endings, a preview or a format message, into one variant. The upload count then
 * shows whether a file was refused locally or reached the server. Tests set the reply before they
 * call run(), because the request happens inside it.
 */
#include "import_fixture.h"

#include "features/catalogue/import/import_format_exception.h"
#include "features/catalogue/import/pdf_import_check.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

using namespace Qt::StringLiterals;

namespace {

// The writer supplies the first page itself, so newPage() is called only from the second one on:
// pages = 2 draws, adds one page and draws again.
QByteArray pdfOfPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, u"Menu page %1"_s.arg(i + 1));
    }
    // The painter and the writer are still alive at the return, so end() is what completes the
    // document in bytes before they are handed back.
    painter.end();
    return bytes;
}

// A one-page document under the standard security handler whose user password is not empty:
// it opens only with a password.
QByteArray lockedPdf()
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <"
            + QByteArray(64, 'b') + "> >>",
    };
    // Each offset is taken before its object is appended, because the cross-reference table must
    // hold the byte where "1 0 obj", "2 0 obj" and so on begin.
    for (int i = 0; i < 4; ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Five entries: the free entry 0 and the four objects. Each entry is exactly 20 bytes long,
    // which is why the offsets are padded to ten digits and a space stands before the line break.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<" + QByteArray(32, 'c') + "> <"
           + QByteArray(32, 'c') + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

const QString unreadable = QString::fromUtf8(PdfImportCheck::UnreadableMessage);
const QString tooLarge = QString::fromUtf8(PdfImportCheck::TooLargeMessage);

} // namespace

class PdfImport : public ImportFixture
{
protected:
    // The preview of the picked PDF, or the message of the ImportFormatException it threw.
    std::variant<ImportPreview, QString> run()
    {
        try {
            std::optional<ImportPreview> preview =
                syncWait(ProductImportService::pickAndBuildPreviewFromPdf());
            if (!preview)
                return u"<none>"_s;
            return *preview;
        } catch (const ImportFormatException &e) {
            return e.message();
        }
    }
    // Counts requests that arrived at the extraction path; zero means the file was turned away
    // before any upload.
    int uploads() const { return server.countOf(QString::fromLatin1(ProductImportService::ExtractPdfPath)); }
};

TEST_F(PdfImport, UploadsTheFileAndReadsTheReply)
{
    const QByteArray pdf = pdfOfPages(2);
    pick(u"Menu \"Dec\"\r\n.pdf"_s, pdf);
    // Only the first row can become a product. The other two lack a name or a price and are
    // dropped without an issue, as the empty issues list below checks.
    server.setPdfExtraction(LoopbackCloudServer::Reply::json(QJsonObject{
        {u"products"_s,
         QJsonArray{QJsonObject{{u"name"_s, u" Veg Thali "_s},
                                {u"price"_s, 180},
                                {u"category"_s, u"  "_s},
                                {u"food_type"_s, u"Non-Veg"_s},
                                {u"product_code"_s, QJsonValue()},
                                {u"stock_quantity"_s, 12.5},
                                {u"low_stock_threshold"_s, 5e10}},
                    QJsonObject{{u"name"_s, u""_s}, {u"price"_s, 10}},
                    QJsonObject{{u"name"_s, u"No price"_s}, {u"price"_s, QJsonValue()}}}},
        {u"warnings"_s, QJsonArray{u"Page 2 was blurry"_s, 7}}}));
    const auto outcome = run();
    // The message is read only when the assertion fails, that is, when the variant really holds
    // the text.
    ASSERT_TRUE(std::holds_alternative<ImportPreview>(outcome)) << std::get<QString>(outcome).toStdString();
    const ImportPreview &preview = std::get<ImportPreview>(outcome);
    EXPECT_EQ(offered.value(0), QStringList{u"pdf"_s});
    ASSERT_EQ(preview.newProducts.size(), 1);
    const Product &thali = preview.newProducts[0];
    EXPECT_EQ(thali.name, u"Veg Thali"_s);
    // The category in the reply is only blanks, which counts as no category.
    EXPECT_EQ(thali.category, u"Uncategorized"_s);
    EXPECT_EQ(thali.foodType, FoodType::nonVeg);
    // 12.5 is rounded up to a whole number.
    EXPECT_EQ(thali.stockQuantity, 13);
    EXPECT_EQ(thali.lowStockThreshold, 10); // beyond int: none, so the default
    // A warning that is not a text is kept in its written form, so the number 7 becomes "7".
    EXPECT_EQ(preview.notes, (QStringList{u"Page 2 was blurry"_s, u"7"_s}));
    EXPECT_TRUE(preview.issues.isEmpty());

    ASSERT_EQ(uploads(), 1);
    const LoopbackCloudServer::Request request =
        server.requestsTo(QString::fromLatin1(ProductImportService::ExtractPdfPath)).value(0);
    EXPECT_EQ(request.header("Authorization"), "access-0");
    const auto parts = request.formParts();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].name, "file");
    // The name cannot break out of its quotes or add header lines.
    EXPECT_EQ(parts[0].fileName, QByteArray("Menu %22Dec%22%0D%0A.pdf"));
    EXPECT_EQ(parts[0].bytes, pdf);
}

TEST_F(PdfImport, EmptyReplyWithWarnings)
{
    pick(u"menu.pdf"_s, pdfOfPages(1));
    // Null in place of the product list reads as no products, while a list with a wrong element is
    // refused, as ReplyOfAnotherShapeIsUnreadable shows.
    server.setPdfExtraction(LoopbackCloudServer::Reply::json(
        QJsonObject{{u"products"_s, QJsonValue()}, {u"warnings"_s, QJsonArray{u"a"_s, u"b"_s}}}));
    const auto outcome = run();
    ASSERT_TRUE(std::holds_alternative<ImportPreview>(outcome));
    EXPECT_TRUE(std::get<ImportPreview>(outcome).isEmpty());
    EXPECT_EQ(std::get<ImportPreview>(outcome).notes.size(), 2);
}

TEST_F(PdfImport, FailedRequests)
{
    pick(u"menu.pdf"_s, pdfOfPages(1));
    struct Case
    {
        const char *name;
        LoopbackCloudServer::Reply reply;
        QString expected;
    };
    // A detail from the server reaches the person: a text as it is, anything else as compact JSON.
    // Without a detail, or without an answer, the general unreadable message takes its place.
    const Case cases[] = {
        {"detail text", LoopbackCloudServer::Reply::error(422, u"Scanned menus are not supported"_s),
         u"Scanned menus are not supported"_s},
        {"detail not a text",
         LoopbackCloudServer::Reply::json(QJsonObject{{u"detail"_s, QJsonArray{1, 2}}}, 400),
         u"[1,2]"_s},
        {"no detail", LoopbackCloudServer::Reply::json(QJsonObject{{u"error"_s, u"x"_s}}, 500),
         unreadable},
        {"no answer", LoopbackCloudServer::Reply::dropped(), unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setPdfExtraction(c.reply);
        const auto outcome = run();
        ASSERT_TRUE(std::holds_alternative<QString>(outcome));
        EXPECT_EQ(std::get<QString>(outcome), c.expected);
    }
}

TEST_F(PdfImport, ReplyOfAnotherShapeIsUnreadable)
{
    pick(u"menu.pdf"_s, pdfOfPages(1));
    const QJsonObject textPrice{
        {u"products"_s, QJsonArray{QJsonObject{{u"name"_s, u"Tea"_s}, {u"price"_s, u"120"_s}}}}};
    // Three wrong shapes: a price sent as text, which is not converted to 120, a list at the top
    // level, and a product that is not an object.
    for (const QJsonValue &reply : {QJsonValue(textPrice), QJsonValue(QJsonArray{1}),
                                    QJsonValue(QJsonObject{{u"products"_s, QJsonArray{1}}})}) {
        server.setPdfExtraction(LoopbackCloudServer::Reply::json(reply));
        // Handlers are tried in order, so the format exception is listed before the general one to
        // be told apart from it.
        try {
            (void)syncWait(ProductImportService::pickAndBuildPreviewFromPdf());
            ADD_FAILURE() << "accepted";
        } catch (const ImportFormatException &) {
            ADD_FAILURE() << "an unexpected reply is not a format message";
        } catch (const std::exception &) {
        }
    }
}

TEST_F(PdfImport, DamagedOrOversizedFilesAreNotUploaded)
{
    pick(u"menu.pdf"_s, "%PDF-1.4\nthis is not a document\n");
    EXPECT_EQ(std::get<QString>(run()), unreadable);
    pick(u"menu.pdf"_s, lockedPdf());
    EXPECT_EQ(std::get<QString>(run()), unreadable);
    pick(u"menu.pdf"_s, pdfOfPages(PdfImportCheck::MaxPages + 1));
    EXPECT_EQ(std::get<QString>(run()), tooLarge);
    // One page, so the page limit cannot be the reason. The appended blanks alone reach MaxBytes,
    // and the document before them takes the file over it.
    QByteArray huge = pdfOfPages(1);
    huge.append(QByteArray(PdfImportCheck::MaxBytes, ' '));
    pick(u"menu.pdf"_s, huge);
    EXPECT_EQ(std::get<QString>(run()), tooLarge);
    EXPECT_EQ(uploads(), 0);

    // The page limit is inclusive: exactly MaxPages is still uploaded, and it is the only upload
    // of this test.
    pick(u"menu.pdf"_s, pdfOfPages(PdfImportCheck::MaxPages));
    EXPECT_TRUE(std::holds_alternative<ImportPreview>(run()));
    EXPECT_EQ(uploads(), 1);
}
