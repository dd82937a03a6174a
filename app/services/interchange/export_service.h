#pragma once

#include "db/atomic_file.h"
#include "models/auth_config.h"
#include "models/collection.h"
#include "models/errors.h"
#include "models/folder.h"
#include "models/key_value.h"
#include "models/saved_request.h"
#include "models/variable.h"
#include "models/workspace_snapshot.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace orvella {

// What an interchange document holds; the name is the document's "type" and the node's key.
enum class ExportKind { request, folder, collection };
QString exportKindName(ExportKind kind);

// An import file over ExportService::maxFileBytes, refused unread.
class FileTooLargeError : public FormatError {
public:
    explicit FileTooLargeError(qint64 size)
        : FormatError(QStringLiteral("file of %1 bytes is too large").arg(size)), m_size(size) {}
    qint64 size() const { return m_size; }

private:
    qint64 m_size;
};

// The program's own interchange file: builds, renders, writes and reads it, plain or encrypted.
class ExportService {
public:
    // The message of every unreadable import.
    static const QString invalidFileMessage;
    // Larger import files are refused before they are read (FileTooLargeError): the readers are linear,
    // but memory is not endless.
    static constexpr qsizetype maxFileBytes = qsizetype(512) * 1024 * 1024;
    // Associated data of the encrypted envelope. Fixed forever: changing it makes old files unreadable.
    static const QByteArray exportLabel;

    // The plain document of one item as the lists hold it in memory (open tabs' edits included), with
    // sensitive values hidden when asked. An unknown id raises StateError.
    static nlohmann::ordered_json build(const WorkspaceLists& state, ExportKind kind, const QString& id,
                                        bool hide);
    // The JSON text to save, printed on a worker: plain, or the envelope when a password is given.
    static QFuture<QString> render(nlohmann::ordered_json document, const std::optional<QString>& password);
    // render(build(...)) with the building on the worker too: the lists are taken as they are now, so
    // edits made meanwhile stay out of the file.
    static QFuture<QString> buildAndRender(WorkspaceSnapshot lists, ExportKind kind, const QString& id,
                                           bool hide, const std::optional<QString>& password);
    // Writes atomically. `path` may differ from the path the user confirmed (an extension added);
    // an existing file is replaced only when it is the confirmed one, else OverwriteRefusedError.
    // A plain document that keeps its secrets is readable by its owner alone.
    static void write(const QString& path, const QString& text, const QString& confirmedPath,
                      FileAccess access);
    // Plain document, a Postman or OpenAPI document converted, or the still locked envelope;
    // FormatError(invalidFileMessage) otherwise.
    static nlohmann::ordered_json parse(const QString& text);
    // The same for a file's bytes, already known to be valid UTF-8: no decoded copy of a big file.
    static nlohmann::ordered_json parseUtf8(std::string_view text);
    static bool isEncrypted(const nlohmann::ordered_json& document);
    // Throws FormatError at once for an unreadable envelope; the future fails with
    // SyncWrongKeyException for a wrong password or damaged data.
    static QFuture<nlohmann::ordered_json> decrypt(const nlohmann::ordered_json& envelope,
                                                   const QString& password);
    static QString withExtension(const QString& path, bool encrypted);
    static QString fileName(const QString& name);

    static nlohmann::ordered_json _request(const SavedRequest& request, bool hide);
    static nlohmann::ordered_json _folder(const WorkspaceLists& state, const Folder& folder, bool hide);
    static nlohmann::ordered_json _variables(const QList<Variable>& variables, bool hide);
    static nlohmann::ordered_json _auth(const AuthConfig& auth, bool hide);
    static nlohmann::ordered_json _kv(const KeyValue& row, bool hide);
};

} // namespace orvella
