/*
 * Draws one table, or a group of tables, as a card with its number, status, bill hints, elapsed
 * time and amount. setData() stores the values, derives the name and texts from them and asks for
 * a repaint. paintEvent() then compares everything the drawing depends on with what the kept
 * picture was made from, and calls draw() only on a difference. The text helpers serve both the
 * painted card and its accessible name, so the two agree.
 */
#include "features/tables/ui/table_card.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/ui/table_status_look.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>

using namespace Qt::StringLiterals;

TableCard::TableCard(QWidget *parent) : KitButton(parent)
{
    setFocusPolicy(Qt::TabFocus); // keyboard users reach it with Tab; a click does not leave a focus ring
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TableCard::setData(const Data &data)
{
    // A new card's default data may equal the first data it is given. The empty object name shows
    // that it was never filled, so the name and texts are still set that first time.
    if (data == m_data && !objectName().isEmpty())
        return;
    // Stored first, since the name and both texts below are built from it.
    m_data = data;
    setObjectName(u"tableCard_%1"_s.arg(m_data.table.tableNumber));
    setText(displayText());
    setAccessibleName(accessibleText());
    update();
}

QString TableCard::displayText() const
{
    if (isGroup())
        return TableFigures::groupText(m_data.groupTables);
    return QString::number(m_data.table.tableNumber);
}

// Spells out what the card shows by position and colour, in a fixed order: "Table 7", the status
// label, "awaiting KOT", elapsed time and amount, then "1 more bill on this table". Parts that
// don't apply are left out.
QString TableCard::accessibleText() const
{
    QString text = (isGroup() ? u"Tables "_s : u"Table "_s) + displayText() + u", "_s +
                   TableStatusLook::label(m_data.status);
    if (m_data.unsentUnits > 0)
        text += u", awaiting KOT"_s;
    // The same condition guards the bottom row in draw(); change both together, or the spoken and
    // painted cards will differ.
    if (m_data.status == TableStatus::running || m_data.status == TableStatus::print)
        text += u", "_s + m_data.elapsedText + u", "_s + TableFigures::rupees(m_data.amount);
    if (m_data.otherBills > 0)
        text += u", "_s + otherBillsText(m_data.otherBills);
    return text;
}

QString TableCard::otherBillsText(int count)
{
    return count == 1 ? u"1 more bill on this table"_s
                      : u"%1 more bills on this table"_s.arg(count);
}

QSize TableCard::sizeHint() const
{
    return QSize(142, 130);
}

// Blends a little of the status colour into the card's paper, 6 % in light mode and 10 % in dark.
// An available table keeps the plain paper.
QColor TableCard::fillFor(TableStatus status)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    if (status == TableStatus::available)
        return c.paperCard;
    return lerpColor(c.paperCard, TableStatusLook::color(status),
                     AppThemeContext::isDarkMode() ? 0.10 : 0.06);
}

QColor TableCard::statusWordColor(TableStatus status)
{
    // The fill is passed along because the word stands on it, so its colour can be chosen against
    // that background.
    return TableStatusLook::textColor(status, fillFor(status),
                                      AppThemeContext::semanticColors().ink);
}

