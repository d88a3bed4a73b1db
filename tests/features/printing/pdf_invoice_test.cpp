/*
 * Renders receipts to PDF and reads them back as text, so the checks see what a person could find
 * or copy in the invoice. The external tool pdftotext does the reading and has to be on the path.
 * These tests start from one sample bill, change a few fields where needed and look for strings
 * that must or must not appear. Others call the text helpers, the logo and font loaders and the
 * saving of files directly, with a temporary data folder where files are written.
 */
#include "features/printing/pdf_receipt_service.h"
#include "features/printing/whatsapp_invoice_components.h"

#include "core/exceptions/app_exception.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The text of a PDF as a reader copies it out, one page after another (pages end in a form
// feed).
QString pdfText(const QByteArray &pdf)
{
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one; after a failure the caller gets whatever text came out.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(pdf);
    // The tool opens the file by name, so buffered bytes have to be on disk before it starts. The
    // file is removed when it goes out of scope, after the wait for the tool.
    file.flush();
    QProcess tool;
    // The final "-" sends the text to standard output, and UTF-8 output keeps characters such as
    // "·" and any ligature comparable.
    tool.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, file.fileName(), u"-"_s});
    EXPECT_TRUE(tool.waitForFinished(30000)) << "pdftotext did not finish";
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

ReceiptItem line(const QString &name, int qty, double price)
{
    ReceiptItem item;
    item.name = name;
    item.qty = qty;
    item.price = price;
    return item;
}

// A café bill whose names hold the letter pairs that fonts join into ligatures.
ReceiptData cafeBill()
{
    // This line comes to 360: 2 x 150 for the coffees plus 2 x 30 for the shots. The add-on
    // quantity counts for the line, not for each cup, which would give 420.
    ReceiptItem coffee = line(u"Filter Coffee"_s, 2, 150);
    coffee.variant = u"Large"_s;
    coffee.addons = QList<SelectedAddOn>{SelectedAddOn(u"a1"_s, u"Extra Shot"_s, 30, 2, true, 5)};
    coffee.specialNotes = u"  no sugar  "_s;
    // The amounts are typed in, not computed, and agree: 360 + 180 + 320 is 860, less 50 is 810,
    // plus 5% tax of 40.50 and a round-off of -0.50 makes 850, paid as 200 + 650.
    return ReceiptData{
        .orderId = u"ORD-260310-3F2A9C-012"_s,
        .time = QDateTime(QDate(2026, 3, 10), QTime(14, 3)),
        .restaurantName = u"Spice Route"_s,
        .restaurantTagline = u"Modern Indian Kitchen"_s,
        .restaurantAddress = u"12 MG Road, Bengaluru"_s,
        .restaurantPhone = u" 9876543210 "_s,
        .restaurantHelpLine = u"18001234"_s,
        .gstEnabled = true,
        .gstin = u"29ABCDE1234F1Z5"_s,
        .fssaiNumber = u"11223344556677"_s,
        .upiVpaId = u"spice@upi"_s,
        .gstPercent = 5,
        .isDining = true,
        .tableNo = u"4"_s,
        .customerName = u"Asha"_s,
        .attendantName = u"Ravi"_s,
        .orderComments = u"Birthday table"_s,
        .orderType = OrderType::dineIn,
        .items = {coffee, line(u"Waffle"_s, 1, 180), line(u"Fish fillet"_s, 1, 320)},
        .originalSubtotal = 860,
        .originalGst = 43,
        .originalTotal = 903,
        .discountedSubtotal = 810,
        .discountedGst = 40.5,
        .finalTotal = 850,
        .discountPercent = 0,
        .discountAmount = 50,
        .discountType = DiscountType::fixed,
        .paymentEntries = {{PaymentMethod::cash, 200}, {PaymentMethod::upi, 650}},
        .roundOff = -0.5,
    };
}

class PdfInvoiceTest : public ::testing::Test
{
protected:
    // Declared before the service so that it exists first and goes last; the service's folder
    // function reads it each time it runs. gtest builds a new fixture for each test, so no files
    // carry over.
    TempDataFolder folder;
    PdfReceiptService service{nullptr, nullptr,
                              [this]() -> QString { return folder.root() + u"/share"_s; }};
};

} // namespace

