/*
 * Builds a two-segment switch over a setting kept in the application state. A press writes the
 * setting and then calls refresh, which reads it back and checks one segment and unchecks the
 * other, so the widget holds no choice of its own. Nothing here listens for changes: after the
 * setting or the theme changes elsewhere, refresh has to be called.
 */
#include "ui/names_toggle.h"

#include "i18n/i18n.h"
#include "services/settings_service.h"
#include "state/app_state.h"
#include "ui/theme.h"
#include "ui/ui_guard.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orvella {

namespace {

constexpr int segmentHeight = 24;

// The segments are checkable for the :checked style but share no button group, so it is refresh
// that keeps exactly one of them checked.
QPushButton* segment(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setFixedHeight(segmentHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

NamesToggle::NamesToggle(AppState& state, QWidget* parent) : QFrame(parent), m_state(state) {
    setObjectName(QStringLiteral("namesToggle"));
    auto* row = new QHBoxLayout(this);
    // One pixel on each side keeps the segments off the frame's border.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    m_values = segment(t("rp.values"), QStringLiteral("valuesSegment"), this);
    m_names = segment(t("rp.tab_vars"), QStringLiteral("namesSegment"), this);
    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("namesSeparator"));
    separator->setFixedWidth(1);
    row->addWidget(m_values);
    row->addWidget(separator);
    row->addWidget(m_names);
    // The checked look follows the setting, not the press.
    connect(m_values, &QPushButton::clicked, this, guarded([this] {
                m_state.setShowVariableNames(false);
                // Qt flips a checkable button before it emits clicked, so pressing the chosen
                // segment unchecks it; this checks it again.
                refresh();
            }));
    connect(m_names, &QPushButton::clicked, this, guarded([this] {
                m_state.setShowVariableNames(true);
                refresh();
            }));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void NamesToggle::refresh() {
    const bool names = m_state.settings().showVariableNames();
    m_values->setChecked(!names);
    m_names->setChecked(names);
    const ColorScheme& s = currentAppTheme().scheme;
    // Only theme colours are filled in, so the text differs after a theme change but not when the
    // choice flips.
    const QString css = QStringLiteral(R"(
#namesToggle { border: 1px solid %1; border-radius: 4px; }
#namesSeparator { background: %1; border: none; }
QPushButton { border: none; border-radius: 0; min-height: 0; padding: 0 10px; font-size: 12px;
  font-weight: 500; color: %2; background: transparent; }
QPushButton:checked { background: %3; color: %4; font-weight: 600; }
)")
                            .arg(cssColor(s.outline), cssColor(s.onSurfaceVariant),
                                 cssColor(withOpacity(s.primary, 0.22)), cssColor(s.onSurface));
    if (css != styleSheet()) // restyling is costly, and most refreshes change nothing here
        setStyleSheet(css);
}

} // namespace orvella
