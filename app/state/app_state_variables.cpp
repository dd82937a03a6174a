#include "state/app_state.h"

#include "models/ids.h"

namespace orvella {

void AppState::saveVariable(const std::optional<QString>& collectionId,
                            const std::optional<QString>& folderId, const std::optional<QString>& id,
                            const QString& name, const QString& value) {
    m_db->saveVariable(Variable{.id = id.value_or(newId()),
                                .collectionId = collectionId,
                                .folderId = folderId,
                                .name = name,
                                .value = value});
    _reload();
}

} // namespace orvella
