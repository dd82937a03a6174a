/*
 * Holds the colour tables of the application's themes and turns the chosen one into a palette, a
 * style sheet and a font for the running program. buildAppTheme picks the tables for an id and
 * build makes an AppTheme of them, from which palette and styleSheet derive their colours.
 * applyAppTheme stores that object behind appliedTheme before it touches the application, so
 * currentAppTheme already answers with the new colours while widgets restyle. Palette and sheet
 * belong together: text fields take their normal text colour from the palette.
 */
#include "ui/theme/theme.h"

#include "ui/theme/app_style.h"
#include "ui/theme/deferred_restyle.h"

#include <QApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>

namespace orvella {

namespace {

// Role order of the scheme tables below.
ColorScheme schemeOf(const std::array<QRgb, 22>& v) {
    ColorScheme s;
    // The tables carry no names, so a value means whatever this list has at its position: index 0
    // is primary, 12 is surface, 21 is outlineVariant. In seedLight index 12 is 0xFFFAF8FF, the
    // light theme's window background. Moving an entry here recolours every theme without an error
    // from the compiler.
    QColor* roles[] = {&s.primary,
                       &s.onPrimary,
                       &s.primaryContainer,
                       &s.onPrimaryContainer,
                       &s.secondary,
                       &s.onSecondary,
                       &s.secondaryContainer,
                       &s.onSecondaryContainer,
                       &s.error,
                       &s.onError,
                       &s.errorContainer,
                       &s.onErrorContainer,
                       &s.surface,
                       &s.onSurface,
                       &s.surfaceContainerLowest,
                       &s.surfaceContainerLow,
                       &s.surfaceContainer,
                       &s.surfaceContainerHigh,
                       &s.surfaceContainerHighest,
                       &s.onSurfaceVariant,
                       &s.outline,
                       &s.outlineVariant};
    // The loop runs over v, so roles must hold at least as many pointers as v has values. A table
    // with fewer than 22 values still compiles: std::array fills the rest with 0, which fromRgba
    // turns into transparent black.
    for (size_t i = 0; i < v.size(); ++i)
        *roles[i] = QColor::fromRgba(v[i]);
    return s;
}

// Tonal-spot schemes of the seed 0xFF2563EB, computed by scripts/seed_schemes.mjs.
constexpr std::array<QRgb, 22> seedLight = {
    0xFF4B5C92, 0xFFFFFFFF, 0xFFDBE1FF, 0xFF324478, 0xFF595E72, 0xFFFFFFFF, 0xFFDDE1F9, 0xFF414659,
    0xFFBA1A1A, 0xFFFFFFFF, 0xFFFFDAD6, 0xFF93000A, 0xFFFAF8FF, 0xFF1A1B21, 0xFFFFFFFF, 0xFFF4F3FA,
    0xFFEEEDF4, 0xFFE8E7EF, 0xFFE3E2E9, 0xFF45464F, 0xFF757680, 0xFFC5C6D0};
// Dark counterpart of seedLight, used by the midnight theme; AppThemeId::dark takes
// editorDarkScheme instead. The two seed tables trade tones: 0xFF324478 is onPrimaryContainer in
// the light one and primaryContainer here.
constexpr std::array<QRgb, 22> seedDark = {
    0xFFB4C5FF, 0xFF1A2D60, 0xFF324478, 0xFFDBE1FF, 0xFFC1C5DD, 0xFF2B3042, 0xFF414659, 0xFFDDE1F9,
    0xFFFFB4AB, 0xFF690005, 0xFF93000A, 0xFFFFDAD6, 0xFF121318, 0xFFE3E2E9, 0xFF0D0E13, 0xFF1A1B21,
    0xFF1E1F25, 0xFF292A2F, 0xFF34343A, 0xFFC5C6D0, 0xFF8F909A, 0xFF45464F};

constexpr std::array<QRgb, 22> desertScheme = {
    0xFF984927, 0xFFFFFFFF, 0xFFF2D6C4, 0xFF5C2A12, 0xFF8C7A55, 0xFFFFFFFF, 0xFFE8DCC0, 0xFF3B3220,
    0xFFB3261E, 0xFFFFFFFF, 0xFFF9DEDC, 0xFF410E0B, 0xFFF5EDDC, 0xFF3B3224, 0xFFFBF7EE, 0xFFEFE5CF,
    0xFFEBDFC6, 0xFFE6D9BD, 0xFFDFD0B0, 0xFF6B5D46, 0xFF8A785A, 0xFFD9CBAE};
constexpr std::array<QRgb, 22> cityScheme = {
    0xFF4B4B4B, 0xFFFFFFFF, 0xFFDCDCDC, 0xFF1F1F1F, 0xFF7A7A7A, 0xFFFFFFFF, 0xFFE4E4E4, 0xFF2A2A2A,
    0xFFB3261E, 0xFFFFFFFF, 0xFFF9DEDC, 0xFF410E0B, 0xFFF2F2F2, 0xFF1E1E1E, 0xFFFAFAFA, 0xFFE8E8E8,
    0xFFE2E2E2, 0xFFDCDCDC, 0xFFD2D2D2, 0xFF606060, 0xFF7C7C7C, 0xFFD0D0D0};
constexpr std::array<QRgb, 22> greenScheme = {
    0xFF296F46, 0xFFFFFFFF, 0xFFCFE8D5, 0xFF0F3A22, 0xFF6B8F71, 0xFFFFFFFF, 0xFFDDEBDD, 0xFF213A28,
    0xFFB3261E, 0xFFFFFFFF, 0xFFF9DEDC, 0xFF410E0B, 0xFFEEF5EC, 0xFF1F2E22, 0xFFF8FBF7, 0xFFE4EFE2,
    0xFFDCE8D8, 0xFFD5E2D0, 0xFFCBDAC5, 0xFF546759, 0xFF6D8370, 0xFFCBD9CB};
constexpr std::array<QRgb, 22> editorDarkScheme = {
    0xFF32A2ED, 0xFF333333, 0xFF04395E, 0xFFCCE7FF, 0xFF3A3D41, 0xFFCCCCCC, 0xFF37373D, 0xFFCCCCCC,
    0xFFF48771, 0xFF1E1E1E, 0xFF5A1D1D, 0xFFF48771, 0xFF1E1E1E, 0xFFCCCCCC, 0xFF181818, 0xFF252526,
    0xFF2D2D30, 0xFF333337, 0xFF3C3C3C, 0xFFABABAB, 0xFF8A8A8A, 0xFF3C3C3C};
constexpr std::array<QRgb, 22> oceanScheme = {
    0xFF43A3D7, 0xFF323232, 0xFF0B3A55, 0xFFCDE9F7, 0xFF3E6A85, 0xFFFFFFFF, 0xFF163A52, 0xFFBFD9E8,
    0xFFFF8A80, 0xFF3B0A06, 0xFF5C1A14, 0xFFFFCDC7, 0xFF0C1D2B, 0xFFD3E4EF, 0xFF081620, 0xFF102536,
    0xFF142D40, 0xFF183549, 0xFF1D4058, 0xFF94AEBE, 0xFF6F8DA2, 0xFF1F3B50};
constexpr std::array<QRgb, 22> volcanoScheme = {
    0xFFE66560, 0xFF272727, 0xFF5A1A18, 0xFFFFDAD5, 0xFF7A4A44, 0xFFFFFFFF, 0xFF3A2320, 0xFFF0CFC9,
    0xFFFF8A80, 0xFF3B0A06, 0xFF5C1A14, 0xFFFFCDC7, 0xFF1A1212, 0xFFEADBD8, 0xFF120C0C, 0xFF211616,
    0xFF2A1D1D, 0xFF332424, 0xFF3D2C2B, 0xFFAF9996, 0xFF957876, 0xFF3A2826};

// Method colours in the order get, post, put, patch, delete, head, other.
MethodColors methodsOf(const std::array<QRgb, 7>& v) {
    // The braces fill MethodColors by position, so this relies on the field order of the struct in
    // theme.h; all seven are QColor, and swapped fields would still compile.
    return {QColor::fromRgba(v[0]), QColor::fromRgba(v[1]), QColor::fromRgba(v[2]), QColor::fromRgba(v[3]),
            QColor::fromRgba(v[4]), QColor::fromRgba(v[5]), QColor::fromRgba(v[6])};
}

constexpr std::array<QRgb, 7> lightMethods = {0xFF16743F, 0xFF995404, 0xFF1658EA, 0xFF7B38ED,
                                              0xFFC62020, 0xFF58667B, 0xFF0A7269};
constexpr std::array<QRgb, 7> desertMethods = {0xFF156D3B, 0xFF8F4E04, 0xFF1452DB, 0xFF722CEC,
                                               0xFFBA1E1E, 0xFF536074, 0xFF096B63};
constexpr std::array<QRgb, 7> cityMethods = {0xFF156E3B, 0xFF915004, 0xFF1453DE, 0xFF742EEC,
                                             0xFFBB1E1E, 0xFF546175, 0xFF096C63};
constexpr std::array<QRgb, 7> greenMethods = {0xFF15713D, 0xFF955104, 0xFF1555E3, 0xFF7732EC,
                                              0xFFC01F1F, 0xFF566377, 0xFF0A6E66};
constexpr std::array<QRgb, 7> darkMethods = {0xFF25C369, 0xFFF99119, 0xFF88AAF4, 0xFFBC9AF6,
                                             0xFFED9292, 0xFFA1ACBB, 0xFF11BFAF};
constexpr std::array<QRgb, 7> midnightMethods = {0xFF27CC6E, 0xFFF99E34, 0xFF94B2F5, 0xFFC2A4F7,
                                                 0xFFEF9D9D, 0xFFAAB4C2, 0xFF12C8B7};
constexpr std::array<QRgb, 7> oceanMethods = {0xFF25C369, 0xFFF99016, 0xFF87A9F4, 0xFFBC9AF6,
                                              0xFFED9191, 0xFFA0ABBA, 0xFF11BEAF};
constexpr std::array<QRgb, 7> volcanoMethods = {0xFF22B461, 0xFFEC8207, 0xFF749CF2, 0xFFB18AF4,
                                                0xFFEA7F7F, 0xFF929FB1, 0xFF0FB0A1};

// Linear step between two colours, alpha included: t 0 gives from, t 1 gives to, and t has to stay
// within that range. Red 232 mixed with white at 0.18 becomes 232 + 23 * 0.18, about 236.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Heights of whole buttons. Compact density takes 8 pixels off the themed minimum heights;
// dialogs use the standard density and so the themed heights themselves.
constexpr int buttonHeight = 34;
constexpr int textButtonHeight = 30;
// Outside dialogs a button is thus 34 - 8 = 26 pixels high and a text button 30 - 8 = 22. After
// minContent takes the border off, the sheet says 24 and 20, and 32 and 28 inside dialogs.
constexpr int compactReduction = 8;

// The divider is passed apart from the scheme because light and midnight have a colour of their
// own for it; the other six themes pass the value of their outlineVariant. The dark flag steers
// the blends in visibleFieldFill, listSelection and palette.
AppTheme build(AppThemeId id, const ColorScheme& scheme, bool dark, QRgb divider,
               const std::array<QRgb, 7>& methods) {
    AppTheme theme;
    theme.id = id;
    theme.dark = dark;
    theme.scheme = scheme;
    theme.divider = QColor::fromRgba(divider);
    theme.methods = methodsOf(methods);
    return theme;
}

AppTheme lightTheme() {
    return build(AppThemeId::light, schemeOf(seedLight), false, 0xFFE2E4E8, lightMethods);
}

const QColor tooltipBackground = withOpacity(QColor::fromRgba(0xFF1F2328), 0.92);

// The arrow of drop-down lists in `color`, as a file that a style sheet can name: the arrow that a
// style sheet draws on its own sits on a bevelled button once the list is filled.
QString dropDownArrowFile(const QColor& color) {
    // Created on the first call and kept until the program ends, when QTemporaryDir deletes it
    // with its arrows; the sheet names them by path, so they must outlast it.
    static const QTemporaryDir directory;
    // The colour is part of the name, so each colour gets a file of its own and switching back to
    // a theme finds its arrow already written. 0xFFABABAB gives arrow-ffababab.svg; mid(1) drops
    // the leading #.
    const QString path = directory.path() + QStringLiteral("/arrow-") + color.name(QColor::HexArgb).mid(1) +
                         QStringLiteral(".svg");
    if (!QFileInfo::exists(path)) {
        // QSaveFile gives the file its final name only on commit, so a half-written arrow does not
        // pass the exists check above. If opening fails, the path is returned all the same and the
        // next call tries again.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(
                QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                               "viewBox=\"0 0 24 24\"><path fill=\"%1\" d=\"m7 10 5 5 5-5H7z\"/></svg>")
                    .arg(color.name())
                    .toUtf8());
            file.commit();
        }
    }
    return path;
}

} // namespace

