/*
 * Supplies two small dialog pieces: a fixed-size badge that reads the theme's colours at each
 * paint, and a row that puts two existing buttons into a new layout.
 */
#include "design/dialogs/dialog_parts.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"

#include <QBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

DialogWarningBadge::DialogWarningBadge(int diameter, QWidget *parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(u"Warning"_s);
}

void DialogWarningBadge::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(c.error, AppThemeContext::isDarkMode() ? 0.18 : 0.10));
    // The disc is inset by 2 on each side: a 48-wide badge gets a 44-wide disc and a 24-wide icon.
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    AppIcons::paint(painter, AppIcons::warning, rect(), width() / 2, c.error);
}

QHBoxLayout *dialogButtonRow(FlatDialogButton *secondary, FlatDialogButton *primary)
{
    // Created without a parent, so the caller must add it to a layout or widget, which then owns
    // it.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(secondary, 1);
    row->addWidget(primary, 1);
    return row;
}
