/*
 * Shows the variables of the active request in a scrolling list of sections and opens the dialogs
 * that create, edit or delete them. Each AppState change leads to refresh, which collects the
 * current sections, compares them with those on display and has rebuild replace only the ones that
 * differ. The dialogs change AppState and not the list, so what is shown follows from the state
 * alone. Rows fix their colours and keep a copy of their variable when built, so a new theme or a
 * changed variable needs new widgets.
 */
#include "ui/panels/variables_view.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/panels/variable_dialog.h"
#include "ui/text/mono_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace orvella {

namespace {

// Gives the form in which a variable is written in a text: "host" becomes "{{host}}".
QString reference(const QString& name) {
    return QStringLiteral("{{") + name + QStringLiteral("}}");
}

QFont monoFont(int weight) {
    QFont font = monoTextStyle().font;
    font.setPixelSize(12);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// WindowText is the palette role QLabel draws its text in. The label is returned so that the call
// can wrap its creation.
QLabel* coloured(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// A row that reports a press anywhere outside its buttons.
class PressableRow : public QWidget {
public:
    PressableRow(std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), m_onPress(std::move(onPress)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release and only inside the row, so a press dragged off the row before letting go
    // does nothing. The delete button handles its own left clicks, which therefore do not open the
    // editor as well.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            runGuarded(m_onPress);
    }

private:
    std::function<void()> m_onPress;
};

} // namespace

VariablesView::VariablesView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("variablesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_newButton = new QPushButton(themedIcon(QStringLiteral("add"), ThemeColor::muted), QString(), this);
    // The button is created without text; its label is set by this callback.
    translated(m_newButton, [this] { m_newButton->setText(t("c.new")); });
    m_newButton->setObjectName(QStringLiteral("newVariable"));
    m_newButton->setProperty("kind", QStringLiteral("text"));
    m_newButton->setFocusPolicy(Qt::TabFocus);
    connect(m_newButton, &QPushButton::clicked, this, guarded([this] { editNew(); }));
    column->addWidget(translatedPanelHeader("rp.tab_vars", {m_newButton}, this));
    column->addWidget(divider(Qt::Horizontal, this));

    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport. As the horizontal bar is off, wider content
    // could not be scrolled to, and the labels have to elide or wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    // The stretch stays the last item and pushes the sections to the top. rebuild inserts each
    // section at its own index, which is always in front of it.
    m_list->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Connected before the first refresh, which fills the list at once instead of waiting for a
    // change.
    connect(&m_state, &AppState::changed, this, &VariablesView::refresh);
    refresh();
}

std::optional<QString> VariablesView::activeCollectionId() const {
    if (const RequestTabPtr& tab = m_state.activeTab())
        return tab->request()->collectionId;
    return std::nullopt;
}

// The order is fixed: global, collection, folder. rebuild compares by position, so a stable order
// is what lets the leading sections survive a tab switch.
QList<VariablesView::Section> VariablesView::currentSections() const {
    QList<Section> sections{{t("rp.globals"), m_state.globalVariables()}};
    const RequestTabPtr& tab = m_state.activeTab();
    if (!tab)
        return sections;
    const SavedRequest& request = *tab->request();
    // Stays empty when no collection has the request's id; the section is still added. The name
    // goes into the title and the title takes part in the comparison, so renaming a collection or
    // folder rebuilds its section.
    QString collectionName;
    for (const Collection& collection : m_state.collections())
        if (collection.id == request.collectionId)
            collectionName = collection.name;
    sections.append({t("rp.section_collection", {{QStringLiteral("name"), collectionName}}),
                     m_state.collectionVariables(request.collectionId)});
    // Added only for a request that lies in a folder, so there are one, two or three sections.
    if (request.folderId) {
        QString folderName;
        for (const Folder& folder : m_state.folders())
            if (folder.id == *request.folderId)
                folderName = folder.name;
        sections.append({t("rp.section_folder", {{QStringLiteral("name"), folderName}}),
                         m_state.folderVariables(*request.folderId)});
    }
    return sections;
}

void VariablesView::refresh() {
    QList<Section> sections = currentSections();
    const AppThemeId theme = currentAppTheme().id;
    // Rows take their colours when built: a new theme builds every section again.
    if (m_builtTheme != theme) {
        // Clearing the remembered sections makes each one count as different, while the old
        // widgets stay listed for rebuild to replace. On the first call m_builtTheme is empty and
        // differs from any theme.
        m_builtTheme = theme;
        m_sections.clear();
    }
    // AppState::changed also fires for changes that do not concern the variables; returning here
    // keeps the widgets as they are. After the clearing above the lists cannot be equal, as there
    // is at least the global section.
    if (sections == m_sections)
        return;
    rebuild(std::move(sections));
}

// Only the sections that differ are built again; a tab switch within a collection keeps the global
// and the collection's sections.
void VariablesView::rebuild(QList<Section> sections) {
    QWidget* content = m_list->parentWidget();
    // Going from global, collection A and a folder to global and collection B keeps widget 0,
    // replaces widget 1 and drops widget 2 in the loop below.
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i < m_sections.size() && m_sections.at(i) == sections.at(i))
            continue;
        QWidget* widget = makeSection(sections.at(i), content);
        // Tested against the widgets and not against m_sections, which is empty after a theme
        // change while the widgets still exist.
        if (i < m_sectionWidgets.size()) {
            // Deleting a widget also takes it out of its layout, so index i is free again and the
            // new widget lands in the same place.
            delete m_sectionWidgets.at(i);
            m_sectionWidgets[i] = widget;
        } else {
            m_sectionWidgets.append(widget);
        }
        m_list->insertWidget(int(i), widget);
    }
    while (m_sectionWidgets.size() > sections.size())
        delete m_sectionWidgets.takeLast();
    // Stored last, because the loop above needs the old sections to compare with. From here on
    // both lists have the same length and order.
    m_sections = std::move(sections);
}

