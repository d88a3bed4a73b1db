#pragma once

#include <QColor>
#include <QFont>
#include <QTextEdit>

// The receipt text as the paper shows it: one row per line of the text, each spanning the
// sheet's width, with the receipt markup read (centred and bold lines, bold runs inside a
// line; a large line is only bold on screen). The text can be selected and copied with the
// usual selection menu; what is copied carries no markup characters. The widget is as tall as
// its text and never scrolls.
class ReceiptMarkupText final : public QTextEdit
{
    Q_OBJECT
public:
    // The line height as a multiple of the font's.
    static constexpr int LineHeightPercent = 130;

    ReceiptMarkupText(const QString &text, const QFont &font, const QColor &ink,
                      QWidget *parent = nullptr);

    void setReceiptText(const QString &text);
    // Shrinks the font (never grows it past the one given) so that this many characters fit
    // the width; 0 keeps the font as given.
    void setFitColumns(int columns);
    [[nodiscard]] const QString &receiptText() const { return m_text; }

    // The monospaced face receipts are shown in, at a size in logical pixels.
    [[nodiscard]] static QFont receiptFont(qreal pixelSize);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void fitHeight();

    QString m_text;
    QColor m_ink;
    QFont m_baseFont;
    int m_fitColumns = 0;
};
