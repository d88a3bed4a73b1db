#pragma once

class QAbstractButton;
class QWidget;

// A control that is one choice among others (a tab, a chip, a segment, a list entry) or an
// on/off switch. Screen readers and UI automation see a radio button or a check box that is
// checkable and says whether it is chosen, and hear of every change. The owner keeps the state:
// it calls setChosen whenever the choice changes; a click alone changes nothing here.
//
//     AccessibleChoice::mark(chip, AccessibleChoice::oneOf); // in the constructor
//     AccessibleChoice::setChosen(chip, method == m_method);
//
// Mark a widget first thing in its constructor: Qt makes and keeps its accessibility interface
// as soon as anything asks, and setText or setAccessibleName already do.
// Kit buttons answer through their own interface, which reads the same marks.
//
// A checkable button whose checked state is the choice can follow it instead: its chosen state
// then tracks isChecked() by itself. Its Toggle action clicks, so logic hung on clicked() runs
// just as for a mouse (Qt's own interface only toggles the button and emits no click).
// Construct the button without text, follow, then setText.
namespace AccessibleChoice {

enum Kind { none = 0, oneOf = 1, onOff = 2 };

void mark(QWidget *widget, Kind kind);
[[nodiscard]] Kind kindOf(const QWidget *widget);
void setChosen(QWidget *widget, bool chosen);
[[nodiscard]] bool isChosen(const QWidget *widget);
void follow(QAbstractButton *button, Kind kind);

} // namespace AccessibleChoice