// Builds one section: a title band, then either a hint or a row with a divider for each variable.
// The band takes its colours from the current theme here and is not updated later.
QWidget* VariablesView::makeSection(const Section& section, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("variableSection"));
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* band = new ElidedLabel(upperCased(section.title), widget);
    band->setObjectName(QStringLiteral("sectionTitle"));
    band->setFixedHeight(26);
    band->setContentsMargins(12, 0, 12, 0);
    QFont font = textStyleFont(TextStyle::labelSmall);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    band->setFont(font);
    // Without this the widget would not paint the Window colour set below.
    band->setAutoFillBackground(true);
    QPalette p = band->palette();
    p.setColor(QPalette::Window, withOpacity(currentAppTheme().scheme.surfaceContainerHighest, 0.35));
    p.setColor(QPalette::WindowText, currentAppTheme().mutedText());
    band->setPalette(p);
    column->addWidget(band);

    if (section.variables.isEmpty()) {
        auto* hint = new QLabel(widget);
        translated(hint, [hint] { hint->setText(t("rp.no_vars")); });
        hint->setObjectName(QStringLiteral("noVariables"));
        hint->setTextFormat(Qt::PlainText);
        hint->setWordWrap(true);
        hint->setFont(textStyleFont(TextStyle::bodySmall));
        hint->setProperty("role", QStringLiteral("muted"));
        hint->setContentsMargins(12, 8, 12, 8);
        column->addWidget(hint);
    }
    // The divider follows each row, the last one included.
    for (const Variable& variable : section.variables) {
        column->addWidget(makeRow(variable, widget));
        column->addWidget(divider(Qt::Horizontal, widget));
    }
    return widget;
}

// The handlers capture the variable by value, because the row outlives the list it was built from.
// The copy stays current: a changed variable makes its section differ, and the row is built again.
QWidget* VariablesView::makeRow(const Variable& variable, QWidget* parent) {
    auto* row = new PressableRow([this, variable] { edit(variable); }, parent);
    row->setObjectName(QStringLiteral("variableRow"));
    // Lets a row be matched to its variable by id, as all rows share one object name.
    row->setProperty("variableId", variable.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 6, 6);
    line->setSpacing(6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const AppTheme& theme = currentAppTheme();
    auto* name = coloured(new ElidedLabel(reference(variable.name), row), theme.scheme.primary);
    name->setObjectName(QStringLiteral("variableName"));
    name->setFont(monoFont(600));
    texts->addWidget(name);
    auto* value =
        coloured(new ElidedLabel(variable.value.isEmpty() ? QStringLiteral("(vuoto)") : variable.value, row),
                 theme.mutedText());
    value->setObjectName(QStringLiteral("variableValue"));
    value->setFont(monoFont(400));
    texts->addWidget(value);
    // The stretch gives the texts all the width that the delete button leaves.
    line->addLayout(texts, 1);

    QToolButton* remove = smallIconButton("c.delete_variable", row);
    remove->setObjectName(QStringLiteral("deleteVariable"));
    remove->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::muted));
    remove->setIconSize(QSize(16, 16));
    connect(remove, &QToolButton::clicked, this, guarded([this, variable] { askDelete(variable); }));
    line->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// No callback is passed, here or in edit, because the view learns of a saved variable through
// AppState::changed.
OverlayDialog* VariablesView::editNew() {
    return editVariable(this, m_state, activeCollectionId(), std::nullopt, std::nullopt);
}

// The collection is the active request's and not taken from the variable, so a global variable can
// be moved into that collection through the scope box.
OverlayDialog* VariablesView::edit(const Variable& variable) {
    return editVariable(this, m_state, activeCollectionId(), variable, std::nullopt);
}

OverlayDialog* VariablesView::askDelete(const Variable& variable) {
    // The callback captures the state and the id and not `this`, so it does not depend on the view
    // when the answer comes.
    AppState& state = m_state;
    return confirmDelete(this, t("rp.confirm_delete_var", {{QStringLiteral("v"), reference(variable.name)}}),
                         t("c.delete_variable"), [&state, id = variable.id](bool confirmed) {
                             if (confirmed)
                                 state.deleteVariable(id);
                         });
}

} // namespace orvella
