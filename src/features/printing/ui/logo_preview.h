#pragma once

#include <QLabel>

// The business logo above a receipt: the image file at the path, scaled to a fixed height and
// centred. A file that cannot be read or decoded shows nothing (and takes no room).
class LogoPreview final : public QLabel
{
    Q_OBJECT
public:
    static constexpr int DefaultHeight = 56;

    explicit LogoPreview(const QString &path, int height = DefaultHeight, QWidget *parent = nullptr);

    [[nodiscard]] const QString &path() const { return m_path; }
    // Whether an image is shown.
    [[nodiscard]] bool hasImage() const { return m_loaded; }

private:
    QString m_path;
    bool m_loaded = false;
};
