#pragma once

#include <QWidget>

// The brand mark: "Kavrel" in Outfit 800 in the accent colour, followed by a round full stop
// lifted 0.3 x size above the bottom. The splash shows it at size 50.4.
class KavrelMark final : public QWidget
{
    Q_OBJECT
public:
    explicit KavrelMark(double size, QWidget *parent = nullptr);

    [[nodiscard]] double markSize() const { return m_size; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont markFont() const;

    double m_size;
};

// The four-colour G of the Google sign-in button, in a square of side size.
class GoogleLogo final : public QWidget
{
    Q_OBJECT
public:
    explicit GoogleLogo(double size, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    // Paints the logo into a square box; also used by buttons that draw it themselves.
    static void paint(QPainter &painter, const QRectF &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
};
