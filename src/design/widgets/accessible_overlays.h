#pragma once

class QWidget;

// A widget that lays panels over its own content (a drawer, a scrim) answers a screen reader's
// "what is under this point" with the child on top there, not the first child listed that covers
// the point: a panel raised over a page is found where it shows.
namespace AccessibleOverlays {

void install(QWidget *host);

} // namespace AccessibleOverlays
