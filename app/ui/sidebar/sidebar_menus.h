#pragma once

#include "state/app_state.h"

#include <QPoint>

class QMenu;
class QWidget;

namespace orvella {

// The action menus of the collections tree, opened at a screen position. Each entry carries a short
// fixed value ("request", "folder", "style", "rename", "delete", "duplicate"...) as its data. The
// menus act on ids and names as they were when the menu opened; dialogs open over `context`'s window.
QMenu* showCollectionMenu(AppState& state, QWidget* context, const Collection& collection,
                          const QPoint& globalPosition);
QMenu* showFolderMenu(AppState& state, QWidget* context, const Folder& folder, const QPoint& globalPosition);
QMenu* showRequestMenu(AppState& state, QWidget* context, const SavedRequest& request,
                       const QPoint& globalPosition);

} // namespace orvella
