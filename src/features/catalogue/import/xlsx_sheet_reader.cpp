/*
 * Decodes an XLSX workbook held in memory into one table of cells by handing orcus a set of
 * receiver objects. The sizes the archive declares are summed first; then orcus pushes strings,
 * values and formulas into the Workbook, which owns the sheets and the string table they share.
 * Values and formulas alike end in Sheet::put, where the column and row caps apply. Passing the
 * row cap stops the decoding through an exception, and a flag on the Workbook records why. The
 * sheet reaching furthest down is copied out as the result.
 */
#include "features/catalogue/import/xlsx_sheet_reader.h"

#include "features/catalogue/import/file_parser_service.h"
#include "features/catalogue/import/import_format_exception.h"

#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <zip.h>

#include <QHash>

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::row_t;

namespace {

// Thrown from inside the decoder to stop it at the row cap.
struct TooManyRows
{
};

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

class SharedStrings final : public iface::import_shared_strings
{
public:
    // Stores a repeated string again instead of reusing its index: cells refer to strings by
    // position, so skipping one would shift those after it.
    size_t append(std::string_view s) override
    {
        m_strings.push_back(text(s));
        return m_strings.size() - 1;
    }
    size_t add(std::string_view s) override
    {
        const QString value = text(s);
        const auto it = m_index.constFind(value);
        if (it != m_index.constEnd())
            return *it;
        m_strings.push_back(value);
        m_index.insert(value, m_strings.size() - 1);
        return m_strings.size() - 1;
    }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t) override
    {
    }
    // Rich text arrives in pieces, joined here without their formatting until commit_segments
    // stores them as one entry.
    void append_segment(std::string_view s) override { m_segments += text(s); }
    size_t commit_segments() override
    {
        m_strings.push_back(m_segments);
        m_segments.clear();
        return m_strings.size() - 1;
    }

    // An index past the end gives a null string instead of failing the read.
    [[nodiscard]] QString at(size_t index) const
    {
        return index < m_strings.size() ? m_strings[index] : QString();
    }

private:
    std::vector<QString> m_strings;
    QHash<QString, size_t> m_index;
    QString m_segments;
};

