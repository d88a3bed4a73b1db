#pragma once

#include "core/theme/app_semantic_colors.h"

#include <QWidget>

// Plain text wrapped to the width it is given, at most a number of lines; when the text needs
// more, the last line shown ends in an ellipsis. Drawn in a semantic colour of the applied theme.
class MaxLinesLabel final : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;

    MaxLinesLabel(const QString &text, int maxLines, ColorRole role, QWidget *parent = nullptr);

    void setTextStyle(double sizePx, int weight);
    [[nodiscard]] QString text() const { return m_text; }
    // The lines drawn at the current width (the last one elided when the text is cut).
    [[nodiscard]] QStringList shownLines() const { return linesFor(contentsRect().width()); }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QStringList linesFor(int width) const;

    QString m_text;
    int m_maxLines;
    ColorRole m_role;
};
