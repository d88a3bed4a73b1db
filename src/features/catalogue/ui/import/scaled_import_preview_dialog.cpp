/*
 * Shows what an import would change, lets the user confirm it, then runs the commit and hands the
 * result back to the awaiting caller. show() opens the dialog and waits, while confirm() swaps the
 * review page for the progress page, awaits the commit, stores its outcome in a shared holder and
 * closes. The review is one painted list: the model maps rows onto the dialog's own preview, the
 * delegate measures and paints them by kind, and the view turns their heights into a size hint.
 * Row positions are worked out once, so the preview must stay unchanged after construction.
 */
#include "features/catalogue/ui/import/scaled_import_preview_dialog.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/catalogue/import/product_import_service.h"
#include "features/catalogue/ui/catalogue_look.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStyledItemDelegate>

#include <cmath>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

const QColor newColour(0x10, 0xB9, 0x81);
const QColor updateColour(0x3B, 0x82, 0xF6);
const QColor skippedColour(0xF5, 0x9E, 0x0B);

// Style sheet colour text with the opacity turned into an alpha of 0 to 255, so 0.14 becomes 36
// (35.7 rounded).
QString rgba(const QColor &colour, double opacity)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(colour.red()).arg(colour.green()).arg(colour.blue())
        .arg(qRound(opacity * 255));
}

// The kind of a row decides its text in the model and both its height and its painting in the
// delegate, so a new kind needs a case in all three switches.
enum class ReviewKind { CategoriesNote, EmptyText, Section, Product, Line };

// Extra roles of the review's lines beside the display text.
enum ReviewRole { KindRole = Qt::UserRole + 1, CategoryRole, PriceRole };

// These fonts are built on each call and shared by measuring and painting. A row's height fits its
// text only while both sides use the same function.
QFont noteFont() { return CatalogueLook::sans(pt(13), 500); }
QFont emptyFont() { return designFont(AppThemeContext::theme().fontFamily, pt(14), 500); }
QFont sectionFont() { return designFont(AppThemeContext::theme().fontFamily, pt(12), 700, 1.0); }
QFont nameFont() { return CatalogueLook::sans(pt(14), 600); }
QFont categoryFont() { return designFont(AppThemeContext::theme().fontFamily, pt(12), 400); }
QFont priceFont() { return designFont(AppThemeContext::theme().fontFamily, pt(14), 700); }
QFont lineFont() { return designFont(AppThemeContext::theme().fontFamily, pt(13), 400); }

} // namespace

// The review's lines below the chips, read from the preview when the view asks for them: the
// new-categories note, the empty text, and each section's label followed by its lines. Nothing
// is made per line, so a preview at the row cap costs no more to show than a short one.
class ImportReviewModel final : public QAbstractListModel
{
public:
    // The order of the calls here is the order of the rows. With new categories, three new
    // products, no updates and one issue, the note is row 0, a label row 1, the products rows 2 to
    // 4, a label row 5 and the issue row 6, seven rows in all.
    ImportReviewModel(const ImportPreview &preview, QObject *parent)
        : QAbstractListModel(parent), m_preview(preview)
    {
        if (!preview.newCategories.isEmpty())
            add(ReviewKind::CategoriesNote, Source::None, 1);
        if (preview.isEmpty())
            add(ReviewKind::EmptyText, Source::None, 1);
        section(u"New items"_s, Source::NewProducts, preview.newProducts.size());
        section(u"Updating existing items"_s, Source::Updates, preview.updates.size());
        section(u"Skipped rows"_s, Source::Issues, preview.issues.size());
        section(u"Worth checking"_s, Source::Notes, preview.notes.size());
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: only the invisible root has rows, so a valid parent reports none.
        return parent.isValid() ? 0 : m_rows;
    }