// Starts from the application font, so the families set by applyAppTheme carry over to fonts made
// after it. Sizes become whole pixels: 13.5 rounds to 14 and 12.5 to 13. The floor of 1 is there
// because Qt rejects a pixel size of 0 or less.
QFont sizedFont(qreal pixelSize, int weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont textStyleFont(TextStyle style) {
    switch (style) {
    case TextStyle::titleLarge:
        return sizedFont(15, 600);
    case TextStyle::titleMedium:
        return sizedFont(13.5, 600);
    case TextStyle::titleSmall:
        return sizedFont(12.5, 600);
    case TextStyle::bodyLarge:
        return sizedFont(13.5);
    case TextStyle::bodyMedium:
        return sizedFont(13);
    case TextStyle::bodySmall:
        return sizedFont(12);
    case TextStyle::labelLarge:
        return sizedFont(12.5, 600);
    case TextStyle::labelMedium:
        return sizedFont(12);
    case TextStyle::labelSmall:
        return sizedFont(11, 600);
    }
    return sizedFont(13);
}

// Red, green and blue go out as 0 to 255 and alpha as 0 to 1 with three decimals; QString::number
// writes a point whatever the locale. 0xFF1A1B21 at 8 % opacity becomes rgba(26, 27, 33, 0.080).
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor AppTheme::color(ThemeColor role) const {
    switch (role) {
    case ThemeColor::onSurface:
        return scheme.onSurface;
    case ThemeColor::muted:
        return mutedText();
    case ThemeColor::primary:
        return scheme.primary;
    case ThemeColor::error:
        return scheme.error;
    case ThemeColor::divider:
        return divider;
    }
    return scheme.onSurface;
}

// Light and dark themes both lighten the dialog background, dark ones by a smaller share because
// white is further away. In the dark theme red 51 becomes 51 + 204 * 0.035, about 58.
QColor AppTheme::visibleFieldFill() const {
    return mix(dialogBackground(), Qt::white, dark ? 0.035 : 0.18);
}

QColor AppTheme::listSelection() const {
    return withOpacity(scheme.primary, dark ? 0.22 : 0.10);
}

AppTheme buildAppTheme(AppThemeId id) {
    switch (id) {
    case AppThemeId::light:
        return lightTheme();
    case AppThemeId::desert:
        return build(id, schemeOf(desertScheme), false, 0xFFD9CBAE, desertMethods);
    case AppThemeId::city:
        return build(id, schemeOf(cityScheme), false, 0xFFD0D0D0, cityMethods);
    case AppThemeId::green:
        return build(id, schemeOf(greenScheme), false, 0xFFCBD9CB, greenMethods);
    case AppThemeId::dark:
        return build(id, schemeOf(editorDarkScheme), true, 0xFF3C3C3C, darkMethods);
    case AppThemeId::midnight:
        return build(id, schemeOf(seedDark), true, 0xFF2F3237, midnightMethods);
    case AppThemeId::ocean:
        return build(id, schemeOf(oceanScheme), true, 0xFF1F3B50, oceanMethods);
    case AppThemeId::volcano:
        return build(id, schemeOf(volcanoScheme), true, 0xFF3A2826, volcanoMethods);
    }
    // Reached only by an id outside the enumeration; the theme returned then carries the id light,
    // not the value passed in.
    return lightTheme();
}

QPalette AppTheme::palette() const {
    const ColorScheme& s = scheme;
    QPalette p;
    // Sets the active, inactive and disabled groups at once. The disabled colours further down
    // must therefore come after these calls, or All would overwrite them.
    const auto setAll = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::All, role, color);
    };
    setAll(QPalette::Window, s.surface);
    setAll(QPalette::WindowText, s.onSurface);
    setAll(QPalette::Base, s.surface);
    setAll(QPalette::AlternateBase, s.surfaceContainerLow);
    setAll(QPalette::Text, s.onSurface);
    // Hints in the muted colour itself: no colour at 60 % opacity reads well enough on the fields.
    setAll(QPalette::PlaceholderText, s.onSurfaceVariant);
    setAll(QPalette::Button, s.surfaceContainerLow);
    setAll(QPalette::ButtonText, s.onSurface);
    setAll(QPalette::BrightText, s.error);
    setAll(QPalette::Highlight, s.primary);
    setAll(QPalette::HighlightedText, s.onPrimary);
    setAll(QPalette::Link, s.primary);
    setAll(QPalette::LinkVisited, s.primary);
    setAll(QPalette::ToolTipBase, tooltipBackground);
    setAll(QPalette::ToolTipText, Qt::white);
    setAll(QPalette::Light, s.surfaceContainerLowest);
    setAll(QPalette::Midlight, s.outlineVariant);
    setAll(QPalette::Mid, s.outline);
    setAll(QPalette::Dark, s.outline);
    setAll(QPalette::Shadow, withOpacity(Qt::black, dark ? 0.6 : 0.3));
    // The opacities 0.38 for text and 0.12 for fills are those of disabledText and disabledFill in
    // styleSheet; change them together, so that widgets drawn from the palette and from the sheet
    // look equally disabled.
    const QColor disabledText = withOpacity(s.onSurface, 0.38);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(s.onSurface, 0.12));
    return p;
}

