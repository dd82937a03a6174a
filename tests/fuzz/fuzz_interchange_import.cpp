// Import of any file the import accepts, into a temporary workspace: parse, then store the document.
#include "fuzz_support.h"

#include "services/interchange/export_service.h"
#include "support/workspace_fixture.h"

using namespace orvella;
using nlohmann::ordered_json;

namespace {

// Made after the application object, so destroyed before it, taking its temporary HOME along.
struct FuzzWorkspace {
    FuzzWorkspace() { state().init(); }
    AppState& state() { return *workspace.state; }
    test::Workspace workspace;
};

AppState& workspaceState() {
    fuzz::ensureApplication();
    static FuzzWorkspace instance;
    return instance.state();
}

// Back to the default collection alone, so that every input meets the same workspace.
void reset(AppState& state) {
    const QList<Collection> collections = state.collections();
    for (qsizetype i = 1; i < collections.size(); ++i)
        state.deleteCollection(collections[i].id);
    const QList<Variable> variables = state.variables(); // each deletion replaces the list
    for (const Variable& variable : variables)
        state.deleteVariable(variable.id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AppState& state = workspaceState();
    ordered_json document;
    try {
        document = ExportService::parse(fuzz::textOf(data, size));
    } catch (const FormatError& e) {
        fuzz::expect(e.message() == ExportService::invalidFileMessage, "every refusal is an invalid file");
        return 0;
    }
    fuzz::expect(document.is_object(), "a parsed document is an object");
    if (ExportService::isEncrypted(document))
        return 0;

    const qsizetype requestsBefore = state.requests().size();
    try {
        if (document.value("type", "") == "variables") {
            const AppState::VariableImportResult result =
                state.importVariables(document, std::nullopt, false);
            fuzz::expect(result.updated <= result.total, "no more updates than variables");
        } else if (test::importAndWait(state, document, std::nullopt)) {
            fuzz::expect(state.requests().size() - requestsBefore == AppState::importRequestCount(document),
                         "every request the document holds is stored");
        }
    } catch (const FormatError&) {
        fuzz::expect(state.requests().size() == requestsBefore, "a refused document stores nothing");
    }
    reset(state);
    return 0;
}