// Reads "A1"-style addresses ("$B$2", "Sheet1!C3", "A1:D9") for the decoder.
class A1Resolver final : public iface::import_reference_resolver
{
public:
    // Reads the letters as a base-26 number with A as 1, then makes both parts zero-based:
    // "$AB$12" gives column 1 * 26 + 2 = 28 and row 12, returned as column 27 and row 11. A sheet
    // name is dropped and the returned sheet is 0.
    orcus::spreadsheet::src_address_t resolve_address(std::string_view address) override
    {
        const size_t bang = address.rfind('!');
        if (bang != std::string_view::npos)
            address.remove_prefix(bang + 1);
        size_t i = 0;
        long column = 0;
        long row = 0;
        int letters = 0;
        int digits = 0;
        if (i < address.size() && address[i] == '$')
            ++i;
        for (; i < address.size() && std::isalpha(static_cast<unsigned char>(address[i])); ++i) {
            // The limits of three letters and seven digits keep both sums well within long,
            // however long the address is.
            if (++letters > 3)
                throw std::invalid_argument("bad cell address");
            column = column * 26 + (std::toupper(static_cast<unsigned char>(address[i])) - 'A' + 1);
        }
        if (i < address.size() && address[i] == '$')
            ++i;
        for (; i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])); ++i) {
            if (++digits > 7)
                throw std::invalid_argument("bad cell address");
            row = row * 10 + (address[i] - '0');
        }
        if (i != address.size() || letters == 0 || digits == 0 || row == 0)
            throw std::invalid_argument("bad cell address");
        return {0, row_t(row - 1), col_t(column - 1)};
    }
    orcus::spreadsheet::src_range_t resolve_range(std::string_view range) override
    {
        const size_t colon = range.find(':');
        if (colon == std::string_view::npos) {
            const auto one = resolve_address(range);
            return {one, one};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

// Declared ahead because Formula writes to a Sheet and a Sheet reports new rows to its Workbook;
// Formula::commit and Sheet::put therefore follow the classes.
class Workbook;

class Sheet;

// The formula receiver: keeps the formula text as written (the cached result is ignored). A
// shared formula's other cells carry no text of their own and take the first cell's text.
class Formula final : public iface::import_formula
{
public:
    explicit Formula(Sheet &sheet) : m_sheet(sheet) {}
    // Starts a new cell: text and shared index of the previous one must be gone, or commit would
    // take them for this cell's. The shared texts stay, as later cells need them.
    void set_position(row_t row, col_t col) override
    {
        m_row = row;
        m_col = col;
        m_text.reset();
        m_shared.reset();
    }
    void set_formula(orcus::spreadsheet::formula_grammar_t, std::string_view formula) override
    {
        m_text = text(formula);
    }
    void set_shared_formula_index(size_t index) override { m_shared = index; }
    void set_result_string(std::string_view) override {}
    void set_result_value(double) override {}
    void set_result_bool(bool) override {}
    void set_result_empty() override {}
    void commit() override;

private:
    Sheet &m_sheet;
    row_t m_row = 0;
    col_t m_col = 0;
    std::optional<QString> m_text;
    std::optional<size_t> m_shared;
    // Formula text by shared index; each sheet has its own Formula, so equal indexes on two sheets
    // do not mix.
    std::map<size_t, QString> m_sharedTexts;
};

// Rows sit in an ordered map, so a cell far down costs one entry and the last key gives the
// height. m_formula refers back to its own sheet, so a Sheet must stay at its address.
class Sheet final : public iface::import_sheet
{
public:
    Sheet(Workbook &book, const SharedStrings &strings) : m_book(book), m_strings(strings) {}

    iface::import_formula *get_formula() override { return &m_formula; }
    void set_auto(row_t row, col_t col, std::string_view s) override { put(row, col, text(s)); }
    void set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t index) override
    {
        put(row, col, m_strings.at(index));
    }
    void set_value(row_t row, col_t col, double value) override { put(row, col, value); }
    void set_bool(row_t row, col_t col, bool value) override
    {
        put(row, col, value ? u"TRUE"_s : u"FALSE"_s);
    }
    // Gives zero-padded text with the fraction of a second cut off: 5 March 2024, 9:07:02.8
    // becomes "2024-03-05T09:07:02".
    void set_date_time(row_t row, col_t col, int year, int month, int day, int hour, int minute,
                       double second) override
    {
        put(row, col,
            u"%1-%2-%3T%4:%5:%6"_s.arg(year, 4, 10, QChar(u'0'))
                .arg(month, 2, 10, QChar(u'0'))
                .arg(day, 2, 10, QChar(u'0'))
                .arg(hour, 2, 10, QChar(u'0'))
                .arg(minute, 2, 10, QChar(u'0'))
                .arg(int(second), 2, 10, QChar(u'0')));
    }
    void set_format(row_t, col_t, size_t) override {}
    void set_format(row_t, col_t, row_t, col_t, size_t) override {}
    void fill_down_cells(row_t, col_t, row_t) override {}
    orcus::spreadsheet::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

    void put(row_t row, col_t col, ImportCell cell);

    [[nodiscard]] SheetTable table() const
    {
        SheetTable table;
        for (const auto &[position, cells] : m_rows)
            table.rows.append(SheetRow{position, cells});
        // Gaps count towards the height: cells in rows 0 and 9 alone give two stored rows and a
        // rowCount of 10.
        table.rowCount = m_rows.empty() ? 0 : m_rows.rbegin()->first + 1;
        return table;
    }
    [[nodiscard]] qsizetype rowCount() const
    {
        return m_rows.empty() ? 0 : m_rows.rbegin()->first + 1;
    }

private:
    Workbook &m_book;
    const SharedStrings &m_strings;
    Formula m_formula{*this};
    std::map<qsizetype, ImportCells> m_rows;
};

class Workbook final : public iface::import_factory
{
public:
    iface::import_shared_strings *get_shared_strings() override { return &m_strings; }
    iface::import_reference_resolver *
    get_reference_resolver(orcus::spreadsheet::formula_ref_context_t) override
    {
        return &m_resolver;
    }
    iface::import_sheet *append_sheet(orcus::spreadsheet::sheet_t, std::string_view name) override
    {
        // Held by pointer so that the address given to the decoder stays valid while the vector
        // grows. The name goes in at the same position, which get_sheet by name relies on.
        m_sheets.push_back(std::make_unique<Sheet>(*this, m_strings));
        m_names.emplace_back(name);
        return m_sheets.back().get();
    }
    iface::import_sheet *get_sheet(std::string_view name) override
    {
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (m_names[i] == name)
                return m_sheets[i].get();
        }
        return nullptr;
    }
    iface::import_sheet *get_sheet(orcus::spreadsheet::sheet_t index) override
    {
        return index >= 0 && size_t(index) < m_sheets.size() ? m_sheets[size_t(index)].get()
                                                              : nullptr;
    }
    void finalize() override {}

    // A row that takes its first cell: counted against the cap across the whole workbook.
    void rowStarted()
    {
        if (++m_rowsWithCells > FileParserService::MaxRows) {
            // Set before the throw, so that read can still tell the cap was hit if a different
            // exception comes out of the decoder.
            m_tooLarge = true;
            throw TooManyRows{};
        }
    }

    [[nodiscard]] bool tooLarge() const { return m_tooLarge; }
    [[nodiscard]] const std::vector<std::unique_ptr<Sheet>> &sheets() const { return m_sheets; }

private:
    SharedStrings m_strings;
    A1Resolver m_resolver;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    std::vector<std::string> m_names;
    qsizetype m_rowsWithCells = 0;
    bool m_tooLarge = false;
};

