#pragma once

#include <QWidget>

class QTimer;

// The modal busy overlay: laid over the whole of its parent while shown, it dims what lies below,
// takes every click and key, and shows a turning arc with a message and a detail line in a card.
class LoadingOverlay final : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingOverlay(QWidget *parent);

    // Shows the overlay with these texts, raised above its siblings.
    void showWith(const QString &message, const QString &detail);
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString detail() const { return m_detail; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_message;
    QString m_detail;
    QTimer *m_spin;
    int m_angle = 0;
};