void TableCard::paintEvent(QPaintEvent *)
{
    // A card repaints far more often than its look changes (every frame of a fade over the
    // grid): what it draws is kept as a picture until its data, size, state or theme change.
    Look look{size(),
              devicePixelRatioF(),
              isHovered(),
              hasFocus(),
              &AppThemeContext::semanticColors(),
              AppThemeContext::isDarkMode(),
              m_data};
    // Whatever draw() reads must be part of Look; a value left out could change while the card
    // goes on showing the old picture.
    if (m_picture.isNull() || !m_pictureLook || !(*m_pictureLook == look)) {
        // The picture is sized in device pixels to stay sharp: a 142 by 130 card at a ratio of 1.5
        // needs 213 by 195. Setting the ratio on the image then lets draw() work in the widget's
        // own coordinates.
        QImage image((QSizeF(size()) * look.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(look.ratio);
        // A new QImage holds undefined pixels, and the corners outside the rounded box are not
        // painted over.
        image.fill(Qt::transparent);
        QPainter onImage(&image);
        draw(onImage);
        // The painter has to let go of the image before it is moved into the pixmap.
        onImage.end();
        m_picture = QPixmap::fromImage(std::move(image));
        m_pictureLook = std::move(look);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void TableCard::draw(QPainter &painter) const
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor status = TableStatusLook::color(m_data.status);
    painter.setRenderHint(QPainter::Antialiasing);

    double borderWidth = 2;
    QColor border = status;
    // Selection overrides the status border, so a selected card has the 3 pixel accent outline
    // whatever its status.
    if (m_data.selected) {
        borderWidth = 3;
        border = c.accent;
    } else if (m_data.status == TableStatus::available) {
        borderWidth = 1;
        border = c.paperHairline;
    }
    // A pen straddles its path, so half its width is taken off each side: the 3 pixel border moves
    // the box in by 1.5 and ends exactly at the widget's edge.
    const double inset = borderWidth / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor fill = fillFor(m_data.status);
    if (isHovered())
        fill = lerpColor(fill, c.ink, 0.04);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(c.accent, 0.6), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(4, 4, -4, -4), 7, 7);
    }

    // On a 142 by 130 card with a 2 pixel border the box runs from 1 to 141 across, leaving the
    // content 15 to 129, which is 114 pixels.
    const QRectF content = box.adjusted(14, 12, -12, -12);
    painter.setPen(m_data.selected ? c.accent : c.ink);
    // A group lists several numbers, hence the smaller font; a text still too wide is elided.
    const QFont numberFont = designFont(FontFamilies::outfit, isGroup() ? 19 : 30, 800);
    painter.setFont(numberFont);
    const QFontMetricsF numberMetrics(numberFont);
    const QString number = elidedLabel(numberFont, displayText(), content.width());
    painter.drawText(QRectF(content.left(), content.top(), content.width(), numberMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, number);

    const QFont wordFont = designFont(FontFamilies::outfit, 10.5, 700, 0.8);
    painter.setFont(wordFont);
    painter.setPen(statusWordColor(m_data.status));
    const double wordTop = content.top() + numberMetrics.height() + 2;
    painter.drawText(QRectF(content.left(), wordTop, content.width(), 16),
                     Qt::AlignLeft | Qt::AlignVCenter, TableStatusLook::label(m_data.status));

    if (m_data.unsentUnits > 0) {
        // Dishes the kitchen does not have yet: under a group's status word, where its smaller
        // numbers leave a row; beside a table's number (under "+1 BILL" when that is there).
        painter.setFont(designFont(FontFamilies::outfit, 9, 800, 0.6));
        painter.setPen(statusWordColor(TableStatus::running));
        // The 16 pixel offset is the height of the bill row drawn below, so the two right-aligned
        // texts don't overlap.
        const QRectF where =
            isGroup() ? QRectF(content.left(), wordTop + 16, content.width(), 16)
                      : QRectF(content.left(), content.top() + (m_data.otherBills > 0 ? 16 : 0),
                               content.width(), 16);
        painter.drawText(where, (isGroup() ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                         QString::fromLatin1(AwaitingKotText));
    }

    if (m_data.otherBills > 0) {
        // The number's row, right: another bill runs on this table.
        painter.setFont(designFont(FontFamilies::outfit, 10.5, 700, 0.8));
        painter.setPen(c.negative);
        painter.drawText(QRectF(content.left(), content.top(), content.width(), 16),
                         Qt::AlignRight | Qt::AlignTop, u"+%1 BILL"_s.arg(m_data.otherBills));
    }

    if (m_data.status == TableStatus::running || m_data.status == TableStatus::print) {
        // Elapsed time and amount share this strip, one from each side; neither is elided.
        const QRectF last(content.left(), content.bottom() - 18, content.width(), 18);
        painter.setFont(designFont(FontFamilies::outfit, 12, 500));
        painter.setPen(c.inkMuted);
        painter.drawText(last, Qt::AlignLeft | Qt::AlignVCenter, m_data.elapsedText);
        painter.setFont(designFont(FontFamilies::robotoMono, 13, 700));
        painter.setPen(c.ink);
        painter.drawText(last, Qt::AlignRight | Qt::AlignVCenter,
                         TableFigures::rupees(m_data.amount));
    }
}
