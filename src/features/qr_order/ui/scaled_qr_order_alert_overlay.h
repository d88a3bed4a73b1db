#pragma once

#include <QList>
#include <QWidget>

class AlertBanner;
class NotificationChime;
class QVBoxLayout;
class QrOrderNotificationService;

// The new-order banners at the top left of the window, over every screen, one per pending alert
// in list order; "Got it" dismisses one. The order chime sounds when the list grows (a further
// order onto a shown order replaces its banner silently). The overlay spans its parent but takes
// the pointer only over its banners: clicks anywhere else reach the screen below.
class ScaledQrOrderAlertOverlay final : public QWidget
{
    Q_OBJECT
public:
    // Null services: the process-wide ones.
    explicit ScaledQrOrderAlertOverlay(QWidget *parent, QrOrderNotificationService *alerts = nullptr,
                                       NotificationChime *chime = nullptr);

    [[nodiscard]] QList<AlertBanner *> banners() const { return m_banners; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeColumn();

    QrOrderNotificationService &m_alerts;
    NotificationChime &m_chime;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QList<AlertBanner *> m_banners;
    qsizetype m_seen = 0;
};
