/*
 * Builds the context menus of collections, folders and requests and carries out the chosen entry.
 * Each show function lists entries marked with a short word and hands openMenu a callback;
 * openMenu pops the menu up and returns at once. When an entry is triggered, the callback compares
 * its word and either calls AppState directly or opens a dialog whose own callback makes the
 * change. What is needed of the node is copied along, but AppState is held by reference and has to
 * outlive menus and dialogs.
 */
#include "ui/sidebar/sidebar_menus.h"

#include "i18n/i18n.h"
#include "state/app_notice.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/interchange/curl_import_dialog.h"
#include "ui/interchange/export_dialog.h"
#include "ui/request/auth_editor.h"
#include "ui/sidebar/style_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QMenu>
#include <QPointer>

#include <functional>

namespace orvella {

namespace {

// The value is the word the callbacks compare and is not shown; the text is translated before it
// gets here. A word changed in an entry list must be changed in the comparison too, since an
// unmatched one does nothing.
struct Entry {
    QString value; // empty: a separator
    QString icon;
    QString text;
};

using Actions = std::function<void(const QString& value, QWidget* context)>;

QMenu* openMenu(QWidget* context, const QList<Entry>& entries, Actions actions,
                const QPoint& globalPosition) {
    auto* menu = new QMenu(context);
    // The menu deletes itself when it closes, so the pointer returned is good only while the menu
    // is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("nodeMenu"));
    // Entries 32 pixels high around a 16-pixel icon; separators 8 pixels high.
    menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 8px 20px 8px 12px; }"
                                       "QMenu::separator { margin: 3px 0; }"));
    for (const Entry& entry : entries) {
        // An empty value marks a separator, so a real entry must have one.
        if (entry.value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(themedIcon(entry.icon, ThemeColor::onSurface), entry.text);
        // The word travels with the action and is read back when it is triggered, which makes the
        // handler independent of the shown text and its language.
        action->setData(entry.value);
    }
    // Turns null when the widget is destroyed. The callback uses the widget as the parent for
    // dialogs, so it is tested before the call.
    QPointer<QWidget> guardedContext(context);
    QObject::connect(menu, &QMenu::triggered, context,
                     [actions = std::move(actions), guardedContext](QAction* action) {
                         if (guardedContext)
                             runGuarded([&] { actions(action->data().toString(), guardedContext); });
                     });
    // Does not wait for a choice. Whatever the callbacks need must therefore be held by value or
    // outlive this call.
    menu->popup(globalPosition);
    return menu;
}

// The text is translated as the menu is opened, so it is in the language of that moment. Value and
// icon are read as Latin-1, which suits the plain ASCII words used here.
Entry entry(const char* value, const char* icon, const char* textKey) {
    return Entry{QString::fromLatin1(value), QString::fromLatin1(icon), t(textKey)};
}

Entry separator() {
    return Entry{};
}

// Collections and folders offer the same actions; only two texts differ.
QList<Entry> containerEntries(const char* newFolderKey, const char* deleteKey) {
    // The order here is the order on screen; the separator sets the deletion apart from the other
    // entries.
    return {
        entry("request", "add", "c.new_request"),
        entry("folder", "create_new_folder", newFolderKey),
        entry("style", "palette", "c.icon_color"),
        entry("auth", "key", "au.tab"),
        entry("rename", "edit", "c.rename"),
        entry("curl", "terminal", "cu.menu"),
        entry("export", "upload", "c.export"),
        separator(),
        entry("delete", "delete_outline", deleteKey),
    };
}

TranslationParams named(const QString& name) {
    return {{QStringLiteral("name"), name}};
}

// Asks with the present name filled in and calls rename only if the answer differs. "Api" after
// "API" counts as a change, as the comparison minds case; the same text again, or no answer,
// changes nothing.
void askRename(QWidget* context, const char* titleKey, const char* labelKey, const QString& name,
               std::function<void(const QString&)> rename) {
    askText(context, t(titleKey), t(labelKey), name,
            [name, rename = std::move(rename)](std::optional<QString> text) {
                if (text && *text != name)
                    rename(*text);
            });
}

// Asks first, then removes, then tells. The name is copied because the notice needs it after the
// node has gone. noticeKey is kept as a bare pointer until the answer comes, so it must be a
// string literal or live as long as one.
void askDelete(QWidget* context, const char* messageKey, const char* titleKey, const char* noticeKey,
               const QString& name, std::function<void()> remove) {
    confirmDelete(context, t(messageKey, named(name)), t(titleKey),
                  [name, noticeKey, remove = std::move(remove)](bool confirmed) {
                      if (!confirmed)
                          return;
                      // Comes before the notice, so an exception thrown while removing leaves the
                      // notice unshown.
                      remove();
                      showAppNotice(t(noticeKey, named(name)), NoticeKind::info);
                  });
}

} // namespace