    // Lets the delegate ask for the kind without going through a QVariant. The row must lie within
    // rowCount(), as there is no range check here.
    [[nodiscard]] ReviewKind kindAt(int row) const { return blockOf(row).kind; }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        // The range is checked before the lookup because blockOf() answers with the last block for
        // a row past the end, which would give an offset beyond that block's data.
        if (!index.isValid() || index.row() < 0 || index.row() >= m_rows)
            return {};
        const Block &block = blockOf(index.row());
        // The offset within the block is also the index into the preview's list: row 4 in a block
        // that starts at row 2 is entry 2.
        const qsizetype at = index.row() - block.first;
        switch (role) {
        case KindRole:
            return int(block.kind);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            // The tooltip carries the whole text, so a line cut with an ellipsis can still be read
            // in full.
            return text(block, at);
        case CategoryRole:
            if (const Product *product = productOf(block, at))
                return product->category;
            return {};
        case PriceRole:
            if (const Product *product = productOf(block, at))
                return CatalogueLook::rupees(product->price);
            return {};
        default:
            return {};
        }
    }

private:
    // Which of the preview's lists a block reads from. None marks rows that stand alone: the note,
    // the empty text and the section labels.
    enum class Source { None, NewProducts, Updates, Issues, Notes };
    // A run of neighbouring rows of one kind. Blocks lie end to end without gaps, each starting
    // where the one before it stops.
    struct Block
    {
        ReviewKind kind;
        Source source;
        int first;
        int count;
        QString label; // a section's label
    };

    // Takes the current row total as the block's start and then moves the total on, which keeps
    // the blocks in ascending order as blockOf() needs.
    void add(ReviewKind kind, Source source, qsizetype count, const QString &label = {})
    {
        m_blocks.append(Block{kind, source, m_rows, int(count), label});
        m_rows += int(count);
    }

    // Adds a label row and then one row per entry, or nothing for an empty list, so no label
    // stands without lines below it. The label is put in upper case here and painted as it is.
    void section(const QString &label, Source source, qsizetype count)
    {
        if (count == 0)
            return;
        add(ReviewKind::Section, Source::None, 1, label.toUpper());
        add(source == Source::NewProducts || source == Source::Updates ? ReviewKind::Product
                                                                       : ReviewKind::Line,
            source, count);
    }

    // Since blocks are contiguous and ascending, the first one whose end lies past the row holds
    // it. A plain scan is enough: there are at most ten blocks, two for the note and the empty
    // text and two for each of the four sections, however many rows they cover.
    [[nodiscard]] const Block &blockOf(int row) const
    {
        for (const Block &block : m_blocks) {
            if (row < block.first + block.count)
                return block;
        }
        return m_blocks.constLast();
    }

    // Points into the preview's own lists, so nothing is copied. Null for rows that are not
    // products, which is how data() leaves their category and price empty.
    [[nodiscard]] const Product *productOf(const Block &block, qsizetype at) const
    {
        if (block.source == Source::NewProducts)
            return &m_preview.newProducts.at(at);
        if (block.source == Source::Updates)
            return &m_preview.updates.at(at).product;
        return nullptr;
    }

    // Builds a row's text at the moment it is asked for. The offset must be within the block, as
    // data() ensures.
    [[nodiscard]] QString text(const Block &block, qsizetype at) const
    {
        switch (block.kind) {
        case ReviewKind::CategoriesNote:
            return u"New categories will be created: "_s + m_preview.newCategories.join(u", "_s);
        case ReviewKind::EmptyText:
            return m_preview.issues.isEmpty()
                       ? u"This file has no items to import."_s
                       : u"Nothing could be imported — every row had a problem, listed below."_s;
        case ReviewKind::Section:
            return block.label;
        case ReviewKind::Product: {
            // The pointer is not null here, because section() gives the Product kind only to the
            // two sources that productOf() knows.
            const Product &product = *productOf(block, at);
            // Updates show no stock: the stored stock stays.
            if (block.source == Source::NewProducts && product.trackInventory)
                return product.name + u" · "_s + u"Stock: %1"_s.arg(product.stockQuantity);
            return product.name;
        }
        case ReviewKind::Line:
            if (block.source == Source::Issues) {
                const ImportRowIssue &issue = m_preview.issues.at(at);
                // The message is filled in last, so a percent sign followed by a digit inside it
                // is left as it stands.
                return u"Row %1: %2"_s.arg(issue.rowNumber).arg(issue.message);
            }
            return m_preview.notes.at(at);
        }
        return {};
    }

    // A reference, not a copy: the owner of the preview must outlive any reading of rows. The
    // lists must also keep their sizes, since the blocks hold counts taken in the constructor.
    const ImportPreview &m_preview;
    QList<Block> m_blocks;
    int m_rows = 0;
};

