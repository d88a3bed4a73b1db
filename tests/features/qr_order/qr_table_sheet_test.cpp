/*
 * Builds a PDF of table sheets and inspects it with outside command-line programs, so that page
 * count, paper size, text and QR codes are judged by readers independent of the code that wrote
 * them. A second test looks at the module grid of a single code directly.
 */
#include "features/qr_order/qr_table_sheet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Waits up to 60 seconds and returns only standard output. A program that cannot be started yields
// empty text, on which the expectations fail; pdfinfo, pdftotext, pdftoppm and zbarimg must
// therefore be installed.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Each page's code is read back as a phone would: the page rendered to pixels, then decoded.
TEST(QrTableSheet, OneA5PagePerTableEachCodeReadingItsLink)
{
    const QList<QrTableSheet::Sheet> sheets = {
        {3, u"http://192.168.1.20:8420/order?table=3&t=0b6c4a52-9a7e-4d43-9b0c-1f2e3d4c5b6a"_s},
        {7, u"http://192.168.1.20:8420/order?table=7&t=5d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6"_s},
        {12, u"https://order.example/v/3f2a/9c8b7a6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"_s},
    };
    const QByteArray pdf = QrTableSheet::buildPdf(sheets);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sheets.pdf"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing flushes the data, which the other processes need before they open the path.
    file.close();

    const QString info = run(u"pdfinfo"_s, {path});
    EXPECT_TRUE(info.contains(QRegularExpression(u"Pages:\\s+3\\b"_s))) << info.toStdString();
    // A5 is 148 by 210 mm, about 419.5 by 595.3 points; the pattern leaves room for rounding.
    EXPECT_TRUE(info.contains(QRegularExpression(u"Page size:\\s+(419\\.\\d+|420) x 595(\\.\\d+)? pts \\(A5\\)"_s)))
        << info.toStdString();

    for (int page = 1; page <= 3; ++page) {
        const QrTableSheet::Sheet &sheet = sheets[page - 1];
        SCOPED_TRACE(sheet.tableNumber);
        const QString text = run(u"pdftotext"_s, {u"-f"_s, QString::number(page), u"-l"_s,
                                                   QString::number(page), path, u"-"_s});
        EXPECT_TRUE(text.contains(u"Table %1"_s.arg(sheet.tableNumber)));
        EXPECT_TRUE(text.contains(u"Scan to view the menu and order"_s));

        const QString image = dir.filePath(u"page%1"_s.arg(page));
        // With -singlefile the page number is left out of the file name and .png is appended,
        // which is why the decoder is given image plus ".png".
        run(u"pdftoppm"_s, {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
                            u"-r"_s, u"150"_s, u"-png"_s, u"-singlefile"_s, path, image});
        const QString decoded = run(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, image + u".png"_s});
        EXPECT_EQ(decoded.trimmed(), sheet.link);
    }
}

TEST(QrTableSheet, TheCodeIsSquareAndDarkInItsFinderCorners)
{
    const QrTableSheet::Code code = QrTableSheet::encode(u"http://10.0.0.5:8420/order?table=1&t=x"_s);
    // 21 modules is the side of the smallest QR code. The grid is one flat list, so for that size
    // the corners checked below are at 0, 20 and 420.
    ASSERT_GE(code.size, 21);
    ASSERT_EQ(code.modules.size(), qsizetype(code.size) * code.size);
    // The three finder patterns start with a dark module in their outer corner.
    EXPECT_TRUE(code.modules[0]);
    EXPECT_TRUE(code.modules[code.size - 1]);
    EXPECT_TRUE(code.modules[(code.size - 1) * code.size]);
    EXPECT_FALSE(code.modules[code.size * code.size - 1] && code.modules[7]); // separator is light
}
