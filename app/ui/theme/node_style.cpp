/*
 * Holds the fixed tables of node icons and colours and turns stored texts into entries or colours.
 * Each table is built on the first call and returned by reference, so entries stay valid while the
 * program runs. An unknown icon key falls back to the first icon and an unreadable colour to the
 * theme's muted one; only nodeColorOf tells the caller that a text did not match.
 */
#include "ui/theme/node_style.h"

#include "ui/theme/theme.h"

namespace orvella {

namespace {

// The outlined glyph is the outlined style of the filled one, unless the icon set draws that style
// filled too and has a separate outline icon for it.
NodeIcon entry(const char* key, const char* glyph, const char* outlineGlyph = nullptr) {
    const QString name = QString::fromLatin1(glyph);
    // The "work" entry gives "filled/work" and "work_outline"; "cloud", with no outline glyph,
    // gives "filled/cloud" and "cloud".
    return NodeIcon{QString::fromLatin1(key), QStringLiteral("filled/") + name,
                    outlineGlyph ? QString::fromLatin1(outlineGlyph) : name};
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

const QList<NodeIcon>& nodeIcons() {
    // The folder entry has to stay first, because nodeIconByKey returns the first entry for a key
    // it does not find.
    static const QList<NodeIcon> icons{
        entry("folder", "folder"),
        entry("work", "work", "work_outline"),
        entry("rocket", "rocket_launch"),
        entry("store", "store"),
        entry("cloud", "cloud"),
        entry("cart", "shopping_cart"),
        entry("person", "person", "person_outline"),
        entry("build", "build"),
        entry("star", "star", "star_outline"),
        entry("heart", "favorite", "favorite_border"),
        entry("home", "home"),
        entry("box", "inventory_2"),
        entry("payments", "payments"),
        entry("api", "api"),
        entry("code", "code"),
        entry("storage", "storage"),
        entry("lock", "lock"),
        entry("key", "key"),
        entry("bug", "bug_report"),
        entry("bolt", "bolt"),
        entry("settings", "settings"),
        entry("mail", "mail", "mail_outline"),
        entry("chat", "chat_bubble", "chat_bubble_outline"),
        entry("globe", "public"),
        entry("flag", "flag"),
        entry("bookmark", "bookmark", "bookmark_border"),
    };
    return icons;
}

const QStringList& nodeColorChoices() {
    static const QStringList colors{
        QString(),
        QStringLiteral("#DC2626"),
        QStringLiteral("#D97706"),
        QStringLiteral("#1E9E55"),
        QStringLiteral("#0D9488"),
        QStringLiteral("#2563EB"),
        QStringLiteral("#7C3AED"),
        QStringLiteral("#DB2777"),
        QStringLiteral("#64748B"),
        QStringLiteral("#EA580C"),
        QStringLiteral("#CA8A04"),
        QStringLiteral("#65A30D"),
        QStringLiteral("#0891B2"),
        QStringLiteral("#0284C7"),
        QStringLiteral("#4F46E5"),
        QStringLiteral("#C026D3"),
        QStringLiteral("#E11D48"),
        QStringLiteral("#92400E"),
    };
    return colors;
}

const NodeIcon& nodeIconByKey(const QString& key) {
    for (const NodeIcon& icon : nodeIcons())
        if (icon.key == key)
            return icon;
    return nodeIcons().first();
}

std::optional<QColor> nodeColorOf(const QString& text) {
    // The length is checked first, so that text[0] and the loop below stay within the string.
    if (text.size() != 7 || text[0] != u'#')
        return std::nullopt;
    // Each digit is checked here because toUInt in base 16 also takes a "0x" prefix: "#0x12AB" has
    // seven characters and would otherwise pass as a colour.
    for (qsizetype i = 1; i < 7; ++i)
        if (!isHexDigit(text[i]))
            return std::nullopt;
    // "#2563EB" becomes 0xFF2563EB: red 37, green 99, blue 235, opaque.
    return QColor::fromRgb(QRgb(0xFF000000u | text.mid(1).toUInt(nullptr, 16)));
}

// The muted colour is read from the theme at the call, so a result kept across a theme switch
// still has the old one.
QColor nodeColorOrMuted(const QString& text) {
    return nodeColorOf(text).value_or(currentAppTheme().mutedText());
}

} // namespace orvella
