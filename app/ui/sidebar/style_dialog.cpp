/*
 * Builds the dialog that picks a node's icon and colour from two grids of square cells. The cells,
 * the Save handler and the refresh step share one NodeStyleChoice through a shared pointer,
 * because they run after showNodeStyleDialog() has returned. A click writes one half of that
 * choice and then checks every cell against it again. Save hands a copy of the choice to the
 * callback, and a cancelled dialog hands over no value.
 */
#include "ui/sidebar/style_dialog.h"

#include "i18n/i18n.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/node_style.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace orvella {

namespace {

constexpr int contentWidth = 392;
constexpr int cellSize = 36;
constexpr int glyphSize = 20;

// A 36-pixel square cell; checked while its value is the chosen one (the dialog keeps that in sync).
class Choice : public QAbstractButton {
public:
    using PaintContent = std::function<void(QPainter&, const QRect&)>;

    Choice(const QString& tooltip, PaintContent paintContent, QWidget* parent)
        : QAbstractButton(parent), m_paintContent(std::move(paintContent)) {
        setToolTip(tooltip);
        // The cell paints only a picture or a colour, so the tooltip text is also its name for
        // screen readers.
        setAccessibleName(tooltip);
        // A click toggles the checked state on its own before clicked() is emitted. The click
        // handlers therefore end with refresh(); without it, a second click on the chosen cell
        // would uncheck it.
        setCheckable(true);
        setFixedSize(cellSize, cellSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = currentAppTheme().scheme.primary;
        // The inset of 0.6 is half the 1.2-pixel pen, so the outline lies inside the widget
        // instead of being cut at its edge.
        const QRectF square = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        painter.setPen(QPen(isChecked() ? primary : QColor(Qt::transparent), 1.2));
        painter.setBrush(isChecked() ? withOpacity(primary, 0.12) : QColor(Qt::transparent));
        painter.drawRoundedRect(square, 4, 4);
        // Centres the content: (36 - 20) / 2 leaves 8 pixels on each side.
        const QRect content((width() - glyphSize) / 2, (height() - glyphSize) / 2, glyphSize, glyphSize);
        m_paintContent(painter, content);
    }

private:
    PaintContent m_paintContent;
};

QLabel* sectionLabel(const QString& upperText, QWidget* parent) {
    auto* label = new QLabel(upperText, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = textStyleFont(TextStyle::labelSmall);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// Cells in rows as wide as the content allows.
QGridLayout* cellGrid(int spacing) {
    auto* grid = new QGridLayout;
    grid->setSpacing(spacing);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

// Fills the grid row by row. With a spacing of 6, (392 + 6) / (36 + 6) gives 9 cells per row, so
// index 10 lands in row 1, column 1. The spacing is added to the width because the last cell of a
// row has no gap after it.
void addCell(QGridLayout* grid, int index, int spacing, Choice* cell) {
    const int perRow = (contentWidth + spacing) / (cellSize + spacing);
    grid->addWidget(cell, index / perRow, index % perRow);
}

} // namespace

OverlayDialog* showNodeStyleDialog(QWidget* context, const QString& color, bool filled, const QString& icon,
                                   const QString& title,
                                   std::function<void(std::optional<NodeStyleChoice>)> done) {
    auto* dialog = new OverlayDialog(context);
    dialog->setTitle(title);
    QWidget* card = dialog->card();
    auto chosen = std::make_shared<NodeStyleChoice>(NodeStyleChoice{color, icon});
    // Pairs each cell with a test that reads the shared choice, so refresh() treats icon and
    // colour cells alike.
    auto cells = std::make_shared<QList<std::pair<Choice*, std::function<bool()>>>>();
    const auto refresh = [cells] {
        for (const auto& [cell, selected] : std::as_const(*cells)) {
            cell->setChecked(selected());
            // Repaints even when the checked state stays the same: the chosen icon is tinted with
            // the chosen colour, so picking a colour changes how that icon cell looks.
            cell->update();
        }
    };

    auto* content = new QWidget(card);
    content->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(sectionLabel(upperCased(t("c.icon")), content));
    column->addSpacing(8);
    // This spacing and the one given to addCell() below must be equal, or the cells per row are
    // worked out for a different gap.
    auto* icons = cellGrid(6);
    for (int i = 0; i < nodeIcons().size(); ++i) {
        const NodeIcon& entry = nodeIcons()[i];
        const QString glyph = entry.glyph(filled);
        const QString key = entry.key;
        auto* cell = new Choice(
            key,
            [chosen, glyph, key](QPainter& painter, const QRect& area) {
                // Read at paint time rather than captured, so the tint follows later picks and the
                // current theme.
                const QColor tint =
                    chosen->icon == key ? nodeColorOrMuted(chosen->color) : currentAppTheme().mutedText();
                painter.drawPixmap(
                    area, tintedPixmap(glyph, glyphSize, tint, painter.device()->devicePixelRatioF()));
            },
            content);
        cell->setObjectName(QStringLiteral("icon:") + key);
        QObject::connect(cell, &Choice::clicked, dialog, [chosen, key, refresh] {
            chosen->icon = key;
            refresh();
        });
        cells->append({cell, [chosen, key] { return chosen->icon == key; }});
        addCell(icons, i, 6, cell);
    }
    column->addLayout(icons);

    column->addSpacing(16);
    column->addWidget(sectionLabel(upperCased(t("c.color")), content));
    column->addSpacing(8);
    auto* colors = cellGrid(8);
    for (int i = 0; i < nodeColorChoices().size(); ++i) {
        const QString text = nodeColorChoices()[i];
        // An empty entry stands for the default colour and is drawn as a faint muted disc. Any
        // other entry must be one that nodeColorOf() can resolve, since its result is
        // dereferenced.
        auto* cell = new Choice(
            text.isEmpty() ? t("c.default") : text,
            [text](QPainter& painter, const QRect& area) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(text.isEmpty() ? withOpacity(currentAppTheme().mutedText(), 0.35)
                                                : *nodeColorOf(text));
                painter.drawEllipse(area);
            },
            content);
        cell->setObjectName(QStringLiteral("color:") + text);
        QObject::connect(cell, &Choice::clicked, dialog, [chosen, text, refresh] {
            chosen->color = text;
            refresh();
        });
        cells->append({cell, [chosen, text] { return chosen->color == text; }});
        addCell(colors, i, 8, cell);
    }
    column->addLayout(colors);
    dialog->body()->addWidget(content);
    // The cells start unchecked; this first pass marks the ones that match the values passed in,
    // if there are any.
    refresh();

    dialog->addCancelButton(t("c.cancel"));
    QPushButton* save = dialog->addActionButton(t("c.save"));
    withTallButtons(card);

    // Shared because both the Save and the cancelled handler need the one callback that was moved
    // in.
    auto report = std::make_shared<std::function<void(std::optional<NodeStyleChoice>)>>(std::move(done));
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, chosen, report] {
        // Copies the choice, finishes the dialog and only then reports, so the callback runs after
        // finish() has returned.
        const NodeStyleChoice result = *chosen;
        dialog->finish();
        runGuarded([&] { (*report)(result); });
    });
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog,
                     [report] { runGuarded([&] { (*report)(std::nullopt); }); });
    dialog->open();
    return dialog;
}

} // namespace orvella
