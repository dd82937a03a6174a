#pragma once

#include "models/auth_config.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;

namespace orvella {

class AppState;
class OverlayDialog;

// What an "inherit" setting resolves to, and the folder or collection it comes from.
using InheritedAuth = std::pair<AuthConfig, std::optional<QString>>;

// Display name of an authentication kind.
QString authTypeLabel(AuthType type);

// Edits one authentication setting without keeping it: every edit hands config().copyWith(...) to
// onChanged, and the owner stores it and calls setConfig. The fields of every kind exist once and are
// shown or hidden with the kind, so a refresh never disturbs the field being typed in.
class AuthEditor : public QWidget {
    Q_OBJECT
public:
    AuthEditor(AppState& state, const AuthConfig& config, std::function<void(const AuthConfig&)> onChanged,
               bool allowInherit, const std::optional<InheritedAuth>& inherited, QWidget* footer = nullptr,
               QWidget* parent = nullptr);

    void setConfig(const AuthConfig& config, const std::optional<InheritedAuth>& inherited);
    const AuthConfig& config() const { return m_config; }
    // The kind whose fields are shown: inherit shows as none where inheriting is not offered.
    AuthType shownKind() const;
    // The footer and the space above it; shown when the editor was given one.
    void setFooterShown(bool shown);

    QComboBox* kindBox() const { return m_kindBox; }
    // Captions of the visible fields, top to bottom.
    QStringList visibleFieldLabels() const;
    // Empty when nothing would be sent.
    QString previewText() const;
    QString inheritNoteText() const;
    bool manualWinsNoteShown() const;

private:
    void edit(const AuthConfigChanges& changes);
    void refresh();

    AuthConfig m_config;
    std::function<void(const AuthConfig&)> m_onChanged;
    bool m_allowInherit;
    std::optional<InheritedAuth> m_inherited;
    QList<AuthType> m_kinds;
    QComboBox* m_kindBox = nullptr;
    QLabel* m_inheritNote = nullptr;
    QWidget* m_previewBlock = nullptr;
    QLabel* m_preview = nullptr;
    QWidget* m_manualWins = nullptr;
    QWidget* m_footerBlock = nullptr;
    // One page of rows per kind.
    QList<std::pair<AuthType, QWidget*>> m_pages;
    // Bring the fields, dropdowns and row visibility in line with a setting.
    QList<std::function<void(const AuthConfig&)>> m_updaters;
};

// The authentication of a folder or collection in a dialog. `done` receives the edited setting on
// Save, or nothing when the dialog is cancelled or dismissed; nothing is stored before Save.
OverlayDialog* showAuthDialog(QWidget* context, AppState& state, bool allowInherit, const AuthConfig& config,
                              const QString& title, const std::optional<InheritedAuth>& inherited,
                              std::function<void(std::optional<AuthConfig>)> done);

} // namespace orvella