namespace {

// Paints the review's lines: the blue note box and the empty text wrapped to the width, section
// labels, product lines (name cut with an ellipsis, category below, price at the right, on a
// bordered card) and one-line texts for skipped rows and notes.
class ImportReviewDelegate final : public QStyledItemDelegate
{
public:
    // The view is the parent and so owns the delegate. It is also kept as a pointer because
    // sizeHint() needs the width of its viewport.
    ImportReviewDelegate(ImportReviewModel *model, QListView *view)
        : QStyledItemDelegate(view), m_model(model), m_view(view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        const ReviewKind kind = m_model->kindAt(index.row());
        const QString text = index.data(Qt::DisplayRole).toString();
        // The space between lines is part of each row: sizeHint() adds the gap at the bottom and
        // it is taken off again here, so nothing is drawn in it.
        const QRectF box = QRectF(option.rect).adjusted(0, 0, 0, -gap());
        // The view passes the same painter for row after row, so the font, pen, brush and render
        // hint set here must not leak into the next one.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (kind) {
        case ReviewKind::CategoriesNote:
            note(*painter, box, text);
            break;
        case ReviewKind::EmptyText:
            painter->setFont(emptyFont());
            painter->setPen(c.textSecondary);
            painter->drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
            break;
        case ReviewKind::Section:
            sectionLabel(*painter, box, text);
            break;
        case ReviewKind::Product:
            productRow(*painter, box, text, index.data(CategoryRole).toString(),
                       index.data(PriceRole).toString());
            break;
        case ReviewKind::Line: {
            // The text is measured with the font it is drawn in, otherwise the ellipsis would come
            // too early or too late.
            const QFontMetricsF metrics(lineFont());
            painter->setFont(lineFont());
            painter->setPen(c.textPrimary);
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideRight, box.width()));
            break;
        }
        }
        painter->restore();
    }

    // Fixed heights by kind; only the note box and the empty text (one line each at most) are
    // measured against the width.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &,
                                 const QModelIndex &index) const override
    {
        // The viewport's width is used and the style option ignored, so list and delegate agree on
        // the width even when the option carries no rectangle. The lower bound of 1 covers a view
        // not yet laid out.
        const int width = std::max(1, m_view->viewport()->width());
        qreal height = 0;
        switch (m_model->kindAt(index.row())) {
        case ReviewKind::CategoriesNote:
            // The 20 taken from the width and added to the height are the padding of 10 on each
            // side that note() leaves around its text. Changing one without the other cuts the
            // text or leaves a blank strip.
            height = wrappedHeight(noteFont(), index.data().toString(), width - px(20)) + px(20);
            break;
        case ReviewKind::EmptyText:
            height = wrappedHeight(emptyFont(), index.data().toString(), width);
            break;
        case ReviewKind::Section:
            height = fixedHeights().section;
            break;
        case ReviewKind::Product:
            height = fixedHeights().product;
            break;
        case ReviewKind::Line:
            height = fixedHeights().line;
            break;
        }
        // Rounded up, since a height cut to a whole pixel could clip the last line of text.
        return {width, int(std::ceil(height + gap()))};
    }

