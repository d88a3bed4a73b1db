#pragma once

class QMenu;

namespace PopupMenus {

// The menu closes once one of its entries is chosen, however it was chosen. A screen reader or
// a test robot triggers an entry without the pointer, which leaves the menu open; an open popup
// takes the next click anywhere in the window only to close itself (on X11 the click goes no
// further), so the tab clicked next did not open.
void closeOnChoice(QMenu *menu);

} // namespace PopupMenus
