#pragma once

#include <QProxyStyle>

namespace orvella {

// Fusion with check boxes and radio buttons drawn in the theme's colours: an edge in the outline
// colour that stands out from every surface, and the primary colour once ticked.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace orvella
