#pragma once

#include "design/buttons/kit_button.h"
#include "design/icons/app_icons.h"

#include <QColor>

// The small clickable pieces of the board's tiles and rows: action cells (icon over a label on a
// tint of their colour), bordered icon boxes and tags (text, optional icon before it). They take
// Tab, run on Enter, Return, Space or a click, and are named for screen readers by their label.
class BoardCell final : public KitButton
{
    Q_OBJECT
public:
    enum Kind
    {
        ActionCell, // docket footer: icon over label, tinted fill
        IconBox,    // ledger DETAILS / MORE / CANCEL: icon over an upper-case word, bordered
        Tag         // pills and tags: [icon] text, tint fill and border
    };
    using ColorFn = QColor (*)();

    BoardCell(Kind kind, AppIcon icon, const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setIcon(AppIcon icon);
    // The colour of the icon, text, border and tint.
    void setColor(const QColor &color);
    // Small tags are cut to this width (0: as wide as their text).
    void setMaxWidth(int width) { m_maxWidth = width; }
    void setFontSize(double size) { m_fontSize = size; updateGeometry(); }

    [[nodiscard]] QString label() const { return text(); }
    [[nodiscard]] QColor color() const { return m_color; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont labelFont() const;

    Kind m_kind;
    AppIcon m_icon;
    QColor m_color;
    int m_maxWidth = 0;
    double m_fontSize = 10.5;
};

// The speech bubble shown for an order with comments; the comments are its tool tip, as plain
// text.
class CommentMark final : public QWidget
{
    Q_OBJECT
public:
    explicit CommentMark(QWidget *parent = nullptr);
    void setComment(const QString &comment);
    [[nodiscard]] QString comment() const { return m_comment; }
    [[nodiscard]] QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_comment;
};

// A tool tip that shows the text as written (never as markup).
[[nodiscard]] QString plainToolTip(const QString &text);

// Roboto Mono at the given size.
[[nodiscard]] QFont monoFont(double sizePx, int weight = 500);
// The theme's family.
[[nodiscard]] QFont uiFont(double sizePx, int weight = 400, double letterSpacing = 0);
