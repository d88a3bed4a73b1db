#pragma once

#include "features/catalogue/import/import_preview.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ApiClient;
class ProductService;

// A menu import in two stages: a preview that changes nothing (from a CSV or XLSX sheet through
// FileParserService, or from a PDF that the cloud account's extraction service reads), then a
// commit that matches product by product against the catalogue (merging updates into the stored
// products) and saves them through the product store as one batch: one transaction, one raise of
// the menu version. Rows of one name and category are grouped into one product with its variants
// and add-ons. The commit yields to the event loop before every product, so progress paints and
// a cancel (the one process-wide flag) stops it before the next product; the products handled
// until then are saved.
class ProductImportService final
{
public:
    static constexpr auto ExtractPdfPath = "/vendor-data/products/import/extract-pdf";

    // The open-file dialog: the extensions offered ("csv", "xlsx"), the picked file or none.
    using OpenFilePicker = std::function<QCoro::Task<std::optional<PickedFile>>(QStringList)>;
    static void setOpenFilePicker(OpenFilePicker picker);
    // Null: the process-wide ones.
    static void setProductService(ProductService *products);
    static void setApiClient(ApiClient *client);

    // Sheet import; none when the dialog closed without a file. Throws ImportFormatException
    // and the readers' errors.
    static QCoro::Task<std::optional<ImportPreview>> pickAndBuildPreview();
    // PDF import; none when the dialog closed without a file. The PDF is opened locally first.
    static QCoro::Task<std::optional<ImportPreview>> pickAndBuildPreviewFromPdf();
    static QCoro::Task<ImportPreview> buildPreviewFromPdf(PickedFile file);

    using Progress = std::function<void(int done, int total)>;
    // Throws the store's error when not one product could be stored; a product that alone
    // cannot be stored is reported Failed in the result.
    static QCoro::Task<ImportResult> commitImport(ImportPreview preview, Progress onProgress);
    static void cancelImport();
    [[nodiscard]] static bool cancelRequested();

    // --- pieces -------------------------------------------------------------------------------
    [[nodiscard]] static ImportPreview buildPreviewFromRows(const QList<ImportRow> &rows,
                                                            QList<ImportRowIssue> issues,
                                                            QStringList notes = {});
    [[nodiscard]] static QList<Product> groupRows(const QList<ImportRow> &rows);
    [[nodiscard]] static std::optional<Product> findExisting(const Product &product);
    // The stored product with what an import may change: price, food type, code (when given),
    // the flags, variants and add-ons merged by name. A stored variant replaced by name hands
    // its own add-ons (variantAddOns) on to the variant that replaces it.
    [[nodiscard]] static Product mergedUpdate(const Product &stored, const Product &incoming);
    // Ordered by lower-cased name: stored items first, an incoming item takes the place of the
    // item of its name. `replaced` collects old id -> new id of the items taken over.
    [[nodiscard]] static QList<ProductVariant>
    mergeVariants(const QList<ProductVariant> &stored, const QList<ProductVariant> &incoming,
                  QHash<QString, QString> *replaced = nullptr);
    [[nodiscard]] static QList<ProductAddOn> mergeAddOns(const QList<ProductAddOn> &stored,
                                                         const QList<ProductAddOn> &incoming);
    // The extraction reply: its rows and its warnings. Throws std::runtime_error for a reply of
    // another shape or with fields of other types.
    [[nodiscard]] static QList<ImportRow> rowsFromPdfReply(const QByteArray &body,
                                                           QStringList &notes);
    // The multipart form with one "file" part; the file name is escaped for its quoted form.
    [[nodiscard]] static QByteArray multipartBody(const QByteArray &boundary,
                                                  const QString &fileName,
                                                  const QByteArray &bytes);
};
