/*
 * Binds a two-way toggle to the application's setting for showing variable names, writing it on a
 * press and reading it back on refresh.
 */
#include "ui/panels/names_toggle.h"

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"

namespace orvella {

NamesToggle::NamesToggle(AppState& state, QWidget* parent)
    : ModeToggle("rp.values", "rp.tab_vars", guarded([this](bool values) {
                     // The toggle's true means values, the setting's true means names, hence the
                     // negation here and in refresh.
                     m_state.setShowVariableNames(!values);
                     refresh();
                 }),
                 parent),
      m_state(state) {
    setObjectName(QStringLiteral("namesToggle"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void NamesToggle::refresh() {
    setValue(!m_state.settings().showVariableNames());
}

} // namespace orvella