// Invoices are searched and copied: every word must come out of the PDF as it was printed, with
// no ligature glyph standing for "ff", "fi" or "fl".
TEST_F(PdfInvoiceTest, TextExtractsExactlyAsPrinted)
{
    const QString text = pdfText(service.generateInvoicePdf(true, cafeBill()));
    // CGST and SGST each carry half of the 5% rate and half of the 40.50 tax, 20.25. The phone
    // number and the coffee's note are typed with spaces around them and have to print without.
    for (const QString &expected :
         {u"Filter Coffee"_s, u"Waffle"_s, u"Fish fillet"_s, u"Order #ORD-260310-3F2A9C-012"_s,
          u"10/03/2026 · 14:03"_s, u"Modern Indian Kitchen"_s, u"12 MG Road, Bengaluru"_s,
          u"Phone: 9876543210"_s, u"Helpline: 18001234"_s, u"GSTIN: 29ABCDE1234F1Z5"_s,
          u"FSSAI: 11223344556677"_s, u"DINE IN"_s, u"Table: 4"_s, u"Attendant: Ravi"_s,
          u"Customer: Asha"_s, u"Note: Birthday table"_s, u"Rs.150.00 each"_s, u"Rs.360.00"_s,
          u"Large"_s, u"2 x Extra Shot - Rs.60.00"_s, u"Note: no sugar"_s, u"Subtotal"_s,
          u"Rs.860.00"_s, u"Discount"_s, u"-Rs.50.00"_s, u"CGST (2.5%)"_s, u"Rs.20.25"_s,
          u"SGST (2.5%)"_s, u"Round Off"_s, u"-Rs.0.50"_s, u"TOTAL"_s, u"Rs.850.00"_s,
          u"Inclusive of applicable GST"_s, u"PAID"_s, u"Cash Rs.200 + UPI Rs.650"_s,
          u"Thank you for your order!"_s, u"We'd love to have you back soon."_s,
          u"Powered by Kavrel"_s}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\nin:\n"
                                             << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QChar(0xFB00))); // ﬀ
    EXPECT_FALSE(text.contains(QChar(0xFB01))); // ﬁ
    EXPECT_FALSE(text.contains(QChar(0xFB02))); // ﬂ
    EXPECT_FALSE(text.contains(u"Discount ("_s)); // a fixed discount names no percent
}