// Joins four blocks whose order counts: of two rules that match equally closely, the later wins.
// The dialog rule for QPushButton thus beats the earlier one for kind text, which is why the
// dialog block sets text buttons once more, to 28 instead of 32 pixels. Rules on properties such
// as kind are matched when a widget is polished, so changing the property later calls for a new
// polish.
QString AppTheme::styleSheet() const {
    const ColorScheme& s = scheme;
    const QString hover = cssColor(withOpacity(s.onSurface, 0.08));
    const QString pressed = cssColor(withOpacity(s.onSurface, 0.12));
    const QString disabledText = cssColor(withOpacity(s.onSurface, 0.38));
    const QString disabledFill = cssColor(withOpacity(s.onSurface, 0.12));
    // Style sheet min-heights count the content box only: the 1-pixel border is added to them.
    const auto minContent = [](int total) { return QString::number(total - 2); };

    // Text fields take their text colour from the palette: a colour set here would also make their
    // hints that colour at half opacity, too faint to read.
    QString css;
    // One call fills all seven markers in a single pass, so a percent sign in the arrow's path is
    // not taken for a marker. The path stands in quotes in the sheet because a directory name may
    // contain spaces.
    css +=
        QStringLiteral(R"(
QToolTip { color: #ffffff; background-color: %1; border: none; border-radius: 4px; padding: 4px 8px; font-size: 12px; }
QLineEdit { background: transparent; border: 1px solid %3; border-radius: 4px; padding: 8px 10px;
  selection-background-color: %4; selection-color: %5; }
QLineEdit:focus { border: 1px solid %4; }
QLineEdit:disabled { color: %6; }
QLineEdit[fitted="true"] { padding-top: 0; padding-bottom: 0; }
QLineEdit[dense="true"], QLineEdit[dense="true"]:focus { border: none; border-radius: 0; padding: 0 6px; }
orvella--CodeEditor[singleLine="true"] { background: transparent; border: 1px solid %3; border-radius: 4px;
  padding: 0 10px; selection-background-color: %4; }
orvella--CodeEditor[singleLine="true"]:focus { border: 1px solid %4; }
QPlainTextEdit[field="true"] { background: transparent; border: 1px solid %3; border-radius: 4px;
  padding: 4px 6px; selection-background-color: %4; selection-color: %5; }
QPlainTextEdit[field="true"]:focus { border: 1px solid %4; }
QComboBox { background: transparent; color: %2; border: 1px solid %3; border-radius: 4px; padding: 7px 10px; }
QComboBox:focus, QComboBox:on { border: 1px solid %4; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url("%7"); width: 18px; height: 18px; }
)")
            .arg(cssColor(tooltipBackground), cssColor(s.onSurface), cssColor(s.outline), cssColor(s.primary),
                 cssColor(s.onPrimary), disabledText, dropDownArrowFile(s.onSurfaceVariant));

    // Each arg call fills the lowest numbers still left: the first takes %1 to %9, the second %10
    // to %14, the last %15. Removing a number from the text would shift the values after it. The
    // pressed rule follows the hover rule because both match a button pressed with the mouse.
    // Filled buttons show keyboard focus in the text colour, since a primary border would vanish
    // against their fill.
    css += QStringLiteral(R"(
QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 4px; padding: 0 12px;
  min-height: %3px; font-size: 13px; font-weight: 500; outline: none; }
QPushButton[keyboardFocus="true"] { border-color: %7; }
QPushButton:hover { background: %4; }
QPushButton:pressed { background: %5; }
QPushButton[kind="filled"] { color: %6; background: %7; border-color: %7; padding: 0 16px; font-weight: 600; }
QPushButton[kind="filled"]:hover { background: %8; border-color: %8; }
QPushButton[kind="danger"] { color: %9; background: %10; border-color: %10; padding: 0 16px; font-weight: 600; }
QPushButton[kind="text"] { color: %11; border-color: transparent; padding: 0 8px; min-height: %12px;
  font-size: 13px; font-weight: 500; }
QPushButton:disabled, QPushButton[kind="filled"]:disabled, QPushButton[kind="danger"]:disabled {
  color: %13; background: %14; border-color: transparent; }
QPushButton[kind="text"]:disabled { background: transparent; }
QPushButton[kind="text"][link="true"] { color: %15; text-decoration: underline; }
QPushButton[kind="filled"][keyboardFocus="true"], QPushButton[kind="danger"][keyboardFocus="true"] {
  border-color: %1; }
QPushButton[kind="text"][keyboardFocus="true"] { border-color: %7; }
)")
               .arg(cssColor(s.onSurface), cssColor(s.outline), minContent(buttonHeight - compactReduction),
                    hover, pressed, cssColor(s.onPrimary), cssColor(s.primary),
                    cssColor(mix(s.primary, s.onPrimary, 0.08)), cssColor(s.onError))
               .arg(cssColor(s.error), cssColor(s.onSurfaceVariant),
                    minContent(textButtonHeight - compactReduction), disabledText, disabledFill)
               .arg(cssColor(s.primary));

    // Inside dialogs: standard density, and fields drawn as filled boxes.
    css += QStringLiteral(R"(
[tallButtons="true"] QPushButton { min-height: %1px; min-width: 62px; }
[tallButtons="true"] QPushButton[kind="text"] { min-height: %2px; }
[visibleFields="true"] QLineEdit, [visibleFields="true"] QComboBox, [visibleFields="true"] QPlainTextEdit[field="true"] {
  background: %3; border: 1px solid %4; }
[visibleFields="true"] QLineEdit:focus, [visibleFields="true"] QComboBox:focus,
[visibleFields="true"] QPlainTextEdit[field="true"]:focus { border: 1px solid %5; }
[visibleFields="true"] QLineEdit:disabled, [visibleFields="true"] QComboBox:disabled { border: 1px solid %6; }
[visibleFields="true"] QLineEdit[error="true"] { border: 1px solid %7; }
)")
               .arg(minContent(buttonHeight), minContent(textButtonHeight), cssColor(visibleFieldFill()),
                    cssColor(s.outline), cssColor(s.primary), cssColor(s.outlineVariant), cssColor(s.error));

    // Heights are balanced between states: a focused tool button swaps one pixel of padding for
    // its border, 2 + 1 = 3, and an unselected tab keeps a transparent 2-pixel line where the
    // selected one shows primary. The second arg call fills %10 to %12.
    css += QStringLiteral(R"(
QToolButton { background: transparent; border: none; border-radius: 4px; padding: 3px; }
QToolButton:hover { background: %1; }
QToolButton:pressed { background: %2; }
QToolButton[keyboardFocus="true"] { border: 1px solid %8; padding: 2px; }
QToolButton#closeTab { padding: 0; }
QMenu { background: %3; color: %4; border: 1px solid %5; border-radius: 4px; padding: 4px 0; font-size: 13px; }
QMenu::item { padding: 7px 20px 7px 12px; margin: 0 4px; border-radius: 4px; }
QMenu::item:selected { background: %1; }
QMenu::item:disabled { color: %6; }
QMenu::separator { height: 1px; background: %5; margin: 4px 0; }
QComboBox QAbstractItemView { background: %3; color: %4; border: 1px solid %5; outline: none; }
QTabBar::tab { color: %7; background: transparent; border: none; border-bottom: 2px solid transparent;
  padding: 6px 12px; font-size: 13px; font-weight: 500; }
QTabBar::tab:selected { color: %4; border-bottom: 2px solid %8; font-weight: 600; }
QAbstractItemView::item:selected { background: %9; color: %4; }
QFrame[role="divider"] { background: %10; border: none; }
QFrame[role="card"] { background: %12; border: 1px solid %5; border-radius: 4px; }
QLabel[role="muted"] { color: %7; }
QLabel[role="error"] { color: %11; }
)")
               .arg(hover, pressed, cssColor(s.surfaceContainerHigh), cssColor(s.onSurface),
                    cssColor(s.outlineVariant), disabledText, cssColor(s.onSurfaceVariant),
                    cssColor(s.primary), cssColor(listSelection()))
               .arg(cssColor(divider), cssColor(s.error), cssColor(s.surface));
    return css;
}

