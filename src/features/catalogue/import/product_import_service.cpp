/*
 * Turns a picked sheet or PDF into a preview of new and updated products, and later saves that
 * preview. Both sources are reduced to import rows, which are grouped into products and matched
 * against the catalogue by code, then by name and category. The commit matches again, because the
 * preview carries only the incoming products and the catalogue may have changed since. The file
 * picker, the service overrides and the cancel flag are process-wide, so they are shared by all
 * imports.
 */
#include "features/catalogue/import/product_import_service.h"

#include "core/exceptions/api_client_error.h"
#include "core/utils/json_view.h"
#include "features/catalogue/import/file_parser_service.h"
#include "features/catalogue/import/import_format_exception.h"
#include "features/catalogue/import/pdf_import_check.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/api_client.h"

#include <QFile>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Returned by reference, so that cancelImport can set the same flag that commitImport clears and
// polls.
bool &cancelFlag()
{
    static bool flag = false;
    return flag;
}

// Empty until setOpenFilePicker is called, and both picking methods then return no preview.
ProductImportService::OpenFilePicker &picker()
{
    static ProductImportService::OpenFilePicker value;
    return value;
}

// A borrowed pointer; while it is null, products() falls back to the shared instance.
ProductService *&productsOverride()
{
    static ProductService *value = nullptr;
    return value;
}

ApiClient *&apiOverride()
{
    static ApiClient *value = nullptr;
    return value;
}

ProductService &products()
{
    return productsOverride() ? *productsOverride() : ProductService::instance();
}

