#pragma once

#include "state/app_state.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace orvella {

class CodeEditor;
class FoldableText;
class ModeToggle;

// The body of a request whose body type is "raw": a toolbar (language, Format, Edit/Pretty) over
// the text, edited in a code editor or read in a foldable view. It writes the request's rawBody and
// rawLanguage in place and calls onChanged after each change. It follows AppState::changed itself.
class RawBodyEditor : public QWidget {
    Q_OBJECT
public:
    RawBodyEditor(AppState& state, SavedRequestPtr request, std::function<void()> onChanged,
                  QWidget* parent = nullptr);

    // The languages of the dropdown, in its order.
    static const QStringList& languages();

    // Brings the toolbar and the body in line with the request; the body view is made anew only when
    // the mode, the request, the language or the theme differs from the one it shows.
    void refresh();

    // Edits another request from now on, as a new editor would: in Edit mode, with a new view.
    void setRequest(SavedRequestPtr request);

    bool pretty() const { return m_pretty; }
    void setPretty(bool pretty);
    QComboBox* languageBox() const { return m_language; }
    QToolButton* formatButton() const { return m_format; }
    ModeToggle* modeToggle() const { return m_mode; }
    // The body view in force: the code editor in Edit mode, the foldable view in Pretty mode.
    CodeEditor* codeEditor() const;
    FoldableText* prettyView() const;

private:
    struct ViewKey {
        bool pretty = false;
        QString requestId;
        QString language;
        AppThemeId theme = AppThemeId::light;
        bool operator==(const ViewKey&) const = default;
    };

    void chooseLanguage(const QString& language);
    void format();
    void rebuildView(const ViewKey& key);
    // The body as the Pretty view reads it, packed again only when the body changed.
    const PackedText& packedBody();

    AppState& m_state;
    SavedRequestPtr m_request;
    std::function<void()> m_onChanged;
    bool m_pretty = false;
    QComboBox* m_language;
    QToolButton* m_format;
    ModeToggle* m_mode;
    QVBoxLayout* m_bodyArea;
    QWidget* m_view = nullptr;
    std::optional<ViewKey> m_viewKey;
    QString m_packedFrom;
    PackedText m_packedBody;
};

} // namespace orvella