private:
    // The blue box of a note, its text wrapped inside.
    static void note(QPainter &painter, const QRectF &box, const QString &text)
    {
        painter.setPen(QPen(withOpacity(updateColour, 0.4), 1));
        painter.setBrush(withOpacity(updateColour, 0.10));
        // The half-pixel inset puts the centre of the 1-wide border on pixel centres, which keeps
        // the line sharp and inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), px(8), px(8));
        painter.setFont(noteFont());
        painter.setPen(AppThemeContext::semanticColors().textPrimary);
        painter.drawText(box.adjusted(px(10), px(10), -px(10), -px(10)),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    }

    // A section's label (already upper case), small and bold with slight letter spacing.
    static void sectionLabel(QPainter &painter, const QRectF &box, const QString &text)
    {
        painter.setFont(sectionFont());
        painter.setPen(AppThemeContext::semanticColors().textSecondary);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignBottom, text);
    }

    // One product on a bordered card: its title (with the stock, when shown) cut with an
    // ellipsis, the category below, the price at the right.
    static void productRow(QPainter &painter, const QRectF &box, const QString &title,
                           const QString &category, const QString &price)
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(c.surfaceElevated);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), px(8), px(8));
        const QRectF inner = box.adjusted(px(12), px(8), -px(12), -px(8));
        // The price is measured first because it is never shortened; the name and category get
        // what is left. With an inner width of 500, a price 60 wide and a space of 10, they have
        // 430.
        const qreal priceWidth = QFontMetricsF(priceFont()).horizontalAdvance(price);
        painter.setFont(priceFont());
        painter.setPen(c.textPrimary);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, price);
        // Kept at 0 or above, as a long price in a narrow dialog would otherwise make the width
        // negative.
        const qreal textWidth = std::max<qreal>(0, inner.width() - priceWidth - px(10));
        const QFontMetricsF nameMetrics(nameFont());
        const QFontMetricsF categoryMetrics(categoryFont());
        // Centres the name, a space of 2 and the category as one group. Since fixedHeights()
        // reserves just these plus the padding, the offset is normally only what rounding up the
        // row height has added.
        const qreal top =
            inner.top() + (inner.height() - nameMetrics.height() - 2 - categoryMetrics.height()) / 2;
        painter.setFont(nameFont());
        // Drawn with the primary text colour still set from the price.
        painter.drawText(QRectF(inner.left(), top, textWidth, nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(title, Qt::ElideRight, textWidth));
        painter.setFont(categoryFont());
        painter.setPen(c.textSecondary);
        painter.drawText(QRectF(inner.left(), top + nameMetrics.height() + 2, textWidth,
                                categoryMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         categoryMetrics.elidedText(category, Qt::ElideRight, textWidth));
    }

    struct FixedHeights
    {
        qreal section;
        qreal product;
        qreal line;
    };
    // Measured once: the view asks for every line's height at each layout.
    [[nodiscard]] const FixedHeights &fixedHeights() const
    {
        if (!m_heights) {
            // These sums mirror the painting: the 16 in the product height is the padding of 8
            // above and below in productRow(), and the 2 is the space between its two text lines.
            m_heights = FixedHeights{
                px(6) + QFontMetricsF(sectionFont()).height(),
                px(16) + QFontMetricsF(nameFont()).height() + 2
                    + QFontMetricsF(categoryFont()).height(),
                QFontMetricsF(lineFont()).height() + px(2)};
        }
        return *m_heights;
    }

    // Shared by paint() and sizeHint(), which must take off and add the same amount.
    [[nodiscard]] static qreal gap() { return px(8); }
    // Lays the text out in a box far taller than any text here needs, so only the width limits it
    // and the height that comes back is the wrapped one. The width is kept at 1 or more.
    [[nodiscard]] static qreal wrappedHeight(const QFont &font, const QString &text, qreal width)
    {
        return QFontMetricsF(font)
            .boundingRect(QRectF(0, 0, std::max<qreal>(1, width), 1e6),
                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
            .height();
    }
    // Works on its own copy of the colour, so the shared constants stay opaque.
    [[nodiscard]] static QColor withOpacity(QColor colour, qreal opacity)
    {
        colour.setAlphaF(float(opacity));
        return colour;
    }

    ImportReviewModel *m_model;
    QListView *m_view;
    // Filled on the first request and kept for the delegate's life; mutable because sizeHint() is
    // const.
    mutable std::optional<FixedHeights> m_heights;
};

} // namespace