TEST_F(PdfInvoiceTest, TotalsRowsFollowTheReceipt)
{
    struct Case
    {
        const char *name;
        // Edits a fresh copy of the sample bill, so no case sees the changes of another. Totals
        // are not worked out again: finalTotal stays 850 in every case.
        std::function<void(ReceiptData &)> change;
        bool includeServiceCharge;
        QStringList present, absent;
    };
    const QList<Case> cases = {
        {"a percentage discount names its percent",
         [](ReceiptData &d) {
             d.discountType = DiscountType::percentage;
             d.discountPercent = 10;
             d.discountAmount = 86;
         },
         true, {u"Discount (10%)"_s, u"-Rs.86.00"_s}, {}},
        {"rates print as charged, not rounded to whole percents",
         [](ReceiptData &d) {
             d.discountType = DiscountType::percentage;
             d.discountPercent = 7.5;
             d.discountAmount = 64.5;
             d.serviceChargePercent = 2.5;
             d.serviceChargeAmount = 19.88;
             // Half of 0.25 is 0.125, which a rate printed with two decimals would lose.
             d.gstPercent = 0.25;
         },
         true, {u"Discount (7.5%)"_s, u"Service Charge (2.5%)"_s, u"CGST (0.125%)"_s,
                u"SGST (0.125%)"_s}, {}},
        {"service charge shown when asked for",
         [](ReceiptData &d) {
             d.serviceChargePercent = 5;
             d.serviceChargeAmount = 40.5;
         },
         true, {u"Service Charge (5%)"_s, u"Rs.40.50"_s}, {}},
        {"service charge left out when not asked for",
         [](ReceiptData &d) {
             d.serviceChargePercent = 5;
             // Only the row goes: the amount stays in the data, and the total still prints as
             // 850.00.
             d.serviceChargeAmount = 40.5;
         },
         false, {u"Rs.850.00"_s}, {u"Service Charge"_s}},
        {"GST on with no tax: no CGST rows, still inclusive",
         [](ReceiptData &d) { d.discountedGst = 0; }, true, {u"Inclusive of applicable GST"_s},
         {u"CGST"_s, u"SGST"_s}},
        {"GST off: no rows, no note, no GSTIN",
         [](ReceiptData &d) { d.gstEnabled = false; }, true, {u"FSSAI: 11223344556677"_s},
         {u"CGST"_s, u"Inclusive of applicable GST"_s, u"GSTIN"_s}},
        {"no round-off row for a whole bill", [](ReceiptData &d) { d.roundOff = 0; }, true, {},
         {u"Round Off"_s}},
        {"no payments, no payment section",
         [](ReceiptData &d) { d.paymentEntries.clear(); }, true, {u"TOTAL"_s}, {u"PAID"_s}},
        {"one tender shows its method alone",
         [](ReceiptData &d) { d.paymentEntries = {{PaymentMethod::bankTransfer, 850}}; }, true,
         {u"PAID"_s, u"Bank Transfer"_s}, {u"Bank Transfer Rs."_s}},
        {"delivery details",
         [](ReceiptData &d) {
             // isDining is still true from the sample bill, so this also shows that the order type
             // decides.
             d.orderType = OrderType::delivery;
             d.customerAddress = u"4 Lake View"_s;
             d.riderName = u"Imran"_s;
             d.riderPhone = u"9000000001"_s;
         },
         true, {u"DELIVERY"_s, u"Deliver to: 4 Lake View"_s, u"Rider: Imran"_s,
                u"Rider contact: 9000000001"_s}, {}},
        {"the address of a dine-in order is not shown",
         [](ReceiptData &d) { d.customerAddress = u"4 Lake View"_s; }, true, {},
         {u"Deliver to"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptData data = cafeBill();
        c.change(data);
        const QString text = pdfText(service.generateInvoicePdf(c.includeServiceCharge, data));
        for (const QString &p : c.present)
            EXPECT_TRUE(text.contains(p)) << p.toStdString();
        for (const QString &a : c.absent)
            EXPECT_FALSE(text.contains(a)) << a.toStdString();
    }
}

TEST_F(PdfInvoiceTest, ALongBillFlowsOntoFurtherPages)
{
    ReceiptData data = cafeBill();
    data.items.clear();
    for (int i = 1; i <= 60; ++i)
        data.items << line(u"Dish number %1"_s.arg(i), 1, 100);
    const QString text = pdfText(service.generateInvoicePdf(true, data));
    EXPECT_GE(text.count(QChar(u'\f')), 2);
    // A bare "Dish number 1" would also be found in "Dish number 10", so the character after it is
    // checked too.
    EXPECT_TRUE(text.contains(u"Dish number 1\n"_s) || text.contains(u"Dish number 1 "_s));
    EXPECT_TRUE(text.contains(u"Dish number 60"_s));
    EXPECT_TRUE(text.contains(u"Powered by Kavrel"_s));
}

TEST(WhatsappInvoiceComponents, TenderTextAndPaymentCode)
{
    ReceiptData data = cafeBill();
    // 525 differs from the finalTotal of 850, so the code has to take its amount from the UPI
    // payment. In the payload "@" becomes %40 and a space becomes a plus sign.
    data.paymentEntries = {{PaymentMethod::upi, 525}};
    EXPECT_EQ(WhatsappInvoiceComponents::tenderText(data.paymentEntries), u"UPI"_s);
    EXPECT_EQ(WhatsappInvoiceComponents::upiQrPayload(data),
              u"upi://pay?pa=spice%40upi&pn=Spice+Route&am=525.00&cu=INR&tn=Order+ORD-260310-3F2A9C-012"_s);

    // Of the 525 paid, only the UPI part of 325 goes into the code.
    data.paymentEntries = {{PaymentMethod::cash, 200}, {PaymentMethod::upi, 325}};
    EXPECT_EQ(WhatsappInvoiceComponents::tenderText(data.paymentEntries),
              u"Cash Rs.200 + UPI Rs.325"_s);
    EXPECT_TRUE(WhatsappInvoiceComponents::upiQrPayload(data)->contains(u"&am=325.00&"_s));

    data.restaurantName.clear();
    EXPECT_TRUE(WhatsappInvoiceComponents::upiQrPayload(data)->contains(u"&pn=Kavrel&"_s));
    // A name of spaces counts as no name, just like an empty one, and the same holds for the
    // payment id below.
    data.restaurantName = u"   "_s;
    EXPECT_TRUE(WhatsappInvoiceComponents::upiQrPayload(data)->contains(u"&pn=Kavrel&"_s));
    data.upiVpaId = u"   "_s;
    EXPECT_FALSE(WhatsappInvoiceComponents::upiQrPayload(data).has_value());
    // Puts the id back, so that the missing UPI payment is the only reason left for no code.
    data.upiVpaId = u"spice@upi"_s;
    data.paymentEntries = {{PaymentMethod::cash, 850}};
    EXPECT_FALSE(WhatsappInvoiceComponents::upiQrPayload(data).has_value());
}

TEST(WhatsappInvoiceComponents, Labels)
{
    ReceiptData d;
    EXPECT_EQ(WhatsappInvoiceComponents::amountText(-0.6), u"-Rs.0.60"_s);
    EXPECT_EQ(WhatsappInvoiceComponents::amountText(1234.5), u"Rs.1234.50"_s);
    struct Kind
    {
        std::optional<OrderType> type;
        bool dining;
        QString label;
    };
    // A known type wins over isDining, as quickBill and delivery show with the flag set; without a
    // type the flag decides.
    for (const Kind &k : {Kind{OrderType::quickBill, true, u"TAKE AWAY"_s},
                          Kind{OrderType::delivery, true, u"DELIVERY"_s},
                          Kind{OrderType::roomService, true, u"DINE IN"_s},
                          Kind{std::nullopt, false, u"TAKE AWAY"_s}}) {
        d.orderType = k.type;
        d.isDining = k.dining;
        EXPECT_EQ(WhatsappInvoiceComponents::orderKindLabel(d), k.label);
    }
    // Once trimmed, both numbers are equal, so only one is printed, under the phone label.
    d.restaurantPhone = u" 98765 "_s;
    d.restaurantHelpLine = u"98765"_s;
    EXPECT_EQ(WhatsappInvoiceComponents::contactLine(d), u"Phone: 98765"_s);
    d.restaurantPhone.clear();
    EXPECT_EQ(WhatsappInvoiceComponents::contactLine(d), u"Helpline: 98765"_s);
}

TEST_F(PdfInvoiceTest, AMissingOrUnreadableLogoIsLeftOut)
{
    ReceiptData data = cafeBill();
    data.logoPath = folder.root() + u"/missing.png"_s;
    EXPECT_FALSE(ReceiptComponents::logoImage(data).has_value());
    QFile junk(folder.root() + u"/junk.png"_s);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    data.logoPath = u"  "_s + junk.fileName() + u" "_s;
    EXPECT_FALSE(ReceiptComponents::logoImage(data).has_value());
    // The bill still has the unreadable logo path here, and the invoice has to come out anyway.
    EXPECT_TRUE(pdfText(service.generateInvoicePdf(true, data)).contains(u"Filter Coffee"_s));

    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(folder.root() + u"/logo.png"_s));
    data.logoPath = folder.root() + u"/logo.png"_s;
    ASSERT_TRUE(ReceiptComponents::logoImage(data).has_value());
    EXPECT_EQ(ReceiptComponents::logoImage(data)->size(), QSize(40, 20));
}

// Shared invoices go to a folder of the user's own, never the shared temporary directory, and
// replace the last one in one step.
TEST_F(PdfInvoiceTest, SavedInvoicesReplaceTheLastOneInAPrivateFolder)
{
    const QByteArray first = service.generateInvoicePdf(true, cafeBill());
    ReceiptData other = cafeBill();
    // Gives the second invoice different bytes; with equal ones, a file that was never replaced
    // would pass.
    other.orderId = u"ORD-260310-3F2A9C-013"_s;
    const QByteArray second = service.generateInvoicePdf(true, other);

    const QString path = service.savePdf(first);
    EXPECT_EQ(service.savePdf(second), path);
    EXPECT_EQ(QFileInfo(path).fileName(), u"receipt.pdf"_s);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QString(folder.root() + u"/share"_s));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), second);
    EXPECT_TRUE(pdfText(second).contains(u"ORD-260310-3F2A9C-013"_s));
    // Picks out the bits that must be off: read for the group, and read, write and entry for
    // others.
    EXPECT_EQ(QFileInfo(folder.root() + u"/share"_s).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
                   QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QDir(folder.root() + u"/share"_s).entryList(QDir::Files), QStringList{u"receipt.pdf"_s});
}