namespace {
// The one theme object of the program, made on first use, so it is ready even for code that runs
// before applyAppTheme. Writable access stays in this file.
AppTheme& appliedTheme() {
    static AppTheme theme = lightTheme();
    return theme;
}
} // namespace

// The reference stays the same across switches while the contents change; a QColor copied from it
// keeps the old colour after applyAppTheme.
const AppTheme& currentAppTheme() {
    return appliedTheme();
}

// Needs a QApplication to set things on. The id is not compared with the current one, so applying
// the same theme again restyles once more.
void applyAppTheme(AppThemeId id) {
    appliedTheme() = buildAppTheme(id);
    const AppTheme& theme = appliedTheme();
    // Works on a copy of the current font and changes only families and size, so the comparisons
    // below tell whether either differs. After the first call they normally match, which leads
    // later switches to the deferred path.
    QFont font = QApplication::font();
    // Thai reads better in the looped forms than in the Latin-like loopless ones.
    font.setFamilies(
        {QStringLiteral("Noto Sans"), QStringLiteral("Noto Looped Thai"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(13);
    // Captures theme and font by reference, and font is a local of this function, so the steps
    // have to run before applyAppTheme returns.
    const auto restyle = [&] {
        // Replacing a sheet in place restyles each widget once per ancestor; removing it first and
        // setting the new one restyles each widget twice in all, whatever the depth of the page.
        if (!qApp->styleSheet().isEmpty())
            qApp->setStyleSheet(QString());
        // Only now does the style answer to its own name: asked while a sheet is set, it would be
        // replaced on every switch and every widget restyled once more.
        if (!qobject_cast<AppStyle*>(QApplication::style()))
            QApplication::setStyle(new AppStyle);
        // Every widget hears of a new application font, even of an equal one.
        if (font != QApplication::font())
            QApplication::setFont(font);
        QApplication::setPalette(theme.palette());
        qApp->setStyleSheet(theme.styleSheet());
    };
    // Themes differ in colours only: widgets out of sight can take the new ones later. A new font
    // changes sizes, so that one reaches every widget at once.
    if (font == QApplication::font())
        restyleOnScreenFirst(restyle);
    else
        restyle();
}

} // namespace orvella
