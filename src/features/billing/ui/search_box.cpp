/*
 * A search field drawn as one rounded box: magnifier, text input and a clear button that shows
 * only while there is text. The input itself is transparent and has no frame, so the fill and
 * outline come from the box's own paintEvent, and an event filter on the input repaints them when
 * the focus changes. Typing and clearing both pass through the input's textChanged, which updates
 * the button and then sends the box's own signal.
 */
#include "features/billing/ui/search_box.h"

#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "features/billing/ui/billing_look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

namespace {

// The magnifier at the start of the box.
class SearchIcon final : public QWidget
{
public:
    explicit SearchIcon(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(qRound(px(22)), qRound(px(22)));
        // Clicks on the icon go to the box behind it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, BillingIcons::search, rect(), px(18),
                        AppThemeContext::semanticColors().textSecondary);
    }
};

} // namespace

SearchBox::SearchBox(const QString &hint, const QString &clearToolTip, double height,
                     QWidget *parent)
    : QWidget(parent)
{
    // The height is used as given, without px, so the caller passes the final size.
    setFixedHeight(qRound(height));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(px(10)), 0, qRound(px(4)), 0);
    row->setSpacing(qRound(px(6)));
    row->addWidget(new SearchIcon(this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"searchField"_s);
    m_field->setPlaceholderText(hint);
    m_field->setFrame(false);
    m_field->setAccessibleName(hint);
    m_field->setStyleSheet(
        u"QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; }"_s);
    // Leaves room for the outline: a height of 40 gives a field of 34.
    m_field->setFixedHeight(qRound(height) - 6);
    // The font is set before the minimum width, which is measured with it.
    m_field->setFont(designFont(FontFamilies::plexSans, pt(14)));
    // Never narrower than its whole hint (and the field's own two-pixel margins).
    m_field->setMinimumWidth(m_field->fontMetrics().horizontalAdvance(hint) + 6);
    row->addWidget(m_field, 1);
    m_clear = new FlatIconButton(BillingIcons::close, AppThemeContext::semanticColors().textSecondary,
                                 this);
    m_clear->setObjectName(u"clearSearch"_s);
    m_clear->setAccessibleName(clearToolTip);
    m_clear->setToolTip(clearToolTip);
    // Clearing by mouse leaves the focus in the field, so typing can go on at once.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->hide();
    row->addWidget(m_clear);
    connect(m_clear, &KitButton::tapped, this, &SearchBox::clear);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The button was given a fixed colour when made; this brings it up to the current theme.
        m_clear->setColor(AppThemeContext::semanticColors().textSecondary);
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &SearchBox::returnPressed);
    // Giving the box the focus puts the cursor in the field.
    setFocusProxy(m_field);
    m_field->installEventFilter(this);
}

bool SearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the outline shows where typing goes
    return QWidget::eventFilter(watched, event);
}

QString SearchBox::text() const
{
    return m_field->text();
}

void SearchBox::clear()
{
    // The button hides through textChanged; on an empty field nothing is sent.
    m_field->clear();
}

void SearchBox::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = m_field->hasFocus();
    painter.setPen(QPen(focused ? BillingLook::firebrick() : c.border, focused ? 1.5 : 1));
    painter.setBrush(AppThemeContext::isDarkMode() ? c.surfaceElevated : c.appBackground);
    painter.drawRoundedRect(box, px(8), px(8));
}
