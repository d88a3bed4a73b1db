// Writes the sample import workbook that the Menu tab's "Sample File" saves: one sheet with a
// header for each of the eleven import fields and example rows, one product spread over several
// rows for its variants and add-ons. Run by the build; the output is compiled in as a resource.
#include <xlsxwriter.h>

#include <cstdio>

// Builds the sheet in three steps: the bold header in row 0, one row per entry of the table below,
// then the close, which writes the file named by the only argument. Exits with 2 on a wrong
// argument count, 1 when the workbook can't be written and 0 on success.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_sheet <output.xlsx>\n");
        return 2;
    }
    lxw_workbook_options options = {};
    // Cells stay in memory until the close instead of being flushed row by row. The zeroed options
    // already mean this; the line only states it.
    options.constant_memory = LXW_FALSE;
    lxw_workbook *workbook = workbook_new_opt(argv[1], &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Menu");
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    const char *header[] = {"Product Name", "Price",          "Category",     "Food Type",
                            "Product Code", "Stock Quantity", "Low Stock Alert", "Add-on Name",
                            "Add-on Price", "Variant Name",   "Variant Price"};
    // The 11 must match the header list, and the list's order fixes the column numbers 0 to 10
    // used for the rows below.
    for (lxw_col_t c = 0; c < 11; ++c) {
        worksheet_write_string(sheet, 0, c, header[c], bold);
        worksheet_set_column(sheet, c, c, 16, nullptr);
    }

    struct Row
    {
        const char *name;
        double price;
        const char *category;
        const char *foodType;
        const char *code;
        int stock; // -1: not tracked
        int lowStock;
        const char *addOn;
        double addOnPrice;
        const char *variant;
        double variantPrice; // < 0: none
    };
    // The three pizza rows repeat name, price, category and food type; only the first has a code.
    // Each carries its own variant, and the first two an add-on as well.
    const Row rows[] = {
        {"Paneer Tikka", 240, "Starters", "veg", "ST-001", 25, 5, "", 0, "", -1},
        {"Chicken 65", 280, "Starters", "non-veg", "ST-002", -1, 0, "", 0, "", -1},
        {"Egg Bhurji", 150, "Starters", "egg", "ST-003", -1, 0, "", 0, "", -1},
        {"Margherita Pizza", 199, "Pizza", "veg", "PZ-001", -1, 0, "Extra Cheese", 40, "Small",
         199},
        {"Margherita Pizza", 199, "Pizza", "veg", "", -1, 0, "Jalapenos", 30, "Medium", 299},
        {"Margherita Pizza", 199, "Pizza", "veg", "", -1, 0, "", 0, "Large", 399},
        {"Butter Naan", 45, "Breads", "veg", "BR-001", 100, 20, "", 0, "", -1},
        {"Masala Chai", 30, "Beverages", "veg", "BV-001", -1, 0, "", 0, "", -1},
    };
    // Row 0 holds the headers.
    lxw_row_t r = 1;
    for (const Row &row : rows) {
        worksheet_write_string(sheet, r, 0, row.name, nullptr);
        worksheet_write_number(sheet, r, 1, row.price, nullptr);
        worksheet_write_string(sheet, r, 2, row.category, nullptr);
        worksheet_write_string(sheet, r, 3, row.foodType, nullptr);
        // An empty code leaves the cell unwritten.
        if (*row.code)
            worksheet_write_string(sheet, r, 4, row.code, nullptr);
        // Both stock cells depend on the stock alone: Paneer Tikka gets 25 and 5, while Chicken 65
        // with -1 gets neither, and its lowStock of 0 is dropped. A stock of 0 would be written.
        if (row.stock >= 0) {
            worksheet_write_number(sheet, r, 5, row.stock, nullptr);
            worksheet_write_number(sheet, r, 6, row.lowStock, nullptr);
        }
        // The name decides for both cells, so an add-on priced 0 would still show its price.
        if (*row.addOn) {
            worksheet_write_string(sheet, r, 7, row.addOn, nullptr);
            worksheet_write_number(sheet, r, 8, row.addOnPrice, nullptr);
        }
        if (*row.variant) {
            worksheet_write_string(sheet, r, 9, row.variant, nullptr);
            if (row.variantPrice >= 0)
                worksheet_write_number(sheet, r, 10, row.variantPrice, nullptr);
        }
        ++r;
    }
    // Closing writes the file and frees the workbook with its sheet and formats, so no pointer
    // from above may be used afterwards. A bad output path shows up here.
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) {
        std::fprintf(stderr, "make_sample_sheet: %s\n", lxw_strerror(error));
        return 1;
    }
    return 0;
}