// The list of the review's lines. Its natural height is that of its lines, so a short review
// keeps the dialog small; it stops counting once the dialog's largest height is passed.
class ImportReviewList final : public QListView
{
public:
    // The model gets the list as its parent and lives as long as it does. The preview is passed on
    // by reference and must stay in place meanwhile.
    ImportReviewList(const ImportPreview &preview, QWidget *parent)
        : QListView(parent), m_model(new ImportReviewModel(preview, this))
    {
        setObjectName(u"importReviewList"_s);
        setModel(m_model);
        setItemDelegate(new ImportReviewDelegate(m_model, this));
        setFrameShape(QFrame::NoFrame);
        // The lines are only read, so they can be neither selected nor focused, and the keyboard
        // stays with the buttons.
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Lays the rows out again when the view is resized, which lets the wrapped note and empty
        // text take a new height at the new width.
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setMouseTracking(false);
        setStyleSheet(u"QListView { background: transparent; }"_s);
        viewport()->setAutoFillBackground(false);
    }

    [[nodiscard]] ImportReviewModel *reviewModel() const { return m_model; }

    [[nodiscard]] QSize sizeHint() const override
    {
        // The same 720 that panelSize() uses as its largest height, so counting beyond it could
        // not change the dialog.
        const int limit = qRound(px(720));
        int height = 0;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // Adds up row heights until the limit is passed. With rows of 60 and a limit of 720,
        // twelve rows give exactly 720 and the loop goes on; the thirteenth makes 780 and ends it,
        // even if thousands follow.
        for (int row = 0; row < m_model->rowCount() && height <= limit; ++row)
            height += itemDelegate()->sizeHint(option, m_model->index(row)).height();
        return {QListView::sizeHint().width(), height};
    }

private:
    ImportReviewModel *m_model;
};

// The preview is moved into its member before any page is built, because the list refers to that
// member and the chips and footer read it. The review and progress pages share the column with
// equal stretch, and one of them is hidden at any time.
ScaledImportPreviewDialog::ScaledImportPreviewDialog(ImportPreview preview, QWidget *parent)
    : KavrelDialogShell(u"Review Import"_s, parent), m_preview(std::move(preview)),
      m_result(std::make_shared<std::optional<ImportResult>>())
{
    setObjectName(u"importPreviewDialog"_s);
    setBarrierDismissible(false);
    // The title bar and its button may each be null, so both are checked.
    if (titleBar() && titleBar()->closeButton())
        titleBar()->closeButton()->hide();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_review = buildReview();
    column->addWidget(m_review, 1);
    m_progress = buildProgress();
    m_progress->hide();
    column->addWidget(m_progress, 1);
    m_footer = buildFooter();
    column->addWidget(m_footer);
}

// Gives the commit's result, or nothing when the dialog closes without a value, which happens on
// the footer's Cancel and after a failed commit.
QCoro::Task<std::optional<ImportResult>> ScaledImportPreviewDialog::show(QWidget *context,
                                                                         ImportPreview preview)
{
    auto *dialog = new ScaledImportPreviewDialog(std::move(preview),
                                                 context ? context->window() : nullptr);
    // The holder is taken before the wait, as the dialog itself must not be touched once it has
    // closed.
    const std::shared_ptr<std::optional<ImportResult>> result = dialog->m_result;
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    if (!answer)
        co_return std::nullopt;
    // Read only after a close with a value, and confirm() stores the result before it closes that
    // way.
    std::optional<ImportResult> out = *result;
    co_return out;
}

// The width does not depend on the content: 620, or the room if that is less. The natural height
// is held between 320 and 720, and the room has the last word: at scale 1, a natural 200 becomes
// 320, but only 300 in a room 300 high.
QSize ScaledImportPreviewDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(qRound(px(620)), room.width()),
                 std::min(std::max(natural.height(), qRound(px(320))),
                          std::min(qRound(px(720)), room.height())));
}

void ScaledImportPreviewDialog::closeButtonClicked()
{
    // No way out but the footer's Cancel while reviewing, and none but waiting while importing.
}

