/*
 * Opens the full application view in an exposed window and measures what Qt has laid out and
 * painted. MainWindow prepares the state first, with one request whose result is filled in by
 * hand, and then builds the view on it, so no test here sends a request. A test changes the editor
 * tab, theme or dialog, lets the event loop run so that layout and painting catch up, and then
 * measures. The helpers before the test class hold the measuring rules: room for the font, and no
 * overlap between neighbours.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTest>

#include "support/workspace_fixture.h"
#include "ui/dialogs/app_notice_layer.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/panels/variable_dialog.h"
#include "ui/request/auth_editor.h"
#include "ui/request/code_editor.h"
#include "ui/request/request_bar.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/request/variable_field.h"
#include "ui/shell/orvella_app.h"
#include "ui/shell/workspace.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The root view with one open request whose response has come in, in a window of the given size.
struct MainWindow : test::Workspace {
    // Declared in the derived struct, so it is destroyed before the inherited state that the view
    // was built on.
    std::unique_ptr<OrvellaApp> app;

    MainWindow(const QString& language, QSize size) {
        // The language is set before the view exists, so its texts are created in that language
        // rather than switched later.
        state->setLanguage(language);
        state->init();
        SavedRequest request = SavedRequest::blank(state->collections().first().id, std::nullopt, s("Pets"));
        request.url = s("{{base_url}}/pets?q=geo");
        request.auth = AuthConfig(AuthType::oauth2Code);
        state->addRequest(request);
        state->activeTab()->result = HttpResult(200, s("OK"), {}, s("{\"pets\": []}"), 12, 12);
        state->markChanged();
        app = std::make_unique<OrvellaApp>(*state);
        app->resize(size);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qFatal("window not exposed");
        // Runs the events still queued after exposure, so that sizes are final when a test reads
        // them.
        QApplication::processEvents();
    }
    RequestBar* bar() const { return app->findChild<RequestBar*>(); }
    QTabWidget* editorTabs() const { return app->findChild<RequestEditorTabs*>()->tabWidget(); }
};

// The height a field's text gets: its contents box less its text margins.
int textRoom(QLineEdit* field) {
    // The style option is filled by hand because QLineEdit::initStyleOption is protected. A
    // frameless field gets line width 0, so that the style takes off no frame. With contents 24 px
    // high and text margins of 2 px above and below, the result is 20.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    return contents.height() - field->textMargins().top() - field->textMargins().bottom();
}

// Every visible single-line field under `root` shows the whole height of its font.
void verifyFieldsFit(const QWidget* root, const QString& where) {
    // Counted so that a root in which no field was found fails instead of passing with nothing
    // measured.
    int checked = 0;
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        if (!field->isVisibleTo(root->window()) || field->inherits("QAbstractSpinBox"))
            continue;
        ++checked;
        // Names the field in a failure message; the placeholder stands in when there is no object
        // name.
        const QString name =
            where + u'/' + (field->objectName().isEmpty() ? field->placeholderText() : field->objectName());
        // A failed QVERIFY2 returns from this helper only. The calling test is marked as failed
        // but goes on to its next tab or dialog.
        QVERIFY2(textRoom(field) >= field->fontMetrics().height(),
                 qPrintable(QStringLiteral("%1: %2 px for a font %3 px high")
                                .arg(name)
                                .arg(textRoom(field))
                                .arg(field->fontMetrics().height())));
    }
    QVERIFY2(checked > 0, qPrintable(where + s(": no field checked")));
}

// Whether the widget overlaps none of `others` (all in the same parent's coordinates).
bool standsApart(const QWidget* widget, const QList<QWidget*>& others) {
    // The widget itself is skipped, so callers can pass the whole row. Rectangles that merely
    // touch do not intersect: one covering x 0 to 9 and one starting at x 10 stand apart.
    for (const QWidget* other : others)
        if (other != widget && widget->geometry().intersects(other->geometry()))
            return false;
    return true;
}

} // namespace

// Lets the enum travel through the test data columns. It has to stand at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(orvella::AppThemeId)

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so a theme chosen by one case
    // does not carry over into the next.
    void init() { applyAppTheme(AppThemeId::light); }

    void singleLineFieldsShowTheirWholeFont_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << s("en");
        QTest::newRow("German") << s("de");
    }
    // On the main page (every editor tab) and in the dialogs with text fields.
    void singleLineFieldsShowTheirWholeFont() {
        QFETCH(QString, language);
        MainWindow w(language, QSize(900, 560));
        // A page's fields count as visible only while its tab is current, so each tab is selected
        // and laid out before it is measured.
        for (int tab = 0; tab < w.editorTabs()->count(); ++tab) {
            w.editorTabs()->setCurrentIndex(tab);
            QApplication::processEvents();
            verifyFieldsFit(w.app.get(), s("editor tab ") + QString::number(tab));
        }
        QWidget* context = w.app->noticeLayer();
        // The dialogs are wrapped in functions so that each opens only when the loop below calls
        // it, and is cancelled before the next one opens.
        const QList<std::function<OverlayDialog*()>> dialogs = {
            [&] { return askText(context, s("Name"), s("Folder name"), s("g_q"), [](auto) {}); },
            [&] {
                return editVariable(context, *w.state, w.state->collections().first().id, std::nullopt,
                                    s("p_q"));
            },
            [&] {
                return showAuthDialog(context, *w.state, true, AuthConfig(AuthType::oauth2), s("Auth"),
                                      std::nullopt, [](auto) {});
            },
        };
        for (const auto& open : dialogs) {
            OverlayDialog* dialog = open();
            QApplication::processEvents();
            verifyFieldsFit(dialog->card(), dialog->objectName());
            dialog->cancel();
        }
    }

    void sendButtonFollowsTheTheme_data() {
        QTest::addColumn<AppThemeId>("from");
        QTest::addColumn<AppThemeId>("to");
        QTest::newRow("light to dark") << AppThemeId::light << AppThemeId::dark;
        QTest::newRow("ocean to desert") << AppThemeId::ocean << AppThemeId::desert;
    }
    // The filled Send button takes the new primary colour at once, without a change of tab.
    void sendButtonFollowsTheTheme() {
        QFETCH(AppThemeId, from);
        QFETCH(AppThemeId, to);
        MainWindow w(s("en"), QSize(1100, 700));
        // The first theme is applied and its events are run before the switch, so that the button
        // has really been styled with the old colour. Otherwise a button that misses theme changes
        // could still pass.
        w.state->setThemeId(from);
        QApplication::processEvents();
        w.state->setThemeId(to);
        QApplication::processEvents();
        QPushButton* send = w.bar()->sendButton();
        const QImage image = send->grab().toImage();
        // Samples the fill at an eighth of the width and half the height, away from the centred
        // label and the edges. An 80 x 32 image is read at (10, 16). Fractions of the image's own
        // size also hold on scaled displays, where it has more pixels than the widget.
        const QColor inside = image.pixelColor(image.width() / 8, image.height() / 2);
        QCOMPARE(inside.rgb(), buildAppTheme(to).scheme.primary.rgb());
    }

    void requestBarReadableAtTheMinimumSize_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << s("en");
        QTest::newRow("German") << s("de");
    }
    // 900 x 560 with both side panels open: the panels give way, the bar's controls keep their room.
    void requestBarReadableAtTheMinimumSize() {
        QFETCH(QString, language);
        MainWindow w(language, QSize(900, 560));
        // A precondition: with a side panel closed the bar would have room to spare and the checks
        // below would prove little.
        QVERIFY(w.state->leftPanelVisible() && w.state->rightPanelVisible());
        RequestBar* bar = w.bar();
        const QList<QWidget*> row = {bar->methodBox(), bar->urlField(), bar->sendButton(), bar->saveButton()};
        for (QWidget* control : row) {
            QVERIFY2(standsApart(control, row), qPrintable(control->objectName()));
            // geometry() is in the parent's coordinates, so this comparison needs the controls to
            // be direct children of the bar.
            QVERIFY2(bar->rect().contains(control->geometry()), qPrintable(control->objectName()));
            QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                     qPrintable(control->objectName()));
        }
        // The size hint does not say how much of a URL can be read, so the field has a floor of
        // its own.
        QVERIFY(bar->urlField()->width() >= 120);
        // The panels may shrink to make room, but neither may collapse to nothing.
        QVERIFY(w.app->findChild<QWidget*>(s("collectionsSidebar"))->width() > 0);
        QVERIFY(w.app->findChild<QWidget*>(s("rightPanel"))->width() > 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
