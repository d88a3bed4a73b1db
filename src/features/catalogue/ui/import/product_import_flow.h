#pragma once

#include "features/catalogue/import/import_preview.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ProductListScreen;

// The Menu tab's import actions, run on the product list screen: the "Import Items" information
// dialog, a sheet or PDF import from picking the file to the summary in the screen's notice bar,
// and saving the sample workbook. install() plugs them into the product list screen and puts the
// system's file dialogs behind the pickers.
class ProductImportFlow final
{
public:
    static constexpr auto SampleSheetResource = ":/assets/files/kavrel_sample_sheet.xlsx";
    static constexpr auto SampleFileName = "Kavrel_Sample.xlsx";
    static constexpr auto UnreadableMessage =
        "Could not read that file — please check it and try again.";

    // The save-file dialog: the suggested name; the chosen path or none.
    using SaveFilePicker = std::function<QCoro::Task<std::optional<QString>>(QString)>;
    static void setSaveFilePicker(SaveFilePicker picker);

    static void install();

    static QCoro::Task<> showImportInfo(ProductListScreen &screen);
    static QCoro::Task<> importProducts(ProductListScreen &screen);
    static QCoro::Task<> importProductsFromPdf(ProductListScreen &screen);
    using Pick = std::function<QCoro::Task<std::optional<ImportPreview>>()>;
    static QCoro::Task<> runImport(ProductListScreen &screen, Pick pick);
    [[nodiscard]] static QString importSummaryText(int created, int updated);
    static QCoro::Task<> downloadSampleFile(ProductListScreen &screen);
};
