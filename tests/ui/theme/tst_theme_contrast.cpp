/*
 * Builds every app theme and measures the contrast ratio of the colour pairs its UI draws, so a
 * palette change that makes text or edges hard to read fails a named row. The data slot turns each
 * theme into rows of front, back and minimum ratio, and the matching test slot runs once per row.
 * Both tests go through the same contrast helper, which flattens a translucent front onto its back
 * before comparing luminances. A second table checks that helper against known ratios, so a
 * failure there puts the theme results in doubt too.
 */
#include <QTest>

#include <cmath>

#include "ui/theme/theme.h"

using namespace orvella;

namespace {

// WCAG 2.1 relative luminance of an opaque colour.
double luminance(const QColor& color) {
    // Undoes the sRGB transfer curve: nearly black values lie on a straight segment, the rest on a
    // power curve. The weights below add up to 1, so white yields 1 and black 0.
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// `color` drawn over the opaque `under`.
QColor over(const QColor& color, const QColor& under) {
    const double a = color.alphaF();
    // The alpha argument is left at its default, so the result is opaque and can serve as a
    // background itself.
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)),
                            float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

// `back` must already be opaque, because luminance ignores alpha. A translucent background has to
// go through over() first.
double contrast(const QColor& front, const QColor& back) {
    const double a = luminance(over(front, back)), b = luminance(back);
    // Taking the larger luminance on top keeps the ratio at 1 or more for light on dark and dark
    // on light alike. Black on white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

constexpr double textContrast = 4.5;
constexpr double edgeContrast = 3.0;

} // namespace

class TestThemeContrast : public QObject {
    Q_OBJECT
private slots:
    // What each theme draws on what: text at 4.5:1, control edges at 3:1.
    void pairsReadInEveryTheme_data() {
        QTest::addColumn<QColor>("front");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<double>("minimum");
        for (AppThemeId id : allAppThemeIds) {
            const AppTheme theme = buildAppTheme(id);
            const ColorScheme& s = theme.scheme;
            const QPalette palette = theme.palette();
            // The last two entries are translucent tints, flattened onto the surface here to meet
            // contrast()'s need for an opaque back. The order matters: the loop further down picks
            // page and dialog by index.
            const std::pair<const char*, QColor> backs[] = {
                {"page", s.surface},
                {"dialog", theme.dialogBackground()},
                {"tabs strip", s.surfaceContainerLow},
                {"dialog field", theme.visibleFieldFill()},
                {"active sidebar row", over(withOpacity(s.primary, theme.dark ? 0.28 : 0.14), s.surface)},
                {"variables section band", over(withOpacity(s.surfaceContainerHighest, 0.35), s.surface)}};
            const MethodColors& m = theme.methods;
            // Drawn on every background above.
            const std::pair<const char*, QColor> texts[] = {
                {"text", s.onSurface},    {"muted text", s.onSurfaceVariant},
                {"GET", m.get},           {"POST", m.post},
                {"PUT", m.put},           {"PATCH", m.patch},
                {"DELETE", m.del},        {"HEAD", m.head},
                {"other method", m.other}};
            const QByteArray name = appThemeIdName(id).toLatin1();
            const auto add = [&](const char* front, const QColor& f, const char* back, const QColor& b,
                                 double minimum) {
                // The values must follow the order and exact types of the columns declared above.
                QTest::addRow("%s: %s on %s", name.constData(), front, back) << f << b << minimum;
            };
            for (const auto& [back, b] : backs) {
                // Nine texts on six backgrounds make 54 rows per theme, so a new entry in either
                // table is checked against the whole of the other.
                for (const auto& [front, f] : texts)
                    add(front, f, back, b, textContrast);
                add("outline", s.outline, back, b, edgeContrast);
            }
            for (const auto& [back, b] : {backs[0], backs[1]}) {
                add("primary text", s.primary, back, b, textContrast);
                add("error text", s.error, back, b, textContrast);
                // Same colours as the primary text row with a lower limit: at a ratio of 3.8 the
                // text row fails and this one passes.
                add("focus edge", s.primary, back, b, edgeContrast);
            }
            add("error text", s.error, "dialog field", theme.visibleFieldFill(), textContrast);
            add("error edge", s.error, "dialog field", theme.visibleFieldFill(), edgeContrast);
            add("focus edge", s.primary, "dialog field", theme.visibleFieldFill(), edgeContrast);
            add("hint", palette.color(QPalette::PlaceholderText), "page", s.surface, textContrast);
            add("hint", palette.color(QPalette::PlaceholderText), "dialog field", theme.visibleFieldFill(),
                textContrast);
            // The cell is a 35% primary tint over the dialog, so it is flattened against the
            // dialog background rather than the page.
            add("selected theme name", s.onSurface, "its cell",
                over(withOpacity(s.primary, 0.35), theme.dialogBackground()), textContrast);
            add("filled button text", s.onPrimary, "primary", s.primary, textContrast);
            add("danger button text", s.onError, "error", s.error, textContrast);
            add("selected text", palette.color(QPalette::HighlightedText), "selection",
                palette.color(QPalette::Highlight), textContrast);
        }
        // These fills don't come from a theme, so they are added once, outside the loop.
        const std::pair<const char*, QColor> fills[] = {
            {"sign out", signOutFill}, {"sync now", syncNowFill}, {"google", googleFill}};
        for (const auto& [name, fill] : fills)
            QTest::addRow("white on %s", name) << QColor(Qt::white) << fill << textContrast;
    }
    void pairsReadInEveryTheme() {
        QFETCH(QColor, front);
        QFETCH(QColor, back);
        QFETCH(double, minimum);
        const double ratio = contrast(front, back);
        // The front is printed with its alpha, since a translucent colour is blended before
        // measuring. The ratio is rounded for display only: 4.497 prints as 4.50 and still fails.
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                  .arg(front.name(QColor::HexArgb), back.name(),
                                                       QString::number(ratio, 'f', 2))));
    }

    // The formula itself, on pairs whose ratios are known.
    void contrastOfKnownPairs_data() {
        QTest::addColumn<QColor>("front");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("grey 767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        // The one row here that needs blending: alpha 128/255 leaves a grey of about 0.498,
        // luminance about 0.212, and 1.05 / 0.262 is about 4.00.
        QTest::newRow("half black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }
    void contrastOfKnownPairs() {
        QFETCH(QColor, front);
        QFETCH(QColor, back);
        QFETCH(double, ratio);
        // The tolerance absorbs the two-decimal rounding of the expected ratios.
        QVERIFY2(std::abs(contrast(front, back) - ratio) < 0.01,
                 qPrintable(QString::number(contrast(front, back))));
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestThemeContrast)
#include "tst_theme_contrast.moc"