// A label with a faint fill, a stronger border and text in the full colour. Its object name is
// shared by the chips and is what reviewTexts() searches for.
QWidget *ScaledImportPreviewDialog::statChip(const QString &text, const QColor &colour,
                                             QWidget *parent)
{
    auto *chip = new QLabel(text, parent);
    chip->setObjectName(u"statChip"_s);
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(CatalogueLook::sans(pt(13), 700));
    chip->setStyleSheet(u"QLabel { background: %1; border: 1px solid %2; border-radius: %3px;"
                        " color: %4; padding: %5px %6px; }"_s
                            .arg(rgba(colour, 0.14), rgba(colour, 0.5))
                            .arg(qRound(px(8)))
                            .arg(colour.name())
                            .arg(qRound(px(5)))
                            .arg(qRound(px(12))));
    return chip;
}

QWidget *ScaledImportPreviewDialog::buildReview()
{
    auto *page = new QWidget(body());
    page->setObjectName(u"importReview"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(qRound(px(20)), qRound(px(16)), qRound(px(20)), qRound(px(12)));
    column->setSpacing(qRound(px(8)));

    auto *chips = new QHBoxLayout;
    chips->setSpacing(qRound(px(8)));
    // The new and updating chips are shown even at 0, while the skipped chip appears only when
    // there are issues.
    chips->addWidget(statChip(u"%1 new"_s.arg(m_preview.newProducts.size()), newColour, page));
    chips->addWidget(statChip(u"%1 updating"_s.arg(m_preview.updates.size()), updateColour, page));
    if (!m_preview.issues.isEmpty())
        chips->addWidget(statChip(u"%1 skipped"_s.arg(m_preview.issues.size()), skippedColour, page));
    chips->addStretch(1);
    column->addLayout(chips);

    // Everything below the chips is one list of painted lines over the preview.
    m_list = new ImportReviewList(m_preview, page);
    column->addWidget(m_list, 1);
    return page;
}

// Builds the page that confirm() reveals. The bar and count start without progress and are filled
// by showProgress(). The stretches at both ends keep the group in the vertical middle.
QWidget *ScaledImportPreviewDialog::buildProgress()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *page = new QWidget(body());
    page->setObjectName(u"importProgress"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(qRound(px(24)), qRound(px(28)), qRound(px(24)), qRound(px(20)));
    column->setSpacing(qRound(px(12)));
    column->addStretch(1);
    m_bar = new QProgressBar(page);
    m_bar->setObjectName(u"importProgressBar"_s);
    // Thousandths instead of a product count, so the range stays the same whatever the total: 1 of
    // 3 sets the bar to 333.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(qRound(px(10)));
    m_bar->setStyleSheet(u"QProgressBar { background: %1; border: none; border-radius: %3px; }"
                         " QProgressBar::chunk { background: %2; border-radius: %3px; }"_s
                             .arg(c.border.name(), c.accent.name())
                             .arg(qRound(px(5))));
    column->addWidget(m_bar);
    m_count = new QLabel(page);
    m_count->setObjectName(u"importProgressText"_s);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setFont(CatalogueLook::sans(pt(14), 600));
    m_count->setStyleSheet(u"color: %1;"_s.arg(c.textPrimary.name()));
    column->addWidget(m_count);
    auto *row = new QHBoxLayout;
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Outlined, page);
    cancel->setObjectName(u"cancelImport"_s);
    // Only asks the service to stop and leaves the dialog open. It closes when the awaited commit
    // in confirm() comes to an end.
    cancel->setOnTap([] { ProductImportService::cancelImport(); });
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

QWidget *ScaledImportPreviewDialog::buildFooter()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *footer = new QWidget(body());
    footer->setObjectName(u"importFooter"_s);
    // Without this attribute a plain QWidget does not draw the border from its style sheet.
    footer->setAttribute(Qt::WA_StyledBackground);
    // The selector names the footer itself, so the buttons inside do not inherit the border.
    footer->setStyleSheet(u"#importFooter { border-top: 1px solid %1; }"_s.arg(c.border.name()));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(qRound(px(20)), qRound(px(12)), qRound(px(20)), qRound(px(14)));
    row->setSpacing(qRound(px(10)));
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, footer);
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(u"Confirm Import"_s, FlatDialogButton::Primary, footer);
    m_confirm->setObjectName(u"confirmImport"_s);
    // With an empty preview only Cancel can be used; confirm() makes the same check for callers
    // that reach it directly.
    m_confirm->setInteractive(!m_preview.isEmpty());
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without being held.
    m_confirm->setOnTap([this] { confirm(); });
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
    return footer;
}