// The callback holds a copy of the whole collection, because the dialogs start from its name,
// style and auth as they were when the menu opened. The changes themselves go to the state by id.
QMenu* showCollectionMenu(AppState& state, QWidget* context, const Collection& collection,
                          const QPoint& globalPosition) {
    return openMenu(
        context, containerEntries("c.new_folder", "c.delete_collection"),
        [&state, collection](const QString& value, QWidget* on) {
            // A copy for the dialogs' callbacks, which may run after this one has returned.
            const QString id = collection.id;
            if (value == u"request") {
                // No folder is given: the new request goes to the top level of the collection, as
                // does the new folder below.
                state.createRequest(id, std::nullopt);
            } else if (value == u"folder") {
                askText(on, t("c.new_folder"), t("sb.folder_name"), {},
                        [&state, id](std::optional<QString> name) {
                            if (name)
                                state.createFolder(id, std::nullopt, *name);
                        });
            } else if (value == u"style") {
                showNodeStyleDialog(on, collection.color, true, collection.icon, t("sb.style_collection"),
                                    [&state, id](std::optional<NodeStyleChoice> style) {
                                        if (style)
                                            state.updateCollectionStyle(id, style->icon, style->color);
                                    });
            } else if (value == u"auth") {
                // A collection has nothing above it in the tree, so no inherited setting is
                // passed; the folder menu does pass one.
                showAuthDialog(on, state, false, collection.auth, t("au.title_collection"), std::nullopt,
                               [&state, id](std::optional<AuthConfig> config) {
                                   if (config)
                                       state.updateCollectionAuth(id, *config);
                               });
            } else if (value == u"rename") {
                askRename(on, "sb.rename_collection", "sb.collection_name", collection.name,
                          [&state, id](const QString& name) { state.renameCollection(id, name); });
            } else if (value == u"curl") {
                showCurlImportDialog(on, state, id);
            } else if (value == u"export") {
                showExportDialog(on, state, id, ExportKind::collection, collection.name);
            } else if (value == u"delete") {
                askDelete(on, "sb.confirm_delete_collection", "c.delete_collection", "sb.deleted_collection",
                          collection.name, [&state, id] { state.deleteCollection(id); });
            }
        },
        globalPosition);
}

// Works like the collection menu, with two differences. New requests and folders are created
// inside this folder, so both the collection's id and its own are passed. The auth dialog also
// gets the setting the folder would inherit, looked up from the parent's id: starting at the
// folder itself could return its own setting.
QMenu* showFolderMenu(AppState& state, QWidget* context, const Folder& folder, const QPoint& globalPosition) {
    return openMenu(
        context, containerEntries("c.new_subfolder", "c.delete_folder"),
        [&state, folder](const QString& value, QWidget* on) {
            const QString id = folder.id;
            const QString collectionId = folder.collectionId;
            if (value == u"request") {
                state.createRequest(collectionId, id);
            } else if (value == u"folder") {
                askText(on, t("c.new_subfolder"), t("sb.folder_name"), {},
                        [&state, id, collectionId](std::optional<QString> name) {
                            // The folder's own id is the parent of the new one, which makes it a
                            // subfolder.
                            if (name)
                                state.createFolder(collectionId, id, *name);
                        });
            } else if (value == u"style") {
                showNodeStyleDialog(on, folder.color, false, folder.icon, t("sb.style_folder"),
                                    [&state, id](std::optional<NodeStyleChoice> style) {
                                        if (style)
                                            state.updateFolderStyle(id, style->icon, style->color);
                                    });
            } else if (value == u"auth") {
                // What the folder itself would inherit.
                showAuthDialog(on, state, true, folder.auth, t("au.title_folder"),
                               state.inheritedAuthFor(collectionId, folder.parentId),
                               [&state, id](std::optional<AuthConfig> config) {
                                   if (config)
                                       state.updateFolderAuth(id, *config);
                               });
            } else if (value == u"rename") {
                askRename(on, "sb.rename_folder", "sb.folder_name", folder.name,
                          [&state, id](const QString& name) { state.renameFolder(id, name); });
            } else if (value == u"curl") {
                // Both ids go along here, the collection and the folder, while the collection menu
                // gives the collection alone.
                showCurlImportDialog(on, state, collectionId, id);
            } else if (value == u"export") {
                showExportDialog(on, state, id, ExportKind::folder, folder.name);
            } else if (value == u"delete") {
                askDelete(on, "sb.confirm_delete_folder", "c.delete_folder", "sb.deleted_folder", folder.name,
                          [&state, id] { state.deleteFolder(id); });
            }
        },
        globalPosition);
}

QMenu* showRequestMenu(AppState& state, QWidget* context, const SavedRequest& request,
                       const QPoint& globalPosition) {
    // A request has fewer actions than its containers; opening it is left to a click on its row.
    const QList<Entry> entries{
        entry("duplicate", "content_copy", "c.duplicate"),
        entry("export", "upload", "c.export"),
        separator(),
        entry("delete", "delete_outline", "c.delete_request"),
    };
    // Id and name are all the callback keeps; the request itself is fetched when it is needed.
    const QString id = request.id;
    const QString name = request.name;
    return openMenu(
        context, entries,
        [&state, id, name](const QString& value, QWidget* on) {
            if (value == u"duplicate") {
                // Looked up at the moment of the choice, so the copy is made from the request as
                // it is then. If it was deleted while the menu was open, nothing is duplicated.
                if (const SavedRequestPtr original = state.requestById(id))
                    state.duplicateRequest(original);
            } else if (value == u"export") {
                showExportDialog(on, state, id, ExportKind::request, name);
            } else if (value == u"delete") {
                // The name is the one the request had when the menu opened; the deletion goes by
                // id.
                askDelete(on, "sb.confirm_delete_request", "c.delete_request", "sb.deleted_request", name,
                          [&state, id] { state.deleteRequest(id); });
            }
        },
        globalPosition);
}

} // namespace orvella
