#pragma once

#include <QString>

#include <functional>

class QPainter;
class QWidget;

// A widget face drawn once per look and then copied from the pixmap cache: for faces many
// widgets share and repaint often (the cards of a grid refilled at every keystroke). The key
// names everything the face shows, colours included; the widget's size and pixel ratio are
// added here.
namespace CachedFace {

void draw(QPainter &painter, const QWidget &widget, const QString &key,
          const std::function<void(QPainter &)> &paint);

} // namespace CachedFace
