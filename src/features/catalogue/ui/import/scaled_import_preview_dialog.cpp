#include "features/catalogue/ui/import/scaled_import_preview_dialog.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/catalogue/import/product_import_service.h"
#include "features/catalogue/ui/catalogue_look.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

const QColor newColour(0x10, 0xB9, 0x81);
const QColor updateColour(0x3B, 0x82, 0xF6);
const QColor skippedColour(0xF5, 0x9E, 0x0B);

QString rgba(const QColor &colour, double opacity)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(colour.red()).arg(colour.green()).arg(colour.blue())
        .arg(qRound(opacity * 255));
}

// A one-line text cut with an ellipsis when it does not fit.
class ElidedLabel final : public QWidget
{
public:
    ElidedLabel(QString text, QFont font, QWidget *parent)
        : QWidget(parent), m_text(std::move(text))
    {
        setFont(font);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height());
        setAccessibleName(m_text);
    }
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(AppThemeContext::semanticColors().textPrimary);
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

} // namespace

ScaledImportPreviewDialog::ScaledImportPreviewDialog(ImportPreview preview, QWidget *parent)
    : KavrelDialogShell(u"Review Import"_s, parent), m_preview(std::move(preview)),
      m_result(std::make_shared<std::optional<ImportResult>>())
{
    setObjectName(u"importPreviewDialog"_s);
    setBarrierDismissible(false);
    if (titleBar() && titleBar()->closeButton())
        titleBar()->closeButton()->hide();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_review = new QScrollArea(body());
    m_review->setObjectName(u"importReview"_s);
    m_review->setFrameShape(QFrame::NoFrame);
    m_review->setWidgetResizable(true);
    m_review->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_review->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_review->setWidget(buildReview());
    column->addWidget(m_review, 1);
    m_progress = buildProgress();
    m_progress->hide();
    column->addWidget(m_progress, 1);
    m_footer = buildFooter();
    column->addWidget(m_footer);
}

QCoro::Task<std::optional<ImportResult>> ScaledImportPreviewDialog::show(QWidget *context,
                                                                         ImportPreview preview)
{
    auto *dialog = new ScaledImportPreviewDialog(std::move(preview),
                                                 context ? context->window() : nullptr);
    const std::shared_ptr<std::optional<ImportResult>> result = dialog->m_result;
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    if (!answer)
        co_return std::nullopt;
    std::optional<ImportResult> out = *result;
    co_return out;
}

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

QWidget *ScaledImportPreviewDialog::note(const QString &text, QWidget *parent)
{
    auto *box = new QLabel(text, parent);
    box->setObjectName(u"importNote"_s);
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    box->setFont(CatalogueLook::sans(pt(13), 500));
    box->setStyleSheet(u"QLabel { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " color: %4; padding: %5px; }"_s
                           .arg(rgba(updateColour, 0.10), rgba(updateColour, 0.4))
                           .arg(qRound(px(8)))
                           .arg(AppThemeContext::semanticColors().textPrimary.name())
                           .arg(qRound(px(10))));
    return box;
}

QWidget *ScaledImportPreviewDialog::sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text.toUpper(), &AppSemanticColors::textSecondary, parent);
    label->setObjectName(u"sectionLabel"_s);
    label->setTextStyle(pt(12), 700, 1.0);
    return label;
}

QWidget *ScaledImportPreviewDialog::productRow(const QString &name, const QString &category,
                                               double price,
                                               const std::optional<QString> &stockLabel,
                                               QWidget *parent)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *row = new QWidget(parent);
    row->setObjectName(u"productRow"_s);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(u"#productRow { background: %1; border: 1px solid %2; border-radius: %3px; }"_s
                           .arg(c.surfaceElevated.name(), c.border.name())
                           .arg(qRound(px(8))));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(qRound(px(12)), qRound(px(8)), qRound(px(12)), qRound(px(8)));
    line->setSpacing(qRound(px(10)));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QString title = name;
    if (stockLabel)
        title += u" · "_s + *stockLabel;
    texts->addWidget(new ElidedLabel(title, CatalogueLook::sans(pt(14), 600), row));
    auto *categoryLabel = new ThemedLabel(category, &AppSemanticColors::textSecondary, row);
    categoryLabel->setTextStyle(pt(12), 400);
    texts->addWidget(categoryLabel);
    line->addLayout(texts, 1);
    auto *priceLabel = new ThemedLabel(CatalogueLook::rupees(price), &AppSemanticColors::textPrimary, row);
    priceLabel->setObjectName(u"price"_s);
    priceLabel->setTextStyle(pt(14), 700);
    line->addWidget(priceLabel);
    return row;
}

