#pragma once

#include <chrono>

class QWidget;

// Shows the widget's tool tip after the pointer has rested on it for the given time, in place
// of the style's own delay; leaving the widget hides it.
namespace DelayedToolTip {
void install(QWidget *widget, std::chrono::milliseconds delay = std::chrono::milliseconds(400));
} // namespace DelayedToolTip
