#pragma once

#include <QString>
#include <QWidget>

class KavrelMark;
class QVariantAnimation;

// Shown while the stored sign-in is restored: the brand mark fading and growing in over 480 ms
// with a short accent rule under it, and "v<version>  ·  Kavrel" across the bottom once the
// installed version is known. It stays until the application root replaces it.
class SplashScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr);

    // The controller's value, 0 to 1 over 480 ms.
    [[nodiscard]] double progress() const { return m_progress; }
    // The mark's opacity: 0 to 1 over the first 65 %, ease-out cubic.
    [[nodiscard]] double markReveal() const;
    // The caption's fade: 0 to 1 over the last 60 %, ease-out.
    [[nodiscard]] double captionFade() const;
    [[nodiscard]] QString versionText() const { return m_version; }
    // What the bottom caption reads (shown only once the version is known).
    [[nodiscard]] QString caption() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KavrelMark *m_mark;
    QVariantAnimation *m_controller;
    double m_progress = 0;
    QString m_version;
};