void Sheet::put(row_t row, col_t col, ImportCell cell)
{
    if (row < 0 || col < 0 || col >= FileParserService::MaxColumns)
        return; // cells past the last column are ignored
    auto it = m_rows.find(row);
    // The row is counted before it is stored, so the one that passes the cap does not enter the
    // map.
    if (it == m_rows.end()) {
        m_book.rowStarted();
        it = m_rows.emplace(row, ImportCells()).first;
    }
    ImportCells &cells = it->second;
    // Skipped columns are filled with default cells: a value for column 4 in a row of two cells
    // grows it to five. A second value for the same position replaces the first.
    if (cells.size() <= col)
        cells.resize(col + 1);
    cells[col] = std::move(cell);
}

// The cell carrying the text must be committed before the cells that share it; if no text is known
// for the index, the cell is stored with empty text and its row still counts.
void Formula::commit()
{
    QString formula;
    if (m_text) {
        formula = *m_text;
        if (m_shared)
            m_sharedTexts[*m_shared] = formula;
    } else if (m_shared) {
        const auto it = m_sharedTexts.find(*m_shared);
        if (it != m_sharedTexts.end())
            formula = it->second;
    }
    m_sheet.put(m_row, m_col, formula);
}

} // namespace

qint64 XlsxSheetReader::declaredUnpackedSize(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads it in place, so bytes must live until
    // the archive is discarded.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()),
                                                    0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw std::runtime_error("the workbook could not be opened");
    }
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed open does not take over the source, so it is freed here.
        zip_source_free(source);
        zip_error_fini(&error);
        throw std::runtime_error("the file is not a valid workbook");
    }
    qint64 total = 0;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            continue;
        if (stat.valid & ZIP_STAT_SIZE) {
            // Saturate rather than overflow on forged sizes.
            const qint64 size = stat.size > zip_uint64_t(INT64_MAX / 2) ? INT64_MAX / 2
                                                                        : qint64(stat.size);
            // Both numbers are at most INT64_MAX / 2, so comparing with the remaining room cannot
            // overflow. With a limit of 100, a total of 70 and a size of 40, 70 is above 60 and
            // the total becomes 100.
            total = total > INT64_MAX / 2 - size ? INT64_MAX / 2 : total + size;
        }
    }
    zip_discard(archive); // also frees the source
    zip_error_fini(&error);
    return total;
}

SheetTable XlsxSheetReader::read(const QByteArray &bytes)
{
    if (declaredUnpackedSize(bytes) > FileParserService::MaxUnpackedBytes)
        throw ImportFormatException(QString::fromUtf8(FileParserService::TooLargeMessage));

    Workbook book;
    try {
        orcus::orcus_xlsx reader(&book);
        reader.read_stream(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const TooManyRows &) {
    } catch (const std::exception &error) {
        // An error raised after the cap was hit is left to the check below, which reports the
        // size. TooManyRows needs its own handler because it does not derive from std::exception.
        if (!book.tooLarge())
            throw std::runtime_error(std::string("the workbook could not be read: ") + error.what());
    }
    if (book.tooLarge())
        throw ImportFormatException(QString::fromUtf8(FileParserService::TooLargeMessage));
    if (book.sheets().empty())
        throw ImportFormatException(u"This Excel file has no sheets."_s);

    // The height decides, not the number of stored rows: a lone cell in row 500 beats 300 filled
    // rows. The strict comparison keeps the earlier of two equal sheets.
    const Sheet *chosen = book.sheets().front().get();
    for (const auto &sheet : book.sheets()) {
        if (sheet->rowCount() > chosen->rowCount())
            chosen = sheet.get();
    }
    return chosen->table();
}
