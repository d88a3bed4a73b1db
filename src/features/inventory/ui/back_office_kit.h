#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/widgets/accessible_choice.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QLineEdit;
class QTimer;

// The painted controls the Inventory and Cash Reconciliation sections share: each is still a
// button (or a plain widget) to keyboards and screen readers, and takes its colours from the
// applied theme when it paints.
namespace BackOffice {

using ColorRole = QColor AppSemanticColors::*;

[[nodiscard]] const AppSemanticColors &colors();
[[nodiscard]] QFont uiFont(qreal size, int weight = 400);
[[nodiscard]] QFont monoFont(qreal size, int weight = 400);

// A custom-painted button named for accessibility by its text.
class PaintedButton : public QAbstractButton
{
public:
    // A choice follows its checked state; marked before the text asks for the interface.
    PaintedButton(const QString &name, QWidget *parent,
                  AccessibleChoice::Kind choice = AccessibleChoice::none);

protected:
    void paintFocus(QPainter &p, qreal radius);
};

// The small square refresh button: a refresh icon, or a turning arc while busy (then it shows
// the plain pointer and ignores taps).
class RefreshButton final : public PaintedButton
{
public:
    explicit RefreshButton(QWidget *parent);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTimer *m_turn;
    qreal m_angle = 0;
    bool m_busy = false;
};

// One part of a segmented switch (the chosen one raised).
class Segment final : public PaintedButton
{
public:
    Segment(const QString &label, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A rounded chip; while checked it is filled with a wash of its colour (or the accent).
class Chip final : public PaintedButton
{
public:
    Chip(const QString &label, ColorRole tone, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ColorRole m_tone;
};

// A text link in the accent colour.
class LinkButton final : public PaintedButton
{
public:
    LinkButton(const QString &label, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A card: hairline outline on the card colour, rounded.
class Card : public QWidget
{
public:
    explicit Card(QWidget *parent, qreal radius = 10);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_radius;
};

// One line of text, cut with an ellipsis when it does not fit; its full text is its tooltip and
// its accessible name.
class ElidedLabel final : public QWidget
{
public:
    ElidedLabel(const QString &text, ColorRole role, QWidget *parent);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    ColorRole m_role;
};

// A centred turning arc (the sections' loading state).
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer *m_turn;
    qreal m_angle = 0;
};

// A field for rupees: a "₹" before the text, and only what matches ^\d*\.?\d{0,2} from its start
// can be typed or pasted (digits, one decimal point, at most two decimals).
[[nodiscard]] QLineEdit *amountField(const QString &hint, QWidget *parent);

// Reads a typed amount (trimmed); none when it is not a finite number.
[[nodiscard]] std::optional<double> parseAmount(const QString &text);

} // namespace BackOffice
