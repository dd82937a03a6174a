/*
 * Keeps a tree of nodes in step with the application state and flattens it into the list of rows
 * to show. A change goes through follow(), which updates the nodes and files them under their
 * containers; shownNodes() then applies the query, the collapsed set and the active request to
 * what follow() left. The node maps own the nodes, while the order and child lists hold plain
 * pointers into them. Nodes whose row changed collect until takeTouched() is called, and removed
 * ones move to a list of their own instead of being destroyed on the spot.
 */
#include "ui/sidebar/sidebar_tree.h"

#include "db/database.h"
#include "i18n/i18n.h"
#include "ui/request/auth_editor.h"
#include "ui/theme/node_style.h"

#include <algorithm>
#include <iterator>

namespace orvella {

namespace {

// Both nodes must already hold their request. The request lists are kept in this order, which the
// merging in followRequests depends on.
bool listedBefore(const SidebarNode* a, const SidebarNode* b) {
    return AppDatabase::listedBefore(*a->request, *b->request);
}

// Assigns and tells whether the value changed.
template <typename T> bool assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// The prefix keeps equal ids of different kinds apart: id 7 gives folder-7 and request-7. The
// collapsed set is looked up by these keys.
QString SidebarRow::key() const {
    switch (kind) {
    case Kind::collection:
        return QStringLiteral("col-") + id;
    case Kind::folder:
        return QStringLiteral("folder-") + id;
    case Kind::request:
        break;
    }
    return QStringLiteral("request-") + id;
}

// For a folder row, folderId is the parent folder, copied from parentId in followContainers, so
// one test serves folders and requests alike.
QString SidebarRow::parentKey() const {
    if (kind == Kind::collection)
        return {};
    return folderId ? QStringLiteral("folder-") + *folderId : QStringLiteral("col-") + collectionId;
}

bool SidebarRow::looksLike(const SidebarRow& other) const {
    return kind == other.kind && id == other.id && collectionId == other.collectionId &&
           folderId == other.folderId && depth == other.depth && name == other.name && glyph == other.glyph &&
           color == other.color && method == other.method && authMarker == other.authMarker &&
           open == other.open && active == other.active;
}

SidebarTree::SidebarTree(const AppState& state) : m_state(state) {
    m_authLabel = t("au.tab") + QStringLiteral(": ");
    // Needs m_authLabel set first, because following the containers builds their markers from it.
    follow({.everything = true});
}

// A container's folder list and request list are rebuilt independently: followContainers leaves
// the request lists alone and the request walks leave the folder lists alone. That is why either
// kind of change can be followed without the other.
void SidebarTree::follow(const TreeChange& change) {
    if (change.everything) {
        followContainers();
        followAllRequests();
        return;
    }
    if (change.containers)
        followContainers();
    if (!change.requests.isEmpty())
        followRequests(change.requests);
}

SidebarNode* SidebarTree::node(SidebarRow::Kind kind, const QString& id) const {
    const Nodes& nodes = kind == SidebarRow::Kind::collection ? m_collections
                         : kind == SidebarRow::Kind::folder   ? m_folders
                                                              : m_requests;
    const auto found = nodes.find(id);
    return found == nodes.end() ? nullptr : found->second.get();
}

// Finds or creates the node and stamps it with the current walk, which spares it from dropUnseen.
// The node sits behind a unique_ptr, so its address holds while the map grows.
SidebarNode& SidebarTree::nodeFor(Nodes& nodes, const QString& id, SidebarRow::Kind kind) {
    std::unique_ptr<SidebarNode>& slot = nodes[id];
    if (!slot) {
        slot = std::make_unique<SidebarNode>();
        slot->row.kind = kind;
        slot->row.id = id;
    }
    slot->seen = m_seen;
    return *slot;
}

// Call only after a walk has stamped every live entry of this map under the current m_seen, or
// live nodes go too. A dropped node may still be listed in m_touched, and takeTouched writes to
// it, so it is moved to m_dropped and has to stay alive until then.
void SidebarTree::dropUnseen(Nodes& nodes) {
    for (auto entry = nodes.begin(); entry != nodes.end();) {
        if (entry->second->seen == m_seen) {
            ++entry;
            continue;
        }
        m_dropped.push_back(std::move(entry->second));
        entry = nodes.erase(entry);
    }
}

void SidebarTree::touch(SidebarNode& node) {
    if (node.touched)
        return;
    node.touched = true;
    m_touched.push_back(&node);
}

// Clearing the flags lets a later change list the node again; until then touch() lists it only
// once.
std::vector<SidebarNode*> SidebarTree::takeTouched() {
    for (SidebarNode* node : m_touched)
        node->touched = false;
    return std::exchange(m_touched, {});
}

void SidebarTree::setName(SidebarNode& node, const QString& name) {
    if (!assign(node.row.name, name))
        return;
    touch(node);
    node.foldedName = name.toLower();
    // Discards the stored verdict, so matches() tests the new name even if the query stays the
    // same.
    node.matchedQuery = 0;
}

QString SidebarTree::authMarker(AuthType type) const {
    if (type == AuthType::none || type == AuthType::inherit)
        return {};
    return m_authLabel + authTypeLabel(type);
}

void SidebarTree::setAuth(SidebarNode& node, AuthType type) {
    // Kept beside the finished text so that shownNodes can rebuild the marker when the language
    // changes.
    node.authType = type;
    if (assign(node.row.authMarker, authMarker(type)))
        touch(node);
}

void SidebarTree::setLook(SidebarNode& node, const QString& name, const QString& glyph, const QString& color,
                          AuthType auth) {
    setName(node, name);
    // Assigned in a statement of its own: as the right side of the || below it would be skipped
    // whenever the colour changed, and the new glyph would be lost.
    const bool newGlyph = assign(node.row.glyph, glyph);
    if (assign(node.row.color, color) || newGlyph)
        touch(node);
    setAuth(node, auth);
}

void SidebarTree::updateRequest(SidebarNode& node, const SavedRequest& request) {
    setName(node, request.name);
    if (assign(node.row.method, request.method))
        touch(node);
    // The address is not part of the row, so a change here touches nothing, but it can change
    // whether the request matches a search.
    if (assign(node.url, request.url)) {
        node.foldedUrl = request.url.toLower();
        node.matchedQuery = 0;
    }
}

SidebarTree::ContainerKey SidebarTree::containerOf(const SidebarRow& row) {
    return {row.collectionId, row.folderId.value_or(QString())};
}

// The key must agree with containerOf: what lies directly in collection c1 is filed under c1 with
// an empty folder id, what lies in its folder f2 under c1 and f2. The result is null when nothing
// is filed there, and points into m_children, so it holds only until that table changes.
const SidebarTree::Children* SidebarTree::children(const SidebarNode& container) const {
    const ContainerKey key = container.row.kind == SidebarRow::Kind::collection
                                 ? ContainerKey{container.row.id, QString()}
                                 : ContainerKey{container.row.collectionId, container.row.id};
    const auto found = m_children.constFind(key);
    return found == m_children.cend() ? nullptr : &*found;
}

// Five thousand folders take a millisecond: every change of a container walks them all.
void SidebarTree::followContainers() {
    ++m_seen;
    m_collectionOrder.clear();
    for (const Collection& collection : m_state.collections()) {
        SidebarNode& node = nodeFor(m_collections, collection.id, SidebarRow::Kind::collection);
        node.row.collectionId = collection.id;
        setLook(node, collection.name, nodeIconByKey(collection.icon).filled, collection.color,
                collection.auth.type());
        m_collectionOrder.append(&node);
    }
    dropUnseen(m_collections);

    for (Children& children : m_children)
        children.folders.clear();
    for (const Folder& folder : m_state.folders()) {
        SidebarNode& node = nodeFor(m_folders, folder.id, SidebarRow::Kind::folder);
        SidebarRow& row = node.row;
        if (assign(row.collectionId, folder.collectionId))
            touch(node);
        if (assign(row.folderId, folder.parentId))
            touch(node);
        setLook(node, folder.name, nodeIconByKey(folder.icon).outlined, folder.color, folder.auth.type());
        // containerOf reads the ids assigned above, so filing comes after them. A folder whose
        // parent is unknown lands under a key that no walk from a collection reaches, and so is
        // not shown.
        m_children[containerOf(row)].folders.append(&node);
    }
    dropUnseen(m_folders);
    for (auto entry = m_children.begin(); entry != m_children.end();) {
        if (entry->folders.isEmpty() && entry->requests.isEmpty())
            entry = m_children.erase(entry);
        else
            ++entry;
    }
}

void SidebarTree::followAllRequests() {
    ++m_seen;
    for (Children& children : m_children)
        children.requests.clear();
    // The state's order becomes the list order as it is; followRequests later merges into these
    // lists as already sorted.
    for (const SavedRequestPtr& request : m_state.requests()) {
        SidebarNode& node = nodeFor(m_requests, request->id, SidebarRow::Kind::request);
        node.request = request;
        if (assign(node.row.collectionId, request->collectionId))
            touch(node);
        if (assign(node.row.folderId, request->folderId))
            touch(node);
        updateRequest(node, *request);
        m_children[containerOf(node.row)].requests.append(&node);
    }
    dropUnseen(m_requests);
}

// Each changed request leaves its container and joins its new one at its place in stored order, the
// newcomers of a container merged in one pass as the state merges them into its list.
void SidebarTree::followRequests(const QStringList& ids) {
    QSet<ContainerKey> left;
    QHash<ContainerKey, QList<SidebarNode*>> arriving;
    QSet<QString> done;
    for (const QString& id : ids) {
        // A repeated id would put its node into the arriving list twice and show the request
        // twice.
        if (done.contains(id))
            continue;
        done.insert(id);
        const auto found = m_requests.find(id);
        SidebarNode* node = found == m_requests.end() ? nullptr : found->second.get();
        if (node) {
            node->leaving = true;
            // Noted before the row's ids are overwritten below, while they still name the old
            // container. A request that stays where it is also leaves and arrives again, since its
            // place in the order may have changed.
            left.insert(containerOf(node->row));
        }
        const SavedRequestPtr request = m_state.requestById(id);
        if (!request) {
            if (node) {
                // The old container's list still points to this node, and the removal below reads
                // its leaving flag, so the node must not be destroyed here.
                m_dropped.push_back(std::move(found->second));
                m_requests.erase(found);
            }
            continue;
        }
        if (!node)
            node = &nodeFor(m_requests, id, SidebarRow::Kind::request);
        node->request = request;
        if (assign(node->row.collectionId, request->collectionId))
            touch(*node);
        if (assign(node->row.folderId, request->folderId))
            touch(*node);
        updateRequest(*node, *request);
        arriving[containerOf(node->row)].append(node);
    }
    // One pass over each container left, however many of its requests go.
    for (const ContainerKey& key : std::as_const(left)) {
        const auto children = m_children.find(key);
        if (children != m_children.end())
            children->requests.removeIf([](const SidebarNode* node) { return node->leaving; });
    }
    // Every node that left arrives somewhere or was dropped.
    for (auto entry = arriving.begin(); entry != arriving.end(); ++entry) {
        QList<SidebarNode*>& newcomers = entry.value();
        // Cleared only now: any earlier, and the removal above would have kept the node in its old
        // place.
        for (SidebarNode* node : std::as_const(newcomers))
            node->leaving = false;
        std::stable_sort(newcomers.begin(), newcomers.end(), listedBefore);
        QList<SidebarNode*>& requests = m_children[entry.key()].requests;
        QList<SidebarNode*> merged;
        merged.reserve(requests.size() + newcomers.size());
        if (newcomers.size() * fewNewcomers < requests.size()) {
            // A few newcomers (a pulled slice spreads over every folder) find their places by halving
            // instead of comparing all their siblings; each lands after its equals, as a merge puts it.
            // The siblings between are copied once, not shifted for every newcomer.
            auto from = requests.cbegin();
            // With siblings A, C, E and newcomers B, D: B is placed after A, the search for D
            // starts at C and places it after C, and E is copied last. Since the newcomers are
            // sorted, `from` only moves forward.
            for (SidebarNode* node : std::as_const(newcomers)) {
                const auto at = std::upper_bound(from, requests.cend(), node, listedBefore);
                std::copy(from, at, std::back_inserter(merged));
                merged.append(node);
                from = at;
            }
            std::copy(from, requests.cend(), std::back_inserter(merged));
        } else {
            std::merge(requests.cbegin(), requests.cend(), newcomers.cbegin(), newcomers.cend(),
                       std::back_inserter(merged), listedBefore);
        }
        requests = std::move(merged);
    }
}

bool SidebarTree::matches(SidebarNode& node) {
    if (m_query.isEmpty())
        return true;
    // The verdict holds for one query number; a new query makes all stored verdicts stale without
    // visiting the nodes.
    if (node.matchedQuery == m_queryNumber)
        return node.matches;
    node.matches = node.foldedName.contains(m_query) ||
                   (node.row.kind == SidebarRow::Kind::request && node.foldedUrl.contains(m_query));
    node.matchedQuery = m_queryNumber;
    return node.matches;
}

// A container shows something when its name matches, a request directly in it matches, or one of
// its folders (recursively) shows something. A container whose name matches shows all it holds, so
// its folders need no verdict. Walked with a stack of its own: a hostile store may nest folders
// deeper than the call stack would take.
void SidebarTree::judge(SidebarNode& collection) {
    struct Step {
        SidebarNode* node;
        const Children* children;
        qsizetype nextFolder;
        bool visible;
    };
    std::vector<Step> stack;
    const auto enter = [&](SidebarNode* node) {
        if (matches(*node)) {
            // Null children make the loop below pass over its folders. Their old verdicts stay,
            // but appendChildren does not read them under a matching ancestor.
            stack.push_back({node, nullptr, 0, true});
            return;
        }
        const Children* children = this->children(*node);
        const bool visible = children && std::any_of(children->requests.cbegin(), children->requests.cend(),
                                                     [&](SidebarNode* request) { return matches(*request); });
        stack.push_back({node, children, 0, visible});
    };
    enter(&collection);
    while (!stack.empty()) {
        Step& top = stack.back();
        // Goes on through the folders even when the container is already visible, because
        // appendChildren reads each folder's own verdict.
        if (top.children && top.nextFolder < top.children->folders.size()) {
            enter(top.children->folders.at(top.nextFolder++)); // `top` is not used after this
            continue;
        }
        top.node->visible = top.visible;
        // Copied before the pop destroys the step, then handed to the parent. A match three
        // folders deep thus climbs one level per pop up to the collection.
        const bool visible = top.visible;
        stack.pop_back();
        if (!stack.empty())
            stack.back().visible = stack.back().visible || visible;
    }
}

void SidebarTree::show(QList<SidebarNode*>& shown, SidebarNode& node, int depth, bool open) {
    SidebarRow& row = node.row;
    const bool active = &node == m_active;
    // Only a real difference touches the node, so showing the same list again reports no changes.
    if (row.depth != depth || row.open != open || row.active != active) {
        row.depth = depth;
        row.open = open;
        row.active = active;
        touch(node);
    }
    shown.append(&node);
}

QList<SidebarNode*> SidebarTree::shownNodes(const QString& query, const QSet<QString>& collapsed,
                                            const QString& activeId, int& visibleCollections) {
    // The markers speak the language of the moment.
    if (const QString label = t("au.tab") + QStringLiteral(": "); label != m_authLabel) {
        m_authLabel = label;
        // Requests are left out because they are never given a marker.
        for (Nodes* nodes : {&m_collections, &m_folders})
            for (auto& [id, node] : *nodes)
                setAuth(*node, node->authType);
    }
    const QString folded = query.toLower();
    // Compared in lower case, so going from Get to get keeps the verdicts already found.
    if (folded != m_query) {
        m_query = folded;
        ++m_queryNumber;
    }
    const bool searching = !m_query.isEmpty();
    // Looked up anew on each call, so it never points to a node dropped since; an unknown id
    // leaves no row active.
    m_active = activeId.isEmpty() ? nullptr : node(SidebarRow::Kind::request, activeId);

    QList<SidebarNode*> shown;
    shown.reserve(qsizetype(m_collections.size() + m_folders.size() + m_requests.size()));
    visibleCollections = 0;
    for (SidebarNode* collection : std::as_const(m_collectionOrder)) {
        // judge must run before appendChildren, which relies on the folder verdicts it stores.
        // Without a query matches() is true for the collection, so everything below counts as
        // matched and no verdict is needed.
        if (searching) {
            judge(*collection);
            if (!collection->visible)
                continue;
        }
        ++visibleCollections;
        // A search opens everything it shows without altering the collapsed set, so the folds
        // return when the query is cleared.
        const bool open = searching || !collapsed.contains(collection->row.key());
        show(shown, *collection, 0, open);
        if (open)
            appendChildren(shown, *collection, matches(*collection), collapsed);
    }
    return shown;
}

// Folders first, each followed by what it shows, then requests, each in stored order; a matching
// ancestor shows all it holds.
void SidebarTree::appendChildren(QList<SidebarNode*>& shown, const SidebarNode& container,
                                 bool ancestorMatches, const QSet<QString>& collapsed) {
    struct Step {
        const Children* children;
        qsizetype nextFolder;
        int depth;
        bool ancestorMatches;
    };
    const bool searching = !m_query.isEmpty();
    std::vector<Step> stack;
    if (const Children* top = children(container))
        stack.push_back({top, 0, container.row.depth + 1, ancestorMatches});
    while (!stack.empty()) {
        Step& step = stack.back();
        // An inner step is finished before the next sibling folder is taken, and requests come
        // once the folders run out. A collection with folder F holding r1, and with r2 beside F,
        // gives F at depth 1, r1 at 2 and r2 at 1.
        if (step.nextFolder < step.children->folders.size()) {
            SidebarNode* folder = step.children->folders.at(step.nextFolder++);
            if (!(step.ancestorMatches || folder->visible))
                continue;
            const bool open = searching || !collapsed.contains(folder->row.key());
            const int depth = step.depth;
            // Passed down, so a folder that matches by name shows its whole subtree, while one
            // visible only through its contents shows just the matching parts.
            const bool matched = step.ancestorMatches || matches(*folder);
            show(shown, *folder, depth, open);
            if (open)
                if (const Children* inner = children(*folder))
                    stack.push_back({inner, 0, depth + 1, matched}); // `step` is not used after this
            continue;
        }
        for (SidebarNode* request : step.children->requests)
            if (step.ancestorMatches || matches(*request))
                show(shown, *request, step.depth, false);
        stack.pop_back();
    }
}

} // namespace orvella
