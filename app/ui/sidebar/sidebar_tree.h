#pragma once

#include "state/app_state.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvella {

// One row of the collections tree as shown: a collection, a folder or a request at its depth.
struct SidebarRow {
    enum class Kind { collection, folder, request };
    Kind kind = Kind::collection;
    QString id;
    QString collectionId;
    // A request's folder, a folder's parent; none at a collection's top level.
    std::optional<QString> folderId;
    int depth = 0;
    // What is drawn.
    QString name;
    QString glyph;  // node icon
    QString color;  // node colour text
    QString method; // request method
    QString authMarker;
    bool open = false;
    bool active = false;

    // The node key of the stored collapsed set ("col-" / "folder-" + id), or "request-" + id.
    QString key() const;
    // The key of the node the row lies in; empty for a collection.
    QString parentKey() const;
    bool looksLike(const SidebarRow& other) const;
};

// A collection, folder or request of the tree: its row and what the filter needs to judge it.
struct SidebarNode {
    SidebarRow row;
    // Requests: the listed object (it decides the order among siblings) and its URL as last shown.
    SavedRequestPtr request;
    QString url;
    // Collections and folders: their authentication, which the marker names.
    AuthType authType = AuthType::none;
    // The lower-case name and URL the filter looks into.
    QString foldedName;
    QString foldedUrl;
    // The filter's verdicts for the query of `matchedQuery`: its own name (or URL) matches; a node shows
    // something that matches.
    int matchedQuery = 0;
    bool matches = false;
    bool visible = false;
    // Its look changed since its row was last shown (it is among the tree's touched nodes).
    bool touched = false;
    // Its row in the model; -1 when not shown.
    int position = -1;
    // Scratch of the model's comparison of two row lists.
    int stamp = 0;
    int newPosition = 0;
    int keptStamp = 0;
    int insertedStamp = 0;
    // Scratch of a change: the node leaves its container.
    bool leaving = false;
    int seen = 0;
};

// The workspace's collections, folders and requests as nodes, each container's children in stored
// order. It follows the state change by change: a change of some requests files only those again, a
// change of the containers walks the collections and folders, and only a reload walks everything.
// Filtering keeps each name's folded form and judges the nodes without building anything.
class SidebarTree {
public:
    explicit SidebarTree(const AppState& state);

    // Brings the nodes up to date with the state after the change.
    void follow(const TreeChange& change);
    // The nodes shown, top to bottom: collections in stored order, each open node followed by its
    // visible folders and then its visible requests. `query`: the filter (every node shows open while
    // it is not empty). Marks nodes whose depth, open or active state changes as touched.
    QList<SidebarNode*> shownNodes(const QString& query, const QSet<QString>& collapsed,
                                   const QString& activeId, int& visibleCollections);
    SidebarNode* node(SidebarRow::Kind kind, const QString& id) const;
    // Takes what a request's row shows from the object (an edit in place of the active request).
    void updateRequest(SidebarNode& node, const SavedRequest& request);
    // The nodes the changes dropped, given up once no row shows them.
    std::vector<std::unique_ptr<SidebarNode>> takeDropped() { return std::exchange(m_dropped, {}); }
    // The nodes whose look changed since the last call, each once (dropped ones among them).
    std::vector<SidebarNode*> takeTouched();
    void touch(SidebarNode& node);

private:
    // Collections and folders hold their children under (collection id, parent folder id or "").
    using ContainerKey = std::pair<QString, QString>;
    struct Children {
        QList<SidebarNode*> folders;
        QList<SidebarNode*> requests;
    };
    using Nodes = std::unordered_map<QString, std::unique_ptr<SidebarNode>>;

    void followContainers();
    void followAllRequests();
    void followRequests(const QStringList& ids);
    // A container whose newcomers are fewer than its requests by this factor places them by halving.
    static constexpr qsizetype fewNewcomers = 8;
    SidebarNode& nodeFor(Nodes& nodes, const QString& id, SidebarRow::Kind kind);
    void dropUnseen(Nodes& nodes);
    void setName(SidebarNode& node, const QString& name);
    void setAuth(SidebarNode& node, AuthType type);
    // What a collection's or folder's row draws.
    void setLook(SidebarNode& node, const QString& name, const QString& glyph, const QString& color,
                 AuthType auth);
    QString authMarker(AuthType type) const;
    static ContainerKey containerOf(const SidebarRow& row);
    const Children* children(const SidebarNode& container) const;
    bool matches(SidebarNode& node);
    // While searching: whether each container reached from the collection shows anything.
    void judge(SidebarNode& collection);
    void appendChildren(QList<SidebarNode*>& shown, const SidebarNode& container, bool ancestorMatches,
                        const QSet<QString>& collapsed);
    void show(QList<SidebarNode*>& shown, SidebarNode& node, int depth, bool open);

    const AppState& m_state;
    Nodes m_collections;
    Nodes m_folders;
    Nodes m_requests;
    QList<SidebarNode*> m_collectionOrder;
    QHash<ContainerKey, Children> m_children;
    std::vector<std::unique_ptr<SidebarNode>> m_dropped;
    std::vector<SidebarNode*> m_touched;
    SidebarNode* m_active = nullptr;
    int m_seen = 0;
    // The filter in force, folded, and the number its verdicts carry.
    QString m_query;
    int m_queryNumber = 0;
    // The start of the authentication markers, in the language they were made in.
    QString m_authLabel;
};

} // namespace orvella
