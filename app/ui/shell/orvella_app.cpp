/*
 * Builds the root widget and keeps it in step with AppState. A change in the state runs refresh,
 * which applies a theme that differs from the current one, builds the page the first time and
 * afterwards only announces a new language. The page belongs to the notice layer, so page() asks
 * that layer instead of keeping a pointer, and a null answer means nothing has been built yet.
 */
#include "ui/shell/orvella_app.h"

#include "state/app_state.h"
#include "ui/common/keyboard_focus.h"
#include "ui/common/left_to_right.h"
#include "ui/common/translated.h"
#include "ui/dialogs/app_notice_layer.h"
#include "ui/shell/home_page.h"
#include "ui/shell/shortcuts.h"
#include "ui/shell/unsaved_close_guard.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace orvella {

OrvellaApp::OrvellaApp(AppState& state, QWidget* parent, std::optional<AccountControllers> account)
    : QWidget(parent), m_state(state), m_account(account) {
    setObjectName(QStringLiteral("orvellaApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_layer = new AppNoticeLayer(NoticeCenter::instance(), this);
    layout->addWidget(m_layer);
    appNavigatorKey().mount(m_layer, &m_state);
    // window() is read once, here, so this widget must already sit in its final window or be that
    // window itself.
    new UnsavedCloseGuard(m_state, m_layer, window());
    qApp->installEventFilter(new LeftToRightAlignment(this));
    qApp->installEventFilter(new KeyboardFocusFrames(this));
    connect(&m_state, &AppState::changed, this, &OrvellaApp::refresh);
    refresh();
}

QWidget* OrvellaApp::page() const {
    return m_layer->content();
}

void OrvellaApp::refresh() {
    const AppThemeId theme = m_state.themeId();
    // m_theme is empty until the first refresh, so the theme is applied before the page is built.
    if (m_theme != theme)
        applyTheme(theme);
    const QString code = m_state.language().code;
    if (!page()) {
        m_languageCode = code;
        buildPage();
    } else if (code != m_languageCode) {
        // The page keeps its widgets, their contents and the focus; only the texts change.
        m_languageCode = code;
        announceLanguageChange(this);
    }
}

void OrvellaApp::applyTheme(AppThemeId id) {
    // Cross-fade: the old look lies on top as a picture and fades out over the new one.
    QLabel* fade = nullptr;
    if (m_theme && isVisible()) {
        fade = new QLabel(this);
        // The picture has to be taken before applyAppTheme runs, or it would show the new look.
        fade->setPixmap(grab());
        fade->setGeometry(rect());
        fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_theme = id;
    applyAppTheme(id);
    if (!fade)
        return;
    auto* opacity = new QGraphicsOpacityEffect(fade);
    fade->setGraphicsEffect(opacity);
    fade->show();
    fade->raise();
    // The label owns both the effect and the animation, so its deleteLater at the end removes all
    // three.
    auto* animation = new QPropertyAnimation(opacity, "opacity", fade);
    animation->setDuration(themeFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
}

void OrvellaApp::buildPage() {
    m_layer->setContent(new AppShortcuts(m_state, new HomePage(m_state, nullptr, m_account)));
}

} // namespace orvella
