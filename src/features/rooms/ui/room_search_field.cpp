/*
 * Sets up a line edit with a leading search glyph and a trailing clear action, and colours both
 * from the theme. Colours are fixed into the style sheet and the icons, so the owner has to call
 * refreshColors again after a theme change.
 */
#include "features/rooms/ui/room_search_field.h"

#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_names.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace {
constexpr AppIcon searchIcon{0xe8b6};
constexpr AppIcon closeIcon{0xe5cd};
} // namespace

RoomSearchField::RoomSearchField(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(u"Search room, guest, phone"_s);
    setAccessibleName(u"Search room, guest, phone"_s);
    m_glyph = addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setToolTip(u"Clear search"_s);
    // Starts hidden and is not tied to the text here; the owner toggles it through clearAction().
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, &QLineEdit::clear);
    AccessibleNames::nameFieldButtons(this);
    // The actions were added with empty icons; this call gives them their first ones.
    refreshColors();
}

void RoomSearchField::refreshColors()
{
    const QColor glyph = AppThemeContext::semanticColors().textSecondary;
    setStyleSheet(RoomPageStyle::fieldStyle());
    m_glyph->setIcon(RoomPageStyle::glyphIcon(searchIcon, glyph));
    m_clear->setIcon(RoomPageStyle::glyphIcon(closeIcon, glyph));
}
