/*
 * Paints bundled SVG icons in a chosen colour and keeps the finished pixmaps in QPixmapCache. The
 * engine inside a QIcon holds an icon name and a function that gives the colour; the function is
 * called at each paint, so a themed icon picks up a new theme the next time it is drawn. The
 * engine and tintedPixmap both end in renderTinted, which takes its size in device pixels.
 */
#include "ui/theme/app_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <functional>

namespace orvella {

namespace {

QString iconPath(const QString& name) {
    return QStringLiteral(":/assets/icons/material/") + name + QStringLiteral(".svg");
}

// Buttons paint their icons on every repaint: each icon is rendered once per tint, size and scale.
QPixmap renderTinted(const QString& name, const QSize& pixelSize, const QColor& color,
                     qreal devicePixelRatio) {
    // The colour goes in with its alpha, so a tint at another opacity gets its own entry. The
    // ratio is part of the key because the cached pixmap carries it: 32x32 pixels draw as 16x16 at
    // ratio 2, but as 32x32 at ratio 1.
    const QString key = QStringLiteral("tinted/%1/%2x%3/%4/%5")
                            .arg(name)
                            .arg(pixelSize.width())
                            .arg(pixelSize.height())
                            .arg(color.rgba64(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(iconPath(name));
    // A name with no loadable SVG gives a fully transparent pixmap, not a null one.
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
        // SourceIn keeps the alpha the SVG has drawn and replaces its colours, so smooth edges
        // survive the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

class TintedSvgEngine : public QIconEngine {
public:
    using ColorSource = std::function<QColor()>;

    TintedSvgEngine(QString name, ColorSource color) : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QColor color = m_color();
        // Scales the alpha instead of setting it: a tint at 0.5 becomes 0.19 when disabled.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38);
        painter->drawPixmap(rect, renderTinted(m_name, rect.size() * dpr, color, dpr));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new TintedSvgEngine(m_name, m_color); }

private:
    QString m_name;
    ColorSource m_color;
};

} // namespace

QIcon tintedIcon(const QString& name, const QColor& color) {
    // The colour is copied into the function, so this icon keeps it whatever the theme does.
    return QIcon(new TintedSvgEngine(name, [color] { return color; }));
}

QIcon themedIcon(const QString& name, ThemeColor color, qreal opacity) {
    return QIcon(new TintedSvgEngine(
        name, [color, opacity] { return withOpacity(currentAppTheme().color(color), opacity); }));
}

QPixmap tintedPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    return renderTinted(name, QSize(size, size) * devicePixelRatio, color, devicePixelRatio);
}

} // namespace orvella
