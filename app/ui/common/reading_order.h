#pragma once

#include <QList>

class QWidget;

namespace orvella {

// The widgets under `root` that Tab reaches, in the order they are read on screen: siblings whose
// rows overlap go left to right (right to left in a right-to-left layout), rows top to bottom, and
// a widget comes before what lies inside it. Widgets come and go with the screens, so the order is
// taken from where they are, not from when they were made.
QList<QWidget*> readingOrder(const QWidget* root);

// Moves the focus to the widget after (or before) the focused one in `root`'s reading order,
// wrapping at the ends; whether a widget took the focus.
bool focusInReadingOrder(const QWidget* root, bool next);

} // namespace orvella
