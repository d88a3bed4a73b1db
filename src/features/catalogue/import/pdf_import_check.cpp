/*
 * Rejects a PDF by size, readability and page count, cheapest test first, by throwing the user's
 * message.
 */
#include "features/catalogue/import/pdf_import_check.h"

#include "features/catalogue/import/import_format_exception.h"

#include <poppler-document.h>
#include <poppler-global.h>

#include <memory>

namespace {

void quiet(const std::string &, void *) {}

} // namespace

void PdfImportCheck::check(const QByteArray &bytes)
{
    if (bytes.size() > MaxBytes)
        throw ImportFormatException(QString::fromUtf8(TooLargeMessage));
    // The library's own complaints about a damaged file are not ours to log.
    poppler::set_debug_error_function(quiet, nullptr);
    // The size cap above keeps the cast to int in range. The document reads from the caller's
    // bytes, which therefore have to outlive it.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!document || document->is_locked())
        throw ImportFormatException(QString::fromUtf8(UnreadableMessage));
    if (document->pages() > MaxPages)
        throw ImportFormatException(QString::fromUtf8(TooLargeMessage));
}