ApiClient &api()
{
    return apiOverride() ? *apiOverride() : ApiClient::client();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Ignores case and outer white space: " Tea " in "Drinks" gives "tea|drinks". Both catalogue
// classes below build their name keys here, so a preview and a commit agree on what counts as the
// same product.
QString lookupKey(const QString &name, const QString &category)
{
    return name.trimmed().toLower() + u'|' + category.trimmed().toLower();
}

// Expects text already in lower case. Whatever is not listed, an empty text included, counts as
// veg.
FoodType foodTypeOf(const QString &lowered)
{
    if (lowered == u"egg"_s)
        return FoodType::egg;
    if (lowered == u"nonveg"_s || lowered == u"non-veg"_s)
        return FoodType::nonVeg;
    return FoodType::veg;
}

// The catalogue as it stands, indexed the way findExisting looks products up (first hit in
// the store's order), so a preview of many rows reads the store once.
class CatalogueIndex
{
public:
    explicit CatalogueIndex(const QList<Product> &all)
    {
        for (const Product &product : all) {
            const QString code = product.productCode.trimmed().toLower();
            // Blank codes stay out of the index; otherwise products without a code would all match
            // each other. The first product with a code keeps it.
            if (!code.isEmpty() && !m_byCode.contains(code))
                m_byCode.insert(code, product.id);
            const QString key = lookupKey(product.name, product.category);
            if (!m_byName.contains(key))
                m_byName.insert(key, product.id);
        }
    }

    // A code that is given but unknown still falls through to the name and category, so a stored
    // product can gain a code from the file.
    [[nodiscard]] bool matches(const Product &product) const
    {
        const QString code = product.productCode.trimmed().toLower();
        if (!code.isEmpty() && m_byCode.contains(code))
            return true;
        return m_byName.contains(lookupKey(product.name, product.category));
    }

private:
    QHash<QString, QString> m_byCode;
    QHash<QString, QString> m_byName;
};

// The catalogue as a commit sees it: the stored products with those handled so far in the same
// commit laid over them, looked up as findExisting looks up the store (by code, then by name and
// category; the first hit in the store's key order), without reading the store per product.
class CommitCatalogue
{
public:
    explicit CommitCatalogue(const QList<Product> &all)
    {
        for (const Product &product : all)
            put(product);
    }

    [[nodiscard]] std::optional<Product> find(const Product &product) const
    {
        const QString code = product.productCode.trimmed().toLower();
        if (!code.isEmpty()) {
            // put() can leave an empty set behind when a product's code changes, so a key that
            // exists is not yet a hit; dereferencing begin() of an empty set would be undefined.
            if (const auto it = m_byCode.constFind(code); it != m_byCode.constEnd() && !it->empty())
                return m_products.value(*it->begin());
        }
        const auto it = m_byName.constFind(lookupKey(product.name, product.category));
        if (it != m_byName.constEnd() && !it->empty())
            return m_products.value(*it->begin());
        return std::nullopt;
    }

    void put(const Product &product)
    {
        // The old keys have to be computed from the old copy before it is overwritten. Without
        // this step a product whose code went from "A1" to "B2" would still be found under "A1".
        if (const auto old = m_products.constFind(product.id); old != m_products.constEnd()) {
            m_byCode[codeOf(*old)].erase(product.id);
            m_byName[lookupKey(old->name, old->category)].erase(product.id);
        }
        m_products.insert(product.id, product);
        // A blank code is not entered, matching find(), which goes straight to the name when the
        // code is blank.
        if (const QString code = codeOf(product); !code.isEmpty())
            m_byCode[code].insert(product.id);
        m_byName[lookupKey(product.name, product.category)].insert(product.id);
    }

private:
    [[nodiscard]] static QString codeOf(const Product &product)
    {
        return product.productCode.trimmed().toLower();
    }

    // The full products by id; the two maps below hold only ids, so a changed product is stored in
    // one place.
    QHash<QString, Product> m_products;
    // Ids in the store's key order, so the first is the store's first hit.
    QHash<QString, std::set<QString>> m_byCode;
    QHash<QString, std::set<QString>> m_byName;
};

// Merges two lists by lower-cased name. A match is replaced where it stands and a new name goes to
// the end: stored Half, Full with incoming full, Quarter gives Half, full, Quarter. When replaced
// is given, it collects the old id to new id of each stored item that was displaced under a
// different id.
template <typename T>
QList<T> mergeByName(const QList<T> &stored, const QList<T> &incoming,
                     QHash<QString, QString> *replaced)
{
    QList<T> merged;
    QHash<QString, qsizetype> position;
    for (const T &item : stored) {
        const QString key = item.name.toLower();
        const auto it = position.constFind(key);
        // Stored items that share a name collapse into one: the later item takes the earlier one's
        // place.
        if (it != position.constEnd()) {
            merged[*it] = item;
        } else {
            position.insert(key, merged.size());
            merged.append(item);
        }
    }
    // Positions below this count began as stored items. An incoming item that displaces one
    // appended from the same incoming list is therefore not reported as a replacement.
    const qsizetype storedCount = merged.size();
    for (const T &item : incoming) {
        const QString key = item.name.toLower();
        const auto it = position.constFind(key);
        if (it != position.constEnd()) {
            if (replaced && *it < storedCount && merged[*it].id != item.id)
                replaced->insert(merged[*it].id, item.id);
            merged[*it] = item;
        } else {
            position.insert(key, merged.size());
            merged.append(item);
        }
    }
    return merged;
}

// Strict readers of the extraction reply: a present key of another type is an error.
[[noreturn]] void badReply(const QString &what)
{
    // Deliberately not an ImportFormatException: this text is technical, and other error types are
    // shown to the user as the generic message.
    throw std::runtime_error("unexpected PDF extraction reply: " + what.toStdString());
}

std::optional<QString> optionalString(JsonView element, const char *key)
{
    const JsonView value = element[key];
    // Null and a missing key mean the same here: no value.
    if (value.isNullOrMissing())
        return std::nullopt;
    if (!value.isString())
        badReply(QString::fromLatin1(key) + u" is not a string"_s);
    return value.asString();
}

std::optional<double> optionalNumber(JsonView element, const char *key)
{
    const JsonView value = element[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    if (!value.isNumber())
        badReply(QString::fromLatin1(key) + u" is not a number"_s);
    return value.asNumber();
}

// Rounds to the nearest whole number, halves away from zero, so 2.5 becomes 3. A number too large
// for int, such as 1e12, reads as none, while a text in its place throws through optionalNumber.
std::optional<int> optionalWhole(JsonView element, const char *key)
{
    const std::optional<double> value = optionalNumber(element, key);
    // NaN has to be stopped here: it would pass both range comparisons below, and converting it to
    // int is undefined.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double rounded = std::round(*value);
    if (rounded < double(std::numeric_limits<int>::min())
        || rounded > double(std::numeric_limits<int>::max()))
        return std::nullopt; // no stock or threshold beyond int
    return int(rounded);
}

// The form-data escape of a quoted parameter: a quote, CR and LF are percent-encoded.
QByteArray escapedFileName(const QString &name)
{
    QByteArray out;
    // Going byte by byte is sound because UTF-8 never uses these three ASCII values inside a
    // longer sequence. A bare quote would end the parameter early, so a"b.pdf becomes a%22b.pdf.
    for (const char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

} // namespace

void ProductImportService::setOpenFilePicker(OpenFilePicker value)
{
    picker() = std::move(value);
}

// The service is not owned and has to outlive its use here. Passing null returns to the shared
// instance.
void ProductImportService::setProductService(ProductService *value)
{
    productsOverride() = value;
}

void ProductImportService::setApiClient(ApiClient *client)
{
    apiOverride() = client;
}

// No preview means that no picker is set or the user chose no file. Errors from parsing pass
// through to the caller, so the two cases stay distinct.
QCoro::Task<std::optional<ImportPreview>> ProductImportService::pickAndBuildPreview()
{
    if (!picker())
        co_return std::nullopt;
    const QStringList extensions{u"csv"_s, u"xlsx"_s};
    QCoro::Task<std::optional<PickedFile>> picking = picker()(extensions);
    const std::optional<PickedFile> file = co_await std::move(picking);
    if (!file)
        co_return std::nullopt;
    const ParsedImportFile parsed = FileParserService::parseFile(file->path);
    co_return buildPreviewFromRows(parsed.rows, parsed.issues);
}

QCoro::Task<std::optional<ImportPreview>> ProductImportService::pickAndBuildPreviewFromPdf()
{
    if (!picker())
        co_return std::nullopt;
    const QStringList extensions{u"pdf"_s};
    QCoro::Task<std::optional<PickedFile>> picking = picker()(extensions);
    const std::optional<PickedFile> file = co_await std::move(picking);
    if (!file)
        co_return std::nullopt;
    const PickedFile chosen = *file;
    QCoro::Task<ImportPreview> building = buildPreviewFromPdf(chosen);
    ImportPreview preview = co_await std::move(building);
    co_return preview;
}

// Reads the file, checks it locally, uploads it for extraction and previews the returned rows. The
// file is taken by value because a coroutine keeps its own copy of such a parameter, which stays
// valid while it is suspended.
QCoro::Task<ImportPreview> ProductImportService::buildPreviewFromPdf(PickedFile file)
{
    QFile pdf(file.path);
    if (!pdf.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + file.path.toStdString());
    // Tested before reading, so an oversized file is never loaded into memory; check() repeats the
    // test on the bytes actually read.
    if (pdf.size() > PdfImportCheck::MaxBytes)
        throw ImportFormatException(QString::fromUtf8(PdfImportCheck::TooLargeMessage));
    const QByteArray bytes = pdf.readAll();
    PdfImportCheck::check(bytes);

    // The boundary must not occur inside the PDF, which a fresh random UUID makes practically
    // certain. The same value has to go into the body and the Content-Type header, or the server
    // cannot split the parts.
    const QByteArray boundary = "----KavrelForm" + QUuid::createUuid().toRfc4122().toHex();
    ApiRequest request;
    request.method = "POST";
    request.path = QString::fromLatin1(ExtractPdfPath);
    request.rawBody = multipartBody(boundary, file.name, bytes);
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.transfer = true; // the upload and the server's reading of the file take their time

    ApiResponse response;
    try {
        QCoro::Task<ApiResponse> sending = api().send(std::move(request));
        response = co_await std::move(sending);
    } catch (const ApiClientError &error) {
        // A "detail" in the error body becomes the user's message, as it stands when it is a
        // string and in its text form otherwise. Without one, the message for an unreadable PDF is
        // used. Only ApiClientError is translated; other errors pass through.
        const JsonDocument body = error.decodedBody();
        const JsonView detail = body.root()["detail"];
        if (body.root().isObject() && !detail.isNullOrMissing())
            throw ImportFormatException(detail.isString() ? *detail.asString() : detail.textForm());
        throw ImportFormatException(QString::fromUtf8(PdfImportCheck::UnreadableMessage));
    }
    QStringList notes;
    const QList<ImportRow> rows = rowsFromPdfReply(response.body, notes);
    // The issue list stays empty: products dropped from the reply are not reported as skipped
    // rows.
    co_return buildPreviewFromRows(rows, {}, notes);
}

// Builds a form with a single part named "file". Multipart syntax is strict about line ends: CRLF
// after each header, and a blank line between the headers and the content.
QByteArray ProductImportService::multipartBody(const QByteArray &boundary, const QString &fileName,
                                               const QByteArray &bytes)
{
    QByteArray body;
    // The extra 256 bytes are room for the delimiters and headers, so the file is normally copied
    // once; a longer name merely makes the array grow.
    body.reserve(bytes.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\""
            + escapedFileName(fileName) + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    // The leading CRLF belongs to the delimiter and not to the file, and the two trailing dashes
    // mark the end of the form.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// Wrong types reject the whole reply, while absent or null values are tolerated: without
// "products" there are no rows, and without "warnings" no notes are added.
QList<ImportRow> ProductImportService::rowsFromPdfReply(const QByteArray &body, QStringList &notes)
{
    const std::optional<JsonDocument> document = JsonDocument::tryParse(body);
    if (!document || !document->root().isObject())
        badReply(u"not a JSON object"_s);
    const JsonView root = document->root();

    QList<ImportRow> rows;
    const JsonView products = root["products"];
    if (!products.isNullOrMissing()) {
        if (!products.isArray())
            badReply(u"products is not a list"_s);
        for (const JsonView element : products.elements()) {
            if (!element.isObject())
                badReply(u"a product is not an object"_s);
            // All fields are read before the usability test below, so a field of the wrong type
            // rejects the reply even in a product that would have been skipped.
            const std::optional<QString> name = optionalString(element, "name");
            const std::optional<double> price = optionalNumber(element, "price");
            const std::optional<QString> category = optionalString(element, "category");
            const std::optional<QString> foodType = optionalString(element, "food_type");
            const std::optional<QString> code = optionalString(element, "product_code");
            const std::optional<int> stock = optionalWhole(element, "stock_quantity");
            const std::optional<int> threshold = optionalWhole(element, "low_stock_threshold");
            const QString trimmedName = name ? name->trimmed() : QString();
            // A product needs a name and a finite price. A price of 0 is kept, since only a
            // missing one counts as unusable.
            if (trimmedName.isEmpty() || !price || !std::isfinite(*price))
                continue;
            ImportRow row;
            row.name = trimmedName;
            row.price = *price;
            const QString trimmedCategory = category ? category->trimmed() : QString();
            row.category = trimmedCategory.isEmpty()
                               ? QString::fromLatin1(ProductService::UncategorizedCategory)
                               : trimmedCategory;
            row.foodType = foodTypeOf(foodType ? foodType->toLower() : QString());
            if (code && !code->trimmed().isEmpty())
                row.productCode = code->trimmed();
            row.stockQuantity = stock;
            row.lowStockThreshold = threshold;
            rows.append(std::move(row));
        }
    }
    const JsonView warnings = root["warnings"];
    if (!warnings.isNullOrMissing()) {
        if (!warnings.isArray())
            badReply(u"warnings is not a list"_s);
        for (const JsonView warning : warnings.elements())
            notes.append(warning.isString() ? *warning.asString() : warning.textForm());
    }
    return rows;
}

// Folds rows with the same name and category into one product, in the order of first rows. The
// first row sets the product's own fields, and later rows add only add-ons and variants. Two rows
// for Pizza in Mains with variants Small at 100 and Large at 180 give one Pizza with two variants.
QList<Product> ProductImportService::groupRows(const QList<ImportRow> &rows)
{
    QList<Product> products;
    QHash<QString, qsizetype> byKey;
    for (const ImportRow &row : rows) {
        // This key is case-sensitive, unlike lookupKey: "Pizza" and "pizza" become two products
        // here. At commit the second one finds the first in CommitCatalogue and is merged into it.
        const QString key = row.name + u'_' + row.category;
        auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            Product product;
            product.id = newId();
            product.name = row.name;
            product.price = row.price;
            product.category = row.category;
            product.foodType = row.foodType;
            product.businessType = QString::fromLatin1(ProductService::DefaultBusinessType);
            product.gstPercent = 0;
            product.productCode = row.productCode.value_or(QString());
            // A missing quantity is stored as 0 with tracking off, so an untracked product differs
            // from a tracked one that has run out.
            product.stockQuantity = row.stockQuantity.value_or(0);
            product.trackInventory = row.stockQuantity.has_value();
            product.lowStockThreshold = row.lowStockThreshold.value_or(10);
            product.unit = u"piece"_s;
            // The position is taken before the append, so it is the index the product is about to
            // get. An index stays valid when the list reallocates, which a pointer would not.
            it = byKey.insert(key, products.size());
            products.append(std::move(product));
        }
        Product &product = products[*it];
        if (row.addOnName) {
            const QString lowered = row.addOnName->toLower();
            // Names are compared without case and the first one wins: a repeated add-on is
            // ignored, even at another price.
            const bool known = std::any_of(product.addOns.cbegin(), product.addOns.cend(),
                                           [&](const ProductAddOn &a) { return a.name.toLower() == lowered; });
            if (!known) {
                ProductAddOn addOn;
                addOn.id = newId();
                addOn.name = *row.addOnName;
                addOn.price = row.addOnPrice.value_or(0.0);
                product.addOns.append(std::move(addOn));
                product.hasAddOns = true;
            }
        }
        if (row.variantName) {
            const QString lowered = row.variantName->toLower();
            const bool known = std::any_of(product.variants.cbegin(), product.variants.cend(),
                                           [&](const ProductVariant &v) { return v.name.toLower() == lowered; });
            if (!known) {
                ProductVariant variant;
                variant.id = newId();
                variant.name = *row.variantName;
                // A variant without its own price takes the price of its own row, not that of the
                // product's first row; an add-on without a price costs 0.
                variant.price = row.variantPrice.value_or(row.price);
                product.variants.append(std::move(variant));
                product.hasVariants = true;
            }
        }
    }
    return products;
}

// Asks the store directly, by code first and then by name and category. CatalogueIndex and
// CommitCatalogue repeat this order and have to change with it.
std::optional<Product> ProductImportService::findExisting(const Product &product)
{
    ProductService &store = products();
    if (!product.productCode.trimmed().isEmpty()) {
        if (std::optional<Product> found = store.findByProductCode(product.productCode))
            return found;
    }
    return store.findByNameAndCategory(product.name, product.category);
}

ImportPreview ProductImportService::buildPreviewFromRows(const QList<ImportRow> &rows,
                                                         QList<ImportRowIssue> issues,
                                                         QStringList notes)
{
    // Groups the rows, then sorts each product into updates or new ones against a single reading
    // of the store. The index is not extended along the way, so incoming products are compared
    // only with stored ones and not with each other.
    ProductService &store = products();
    ImportPreview preview;
    const QList<Product> grouped = groupRows(rows);
    QStringList known = store.getCategories(QString::fromLatin1(ProductService::DefaultBusinessType),
                                            false);
    // With this entry removed, a product whose category has exactly that text is listed as a new
    // category.
    known.removeAll(QString::fromLatin1(ProductService::AllCategory));
    const QSet<QString> knownSet(known.cbegin(), known.cend());
    const CatalogueIndex index(store.getAll());
    QSet<QString> fresh;
    for (const Product &product : grouped) {
        // The incoming product is kept unmerged; mergedUpdate combines it with the stored one at
        // commit.
        if (index.matches(product))
            preview.updates.append(ProductUpdate{product});
        else
            preview.newProducts.append(product);
        // Categories are compared exactly, so a different letter case counts as a new category.
        // The fresh set keeps each one from being listed twice.
        if (!knownSet.contains(product.category) && !fresh.contains(product.category)) {
            fresh.insert(product.category);
            preview.newCategories.append(product.category);
        }
    }
    std::sort(preview.newCategories.begin(), preview.newCategories.end());
    preview.issues = std::move(issues);
    preview.notes = std::move(notes);
    return preview;
}

QList<ProductVariant> ProductImportService::mergeVariants(const QList<ProductVariant> &stored,
                                                          const QList<ProductVariant> &incoming,
                                                          QHash<QString, QString> *replaced)
{
    return mergeByName(stored, incoming, replaced);
}

// No replacement map is requested, as mergedUpdate re-keys nothing by add-on id.
QList<ProductAddOn> ProductImportService::mergeAddOns(const QList<ProductAddOn> &stored,
                                                      const QList<ProductAddOn> &incoming)
{
    return mergeByName(stored, incoming, nullptr);
}

// Starts from the stored product, so its id, name, category, stock and every other field not set
// below survive the import. The file decides price and food type, and the code only when it brings
// one.
Product ProductImportService::mergedUpdate(const Product &stored, const Product &incoming)
{
    Product merged = stored;
    merged.price = incoming.price;
    merged.foodType = incoming.foodType;
    if (!incoming.productCode.isEmpty())
        merged.productCode = incoming.productCode;
    // The flags are only ever raised: a file without add-ons or variants does not switch off those
    // already stored.
    if (incoming.hasAddOns)
        merged.hasAddOns = true;
    if (incoming.hasVariants)
        merged.hasVariants = true;
    merged.addOns = mergeAddOns(stored.addOns, incoming.addOns);
    QHash<QString, QString> replaced;
    merged.variants = mergeVariants(stored.variants, incoming.variants, &replaced);
    // A variant replaced by name keeps its own add-ons reachable under the new variant's id.
    if (merged.variantAddOns && !replaced.isEmpty()) {
        QMap<QString, QList<ProductAddOn>> &own = *merged.variantAddOns;
        for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
            // If variant v1 was replaced by v9, the list under v1 moves to v9. It stays where it
            // is when v9 already has a list, so nothing is overwritten.
            if (own.contains(it.key()) && !own.contains(it.value()))
                own.insert(it.value(), own.take(it.key()));
        }
    }
    return merged;
}

// Works in three steps: match and encode each product, save them as one batch with a fallback to
// single saves, then count what was really stored. Outcomes are written during matching and
// corrected after saving.
QCoro::Task<ImportResult> ProductImportService::commitImport(ImportPreview preview,
                                                             Progress onProgress)
{
    // Reset here, so a cancel left over from an earlier import cannot stop this one; equally, a
    // cancel sent before this point is lost.
    cancelFlag() = false;
    // New products come first and updates after them, which fixes the order of the outcomes.
    QList<Product> work = preview.newProducts;
    for (const ProductUpdate &update : std::as_const(preview.updates))
        work.append(update.product);
    const int total = std::max<int>(1, int(work.size()));
    ImportResult result;
    ProductService &store = products();

    // Each product is matched against the catalogue as it stands with the products before it,
    // then all of them are saved as one batch: one transaction, one raise of the menu version
    // and so one reload of the lists that follow it.
    // A catalogue that cannot be read throws to the caller: nothing is saved.
    std::optional<CommitCatalogue> catalogue;
    catalogue.emplace(store.getAll());
    // Each product is encoded as it is matched, between turns of the event loop, so the save
    // at the end is left only the writes.
    QList<ProductService::Prepared> batch;
    QList<qsizetype> outcomeOf; // batch position -> its entry in result.outcomes
    int done = 0;
    for (const Product &product : std::as_const(work)) {
        // Let the progress paint and a Cancel arrive before each product.
        QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(yielding);
        // A cancel only ends the matching. The products prepared up to here are still saved below.
        if (cancelFlag())
            break;
        try {
            // The match is made afresh, so a product previewed as new becomes an update if the
            // store, or an earlier product of this import, now holds it.
            const std::optional<Product> stored = catalogue->find(product);
            const Product saving = stored ? mergedUpdate(*stored, product) : product;
            // Encoding comes before put(), so a product that fails here never enters the
            // catalogue, and later ones cannot merge into something that will not be saved.
            ProductService::Prepared prepared = store.prepare(saving);
            catalogue->put(saving);
            // Recorded before the append, so it is the index of the entry added next. Failed
            // products have an outcome but no batch entry: if the second of three fails, this list
            // holds 0 and 2.
            outcomeOf.append(result.outcomes.size());
            result.outcomes.append({saving.id, saving.name,
                                    stored ? ImportOutcome::Updated : ImportOutcome::Created});
            batch.append(std::move(prepared));
        } catch (...) {
            result.outcomes.append({product.id, product.name, ImportOutcome::Failed});
            continue; // this product is skipped; the rest go on
        }
        // Counts products prepared for saving, not yet stored; one that failed above does not
        // advance it.
        ++done;
        if (onProgress) {
            // An error in the progress callback is swallowed, because display trouble must not
            // stop the import.
            try {
                onProgress(done, total);
            } catch (...) {
            }
        }
    }

    // Every entry counts as saved until a single save fails, so a successful batch needs no
    // further marking.
    QList<bool> saved(batch.size(), true);
    std::exception_ptr batchError;
    try {
        // Committed by a worker: the window goes on painting meanwhile.
        QCoro::Task<> saving = store.saveAllInBackground(batch, {});
        co_await std::move(saving);
    } catch (...) {
        batchError = std::current_exception();
    }
    if (batchError) {
        // The batch was stored as a whole or not at all: save the products one by one, so one
        // that cannot be stored costs only itself.
        std::exception_ptr firstError;
        // Batch order matters: one product can occur twice under the same id, the later entry
        // holding the merge of both, so it has to be written last.
        for (qsizetype i = 0; i < batch.size(); ++i) {
            try {
                store.saveAll(QList<ProductService::Prepared>{batch.at(i)}, {});
            } catch (...) {
                saved[i] = false;
                // Only the first error is kept, to be rethrown if no product at all could be
                // stored.
                if (!firstError)
                    firstError = std::current_exception();
            }
        }
        // Not one could be stored (a full disk, a store gone): the person hears why.
        if (!saved.contains(true))
            std::rethrow_exception(firstError);
    }
    // The totals are taken only now, when it is known what was stored. Products that failed during
    // matching have no batch position, so they keep their Failed outcome and are not counted.
    for (qsizetype i = 0; i < batch.size(); ++i) {
        ImportOutcome &outcome = result.outcomes[outcomeOf.at(i)];
        if (!saved.at(i))
            outcome.kind = ImportOutcome::Failed;
        else if (outcome.kind == ImportOutcome::Created)
            ++result.created;
        else
            ++result.updated;
    }
    co_return result;
}

// Only sets the flag; the running commit notices it before its next product. Once the batch save
// has begun, it has no effect on that commit.
void ProductImportService::cancelImport()
{
    cancelFlag() = true;
}

// Stays true after a cancelled commit has returned, until the next commit begins, so a caller can
// still ask afterwards whether the import was cut short.
bool ProductImportService::cancelRequested()
{
    return cancelFlag();
}
