#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace orvella {

// An icon a collection or folder can carry: the key stored in its `icon` field and the bundled glyphs
// of its two variants (filled for collections, outlined for folders).
struct NodeIcon {
    QString key;
    QString filled;
    QString outlined;

    const QString& glyph(bool filledVariant) const { return filledVariant ? filled : outlined; }
};

// The 26 node icons, in the order the style dialog offers them.
const QList<NodeIcon>& nodeIcons();
// The colour texts the style dialog offers: "" (no colour), then 17 colours.
const QStringList& nodeColorChoices();

// The entry of that exact (case-sensitive) key; the "folder" entry for any other key.
const NodeIcon& nodeIconByKey(const QString& key);
// "#RRGGBB" (upper or lower case hexadecimal) as an opaque colour; none for any other text, and
// callers then use the muted text colour.
std::optional<QColor> nodeColorOf(const QString& text);
// nodeColorOf, or the theme's muted text colour.
QColor nodeColorOrMuted(const QString& text);

} // namespace orvella
