/*
 * Turns PDF bytes into something a test can search: they are written to a temporary file, and
 * three command-line tools report on it.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The text of a built report (pdftotext -layout), its fonts (pdffonts) and its page count
// (pdfinfo). KAVREL_PDF_KEEP names a file to keep the document in.
struct Pdf
{
    QString text;
    QString fonts;
    int pages = 0;
};

inline Pdf inspect(const QByteArray &bytes)
{
    // Each call overwrites the kept file, so it ends up holding the last document inspected.
    if (const QString keep = qEnvironmentVariable("KAVREL_PDF_KEEP"); !keep.isEmpty()) {
        QFile out(keep);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closed before the tools start, so that they read the complete file.
    file.close();
    const auto run = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    Pdf pdf;
    // The layout option keeps a row's columns on one line, which row matching needs; "-" sends the
    // text to standard output.
    pdf.text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    pdf.fonts = run(QStringLiteral("pdffonts"), {path});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(run(QStringLiteral("pdfinfo"), {path}));
    // -1 marks a count that could not be read.
    pdf.pages = m.hasMatch() ? m.captured(1).toInt() : -1;
    return pdf;
}
