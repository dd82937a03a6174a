#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orvella {

class OverlayDialog;

struct NodeStyleChoice {
    QString color;
    QString icon;
};

// The icon and colour picker of a collection (filled glyphs) or folder (outlined glyphs). `done`
// receives the chosen pair on Save, nothing on Cancel, Escape or a press outside. Values that are
// not among the choices stay as they are until the user picks another. Returns the open dialog.
OverlayDialog* showNodeStyleDialog(QWidget* context, const QString& color, bool filled, const QString& icon,
                                   const QString& title,
                                   std::function<void(std::optional<NodeStyleChoice>)> done);

} // namespace orvella