// A total of 0 or less is taken as 1 to avoid dividing by zero. The fraction is held between 0 and
// 1, so 25 of 200 sets the bar to 125, while the label shows the done count as reported.
void ScaledImportPreviewDialog::showProgress(int done, int total)
{
    m_state.done = done;
    m_state.total = total <= 0 ? 1 : total;
    const double fraction = std::clamp(double(m_state.done) / double(m_state.total), 0.0, 1.0);
    m_bar->setValue(qRound(fraction * 1000));
    m_count->setText(u"%1 of %2"_s.arg(m_state.done).arg(m_state.total));
}

// Empty while reviewing, since the progress page is hidden then. The importing flag makes the text
// available even if the label does not count as visible.
QString ScaledImportPreviewDialog::progressText() const
{
    return m_count->isVisibleTo(this) || m_state.importing ? m_count->text() : QString();
}

// Reads rows from the model rather than the screen, so lines scrolled out of view are included. A
// product adds three entries in turn: its title, category and price.
QStringList ScaledImportPreviewDialog::reviewTexts() const
{
    QStringList texts;
    for (QLabel *chip : m_review->findChildren<QLabel *>(u"statChip"_s))
        texts.append(chip->text());
    const ImportReviewModel *model = m_list->reviewModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        texts.append(index.data().toString());
        if (model->kindAt(row) == ReviewKind::Product) {
            texts.append(index.data(CategoryRole).toString());
            texts.append(index.data(PriceRole).toString());
        }
    }
    return texts;
}

// Runs the commit once and closes the dialog. The dialog may be destroyed during the wait, so
// everything after it works on local variables and reaches the dialog only through a checked
// pointer.
QCoro::Task<> ScaledImportPreviewDialog::confirm()
{
    // The flag is set before the first wait and not cleared again, so a second tap cannot start
    // another commit.
    if (m_state.importing || m_preview.isEmpty())
        co_return;
    m_state.importing = true;
    setTitle(u"Importing…"_s);
    m_review->hide();
    m_footer->hide();
    m_progress->show();
    // Shows "0 of 1" until the service reports its first real numbers.
    showProgress(0, 1);
    QPointer self(this);
    // A second owner of the holder, which lets the result be stored even when the dialog is gone
    // by then.
    const std::shared_ptr<std::optional<ImportResult>> holder = m_result;
    ProductImportService::Progress progress = [self](int done, int total) {
        if (self)
            self->showProgress(done, total);
    };
    // This copy lives in the coroutine's frame, so the commit's input does not depend on the
    // dialog staying alive.
    const ImportPreview preview = m_preview;
    ImportResult result;
    try {
        QCoro::Task<ImportResult> committing = ProductImportService::commitImport(preview, progress);
        // An exception thrown inside the task comes out at this wait, which is why it stands
        // within the try block.
        result = co_await std::move(committing);
    } catch (...) {
        // Nothing could be stored: the screen below says why, and no summary follows.
        const QString message = AppException::from(std::current_exception()).message();
        if (self) {
            // The toast goes to the parent because the dialog closes right after; the dialog
            // itself is used only if it has no parent.
            ScaledAppToast::show(self->parentWidget() ? self->parentWidget() : self.data(),
                                 message, ToastType::error);
            self->closeWithoutValue();
        }
        co_return;
    }
    *holder = result;
    // Closing comes after the result is stored, because show() reads the holder as soon as it
    // resumes.
    if (self)
        closeWith(true);
}
