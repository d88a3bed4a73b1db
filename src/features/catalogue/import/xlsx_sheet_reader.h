#pragma once

#include "features/catalogue/import/import_row.h"

#include <QByteArray>

// Reads the sheet with the most rows of an XLSX workbook (the first of equal ones) as a table of
// cells: numbers for numeric cells, text otherwise, a formula cell's formula text as written.
// Rows keep their real positions and only rows holding cells are stored; the dimension a
// workbook states is never trusted. Before the workbook is decoded the archive's declared
// unpacked size is checked; the caps of FileParserService apply (ImportFormatException with its
// too-large message). "This Excel file has no sheets." for a workbook without sheets; any other
// failure (not an archive, a damaged workbook) throws std::runtime_error.
class XlsxSheetReader final
{
public:
    [[nodiscard]] static SheetTable read(const QByteArray &bytes);
    // The sum of the unpacked sizes the archive declares for its entries.
    [[nodiscard]] static qint64 declaredUnpackedSize(const QByteArray &bytes);
};
