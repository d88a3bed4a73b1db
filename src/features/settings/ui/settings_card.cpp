/*
 * Provides the painted building blocks of the settings sections: the card with its header band,
 * labels in a colour tone, a rule and an icon. None of them stores a colour; each asks the theme,
 * or its colour function, while painting, so a repaint is enough after a theme switch. The label
 * functions return plain QLabel pointers, and callers change the text through the normal QLabel
 * interface.
 */
#include "features/settings/ui/settings_card.h"

#include "design/theme/app_theme_context.h"
#include "features/settings/ui/settings_blade_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The header band: a thin accent bar, an icon and the caption in the accent colour.
class HeaderBand final : public QWidget
{
public:
    HeaderBand(AppIcon icon, const QString &caption, QWidget *trailing, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_caption(caption)
    {
        setFixedHeight(40);
        setAccessibleName(caption);
        if (trailing) {
            auto *row = new QHBoxLayout(this);
            // The bottom margin of 1 keeps the trailing widget off the line that paintEvent draws
            // along the band's lower edge.
            row->setContentsMargins(0, 0, 14, 1);
            row->addStretch(1);
            trailing->setParent(this);
            row->addWidget(trailing, 0, Qt::AlignVCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor band = t.accent;
        band.setAlphaF(0.06);
        painter.fillRect(rect(), band);
        painter.fillRect(QRectF(0, 0, 3, height()), t.accent);
        AppIcons::paint(painter, m_icon, QRectF(14, 0, 20, height()), 17, t.accent);
        QFont font;
        font.setPixelSize(11);
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        painter.setFont(font);
        painter.setPen(t.accent);
        painter.drawText(QRectF(42, 0, width() - 50, height()), Qt::AlignVCenter, m_caption);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), t.border);
    }

private:
    AppIcon m_icon;
    QString m_caption;
};

class ToneLabel final : public QLabel
{
public:
    ToneLabel(const QString &text, SettingsText::Tone tone, QWidget *parent)
        : QLabel(text, parent), m_tone(tone)
    {
        // Names, addresses and other values appear as typed; text such as "<b>" is not read as
        // markup.
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        const auto &c = AppThemeContext::semanticColors();
        QColor color = t.text;
        switch (m_tone) {
        case SettingsText::Tone::text:
            color = t.text;
            break;
        case SettingsText::Tone::muted:
            color = t.muted;
            break;
        case SettingsText::Tone::accent:
            color = t.accent;
            break;
        case SettingsText::Tone::error:
            color = c.error;
            break;
        case SettingsText::Tone::success:
            color = c.success;
            break;
        }
        // Set by SettingsText::elidedLabel. This branch draws the text itself and leaves without
        // the base class, which would paint the uncut text.
        if (property("elide").toBool()) {
            // One line, cut with an ellipsis to the room the layout gives.
            QPainter painter(this);
            painter.setFont(font());
            painter.setPen(color);
            const QRect box = contentsRect();
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
            return;
        }
        QPalette p = palette();
        // setPalette asks for another repaint, so it is called only when the colour really
        // differs; otherwise each paint would cause the next one.
        if (p.color(QPalette::WindowText) != color) {
            p.setColor(QPalette::WindowText, color);
            setPalette(p);
        }
        QLabel::paintEvent(event);
    }

private:
    SettingsText::Tone m_tone;
};

class Rule final : public QWidget
{
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), SettingsBladeTheme::of().border);
    }
};

} // namespace

SettingsCard::SettingsCard(QWidget *parent) : QFrame(parent)
{
    m_column = new QVBoxLayout(this);
    // One pixel on each side keeps the children from covering the border that paintEvent draws at
    // the card's edge.
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);
}

void SettingsCard::addHeaderBand(AppIcon icon, const QString &caption, QWidget *trailing)
{
    // Index 0 puts the band on top even when the column already has content.
    m_column->insertWidget(0, new HeaderBand(icon, caption, trailing, this));
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.fillRect(rect(), t.surface);
    painter.setPen(QPen(t.border, 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QLabel *SettingsText::label(const QString &text, Tone tone, double pixelSize, int weight,
                            QWidget *parent)
{
    auto *label = new ToneLabel(text, tone, parent);
    QFont font = label->font();
    // QFont takes whole pixel sizes, so the half sizes used by the sections are rounded up: 12.5
    // becomes 13.
    font.setPixelSize(int(pixelSize + 0.5));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

QLabel *SettingsText::elidedLabel(const QString &text, Tone tone, double pixelSize, int weight,
                                  QWidget *parent)
{
    QLabel *l = label(text, tone, pixelSize, weight, parent);
    l->setProperty("elide", true);
    // Ignored makes the layout disregard the width of the full text, so a long value is cut
    // instead of widening the card. The minimum of 40 leaves room for a few letters and the
    // ellipsis.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(40);
    return l;
}

QWidget *SettingsText::divider(QWidget *parent)
{
    return new Rule(parent);
}

SettingsIcon::SettingsIcon(AppIcon icon, double size, ColorFn color, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color)
{
    // Leaves 2 px around the glyph on each side: size 14 gives an 18 x 18 widget.
    setFixedSize(int(size + 4), int(size + 4));
}

void SettingsIcon::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

void SettingsIcon::setColor(ColorFn color)
{
    m_color = color;
    update();
}

void SettingsIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour function is called at each paint without a null check, so an icon must always be
    // given one.
    AppIcons::paint(painter, m_icon, QRectF(rect()), m_size, m_color());
}
