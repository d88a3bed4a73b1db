#pragma once

#include <QLineEdit>

class QAction;

// The search box of the room pages: "Search room, guest, phone" after a search glyph, in the
// pages' flat field look, with a clear glyph at the end that empties it. The page shows the clear
// glyph while there is something to search for.
class RoomSearchField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit RoomSearchField(QWidget *parent = nullptr);

    [[nodiscard]] QAction *clearAction() const { return m_clear; }
    // The look and the glyphs in the theme's colours now.
    void refreshColors();

private:
    QAction *m_glyph;
    QAction *m_clear;
};
