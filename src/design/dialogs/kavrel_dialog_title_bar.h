#pragma once

#include <QWidget>

class DialogTitleBarCloseButton;
class ThemedLabel;

// The 30.6-high bar at the top of every dialog frame: the application icon, the title (plain
// text, cut with an ellipsis) and the close button at the top right.
class KavrelDialogTitleBar final : public QWidget
{
    Q_OBJECT
public:
    explicit KavrelDialogTitleBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString shownTitle() const;
    [[nodiscard]] DialogTitleBarCloseButton *closeButton() const { return m_close; }

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTitle();
    [[nodiscard]] static QString elidedText(const QString &text, const QFont &font, int width);

    QString m_title;
    ThemedLabel *m_label;
    DialogTitleBarCloseButton *m_close;
};

// The application icon (assets/icon), scaled once to each size it is drawn at: size in
// device-independent pixels times the ratio, in device pixels. Draw it into a rectangle.
[[nodiscard]] const QPixmap &appIconPixmap(double size, double devicePixelRatio);