TEST(PdfReceiptService, DefaultShareFolderIsInTheUsersDataFolder)
{
    // Created before the service, whose default share folder lies inside it.
    TempDataFolder folder;
    PdfReceiptService service;
    EXPECT_EQ(service.shareFolder(), QString(folder.dataFolder() + u"/share"_s));
    // A font that cannot be found is an error for the caller, unlike a missing logo, which is left
    // out.
    EXPECT_THROW((void)PdfReceiptService::loadFont(u"assets/fonts/Missing.ttf"_s), AppException);
    EXPECT_FALSE(PdfReceiptService::loadFont(QString::fromLatin1(PdfReceiptService::RegularFontAsset))
                     .isEmpty());
}

// The shared bill lists a dish once, whatever the kitchen rounds it came in.
TEST_F(PdfInvoiceTest, TheSharedBillListsADishOnce)
{
    ReceiptData bill = cafeBill();
    ReceiptItem naan;
    naan.name = u"Butter Naan"_s;
    naan.price = 60;
    // Three rounds of the same dish at the same price enter as separate items of 3, 2 and 1. The
    // invoice has to merge them into one line, so the name is counted and not just looked for.
    for (const int qty : {3, 2, 1}) {
        naan.qty = qty;
        bill.items.append(naan);
    }
    const QString text = pdfText(service.generateInvoicePdf(true, bill));
    EXPECT_EQ(text.count(u"Butter Naan"_s), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Rs.360.00"_s)) << text.toStdString();
}
