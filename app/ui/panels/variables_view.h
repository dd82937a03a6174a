#pragma once

#include "models/variable.h"
#include "models/app_theme_id.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace orvella {

class AppState;
class OverlayDialog;

// The variables that apply to the active request, by scope: global, its collection's and its own
// folder's (not the folders above), each editable and deletable.
class VariablesView : public QWidget {
    Q_OBJECT
public:
    struct Section {
        QString title;
        QList<Variable> variables;
        bool operator==(const Section&) const = default;
    };

    explicit VariablesView(AppState& state, QWidget* parent = nullptr);

    // The sections as shown: Global always, the collection's and the folder's only when they apply.
    const QList<Section>& sections() const { return m_sections; }
    QPushButton* newButton() const { return m_newButton; }

    // Open the variable dialog (new, or for `variable`) in the active request's collection.
    OverlayDialog* editNew();
    OverlayDialog* edit(const Variable& variable);
    // Asks first; deletes only on confirmation.
    OverlayDialog* askDelete(const Variable& variable);

private:
    void refresh();
    QList<Section> currentSections() const;
    std::optional<QString> activeCollectionId() const;
    void rebuild(QList<Section> sections);
    QWidget* makeSection(const Section& section, QWidget* parent);
    QWidget* makeRow(const Variable& variable, QWidget* parent);

    AppState& m_state;
    QPushButton* m_newButton = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<Section> m_sections;
    QList<QWidget*> m_sectionWidgets;
    // The theme the rows were built in (their colours are fixed at building); none before the first.
    std::optional<AppThemeId> m_builtTheme;
};

} // namespace orvella
