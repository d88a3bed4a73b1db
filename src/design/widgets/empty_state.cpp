/*
 * Shows an icon, two lines of text and an optional button in place of missing report data. The
 * main constructor builds the children and their layout once, then passes its inputs to
 * setContent(), which can be called again to change texts, button and action in place. The icon's
 * grey is set apart from that by applyColors(), at construction and again on palette and style
 * changes.
 */
#include "design/widgets/empty_state.h"

#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "design/widgets/themed_label.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr AppIcon analyticsOutline{0xe26b, true}; // bar chart
}

// Starts unfiltered and without a message, so the button is hidden until setContent() asks for it.
EmptyState::EmptyState(QWidget *parent) : EmptyState(false, {}, {}, parent) {}

EmptyState::EmptyState(bool filtered, std::function<void()> onClearFilters,
                       const QString &message, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(QString(QChar(analyticsOutline.codepoint)), this)), m_title(new ThemedLabel({}, &AppSemanticColors::textPrimary, this)),
      m_subtitle(new ThemedLabel({}, &AppSemanticColors::textSecondary, this)), m_clear(new QPushButton(u"Clear Filters"_s, this))
{
    setObjectName(u"emptyState"_s);
    m_icon->setFont(AppIcons::font(analyticsOutline, 54));
    // Read as a picture of what is missing, never as the icon font's private-use character.
    m_icon->setAccessibleName(u"Sales chart"_s);
    m_icon->setAlignment(Qt::AlignCenter);
    for (QLabel *label : {static_cast<QLabel *>(m_title), static_cast<QLabel *>(m_subtitle)}) {
        // The title may be a caller's message; as plain text, a "<b>" in it shows as typed instead
        // of being taken for markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    m_title->setObjectName(u"emptyStateTitle"_s);
    m_subtitle->setObjectName(u"emptyStateSubtitle"_s);
    m_title->setTextStyle(16, QFont::DemiBold);
    m_subtitle->setTextStyle(12.6, QFont::Normal);
    m_clear->setObjectName(u"clearFilters"_s);
    m_clear->setCursor(Qt::PointingHandCursor);
    ThemeRole::set(m_clear, ThemeRole::outlinedButton);
    // Connected once and reading m_onClear at the click, so setContent() can swap the action
    // without reconnecting. Calling an empty std::function would throw, hence the test.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_onClear)
            m_onClear();
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the equal one at the end keep the group vertically centred.
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // Comes on top of the column's spacing of 8, so the button sits 14 below the subtitle.
    column->addSpacing(6);
    column->addWidget(m_clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Both calls use the child widgets, so they come after all of them exist.
    setContent(filtered, std::move(onClearFilters), message);
    applyColors();
}

void EmptyState::setContent(bool filtered, std::function<void()> onClearFilters,
                            const QString &message)
{
    // Replaced on every call: passing an empty function drops the earlier action.
    m_onClear = std::move(onClearFilters);
    const bool hasMessage = !message.isEmpty();
    if (filtered) {
        m_title->setText(hasMessage ? message : u"No Orders Found"_s);
        m_subtitle->setText(hasMessage ? u"Try adjusting your search or filters"_s
                                       : u"Try adjusting your date range"_s);
    } else {
        m_title->setText(hasMessage ? message : u"No Data Available"_s);
        m_subtitle->setText(hasMessage ? message : u"Sales data will appear here"_s);
    }
    m_clear->setVisible(filtered);
    // Follows the title, so screen readers get the text now shown.
    setAccessibleName(m_title->text());
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::subtitle() const
{
    return m_subtitle->text();
}

void EmptyState::applyColors()
{
    const bool dark = AppThemeContext::isDarkMode();
    const QColor grey = dark ? QColor(0x75, 0x75, 0x75) : QColor(0xBD, 0xBD, 0xBD);
    // Set on the icon rather than on this widget: the style change it causes goes to the label and
    // does not bring changeEvent() back here.
    m_icon->setStyleSheet(u"color: %1;"_s.arg(grey.name()));
}

void EmptyState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}