QWidget *ScaledImportPreviewDialog::buildReview()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(qRound(px(20)), qRound(px(16)), qRound(px(20)), qRound(px(12)));
    column->setSpacing(qRound(px(8)));

    auto *chips = new QHBoxLayout;
    chips->setSpacing(qRound(px(8)));
    chips->addWidget(statChip(u"%1 new"_s.arg(m_preview.newProducts.size()), newColour, page));
    chips->addWidget(statChip(u"%1 updating"_s.arg(m_preview.updates.size()), updateColour, page));
    if (!m_preview.issues.isEmpty())
        chips->addWidget(statChip(u"%1 skipped"_s.arg(m_preview.issues.size()), skippedColour, page));
    chips->addStretch(1);
    column->addLayout(chips);

    if (!m_preview.newCategories.isEmpty())
        column->addWidget(note(u"New categories will be created: "_s
                                   + m_preview.newCategories.join(u", "_s),
                               page));
    if (m_preview.isEmpty()) {
        auto *empty = new ThemedLabel(
            m_preview.issues.isEmpty()
                ? u"This file has no items to import."_s
                : u"Nothing could be imported — every row had a problem, listed below."_s,
            &AppSemanticColors::textSecondary, page);
        empty->setObjectName(u"emptyText"_s);
        empty->setWordWrap(true);
        empty->setTextStyle(pt(14), 500);
        column->addWidget(empty);
    }
    if (!m_preview.newProducts.isEmpty()) {
        column->addSpacing(qRound(px(6)));
        column->addWidget(sectionLabel(u"New items"_s, page));
        for (const Product &product : std::as_const(m_preview.newProducts)) {
            std::optional<QString> stock;
            if (product.trackInventory)
                stock = u"Stock: %1"_s.arg(product.stockQuantity);
            column->addWidget(productRow(product.name, product.category, product.price, stock, page));
        }
    }
    if (!m_preview.updates.isEmpty()) {
        column->addSpacing(qRound(px(6)));
        column->addWidget(sectionLabel(u"Updating existing items"_s, page));
        for (const ProductUpdate &update : std::as_const(m_preview.updates))
            column->addWidget(productRow(update.product.name, update.product.category,
                                         update.product.price, std::nullopt, page));
    }
    if (!m_preview.issues.isEmpty()) {
        column->addSpacing(qRound(px(6)));
        column->addWidget(sectionLabel(u"Skipped rows"_s, page));
        for (const ImportRowIssue &issue : std::as_const(m_preview.issues)) {
            auto *line = new ThemedLabel(u"Row %1: %2"_s.arg(issue.rowNumber).arg(issue.message),
                                         &AppSemanticColors::textPrimary, page);
            line->setObjectName(u"issueLine"_s);
            line->setWordWrap(true);
            line->setTextStyle(pt(13), 400);
            column->addWidget(line);
        }
    }
    if (!m_preview.notes.isEmpty()) {
        column->addSpacing(qRound(px(6)));
        column->addWidget(sectionLabel(u"Worth checking"_s, page));
        for (const QString &text : std::as_const(m_preview.notes)) {
            auto *line = new ThemedLabel(text, &AppSemanticColors::textPrimary, page);
            line->setObjectName(u"noteLine"_s);
            line->setWordWrap(true);
            line->setTextStyle(pt(13), 400);
            column->addWidget(line);
        }
    }
    column->addStretch(1);
    return page;
}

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
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(u"#importFooter { border-top: 1px solid %1; }"_s.arg(c.border.name()));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(qRound(px(20)), qRound(px(12)), qRound(px(20)), qRound(px(14)));
    row->setSpacing(qRound(px(10)));
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, footer);
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(u"Confirm Import"_s, FlatDialogButton::Primary, footer);
    m_confirm->setObjectName(u"confirmImport"_s);
    m_confirm->setInteractive(!m_preview.isEmpty());
    m_confirm->setOnTap([this] { confirm(); });
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
    return footer;
}

void ScaledImportPreviewDialog::showProgress(int done, int total)
{
    m_state.done = done;
    m_state.total = total <= 0 ? 1 : total;
    const double fraction = std::clamp(double(m_state.done) / double(m_state.total), 0.0, 1.0);
    m_bar->setValue(qRound(fraction * 1000));
    m_count->setText(u"%1 of %2"_s.arg(m_state.done).arg(m_state.total));
}

QString ScaledImportPreviewDialog::progressText() const
{
    return m_count->isVisibleTo(this) || m_state.importing ? m_count->text() : QString();
}

QStringList ScaledImportPreviewDialog::reviewTexts() const
{
    QStringList texts;
    const QList<QWidget *> widgets = m_review->widget()->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts.append(label->text());
        else if (auto *elided = dynamic_cast<ElidedLabel *>(widget))
            texts.append(elided->text());
    }
    return texts;
}

QCoro::Task<> ScaledImportPreviewDialog::confirm()
{
    if (m_state.importing || m_preview.isEmpty())
        co_return;
    m_state.importing = true;
    setTitle(u"Importing…"_s);
    m_review->hide();
    m_footer->hide();
    m_progress->show();
    showProgress(0, 1);
    QPointer self(this);
    const std::shared_ptr<std::optional<ImportResult>> holder = m_result;
    ProductImportService::Progress progress = [self](int done, int total) {
        if (self)
            self->showProgress(done, total);
    };
    const ImportPreview preview = m_preview;
    QCoro::Task<ImportResult> committing = ProductImportService::commitImport(preview, progress);
    const ImportResult result = co_await std::move(committing);
    *holder = result;
    if (self)
        closeWith(true);
}
