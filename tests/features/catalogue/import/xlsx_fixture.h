#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include "qstring_printer.h"

#include <functional>

// Writes a workbook with libxlsxwriter into a temporary folder and answers its bytes.
inline QByteArray makeWorkbook(const std::function<void(lxw_workbook *)> &fill)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("book.xlsx")).toUtf8();
    lxw_workbook *book = workbook_new(path.constData());
    fill(book);
    if (workbook_close(book) != LXW_NO_ERROR)
        return {};
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A sheet of text rows (an empty text leaves the cell out).
inline void writeRows(lxw_worksheet *sheet, std::initializer_list<std::initializer_list<const char *>> rows,
                      lxw_row_t first = 0)
{
    lxw_row_t r = first;
    for (const auto &row : rows) {
        lxw_col_t c = 0;
        for (const char *cell : row) {
            if (*cell)
                worksheet_write_string(sheet, r, c, cell, nullptr);
            ++c;
        }
        ++r;
    }
}
