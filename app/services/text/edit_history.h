#pragma once

#include <QString>

#include <deque>
#include <optional>

namespace orvella {

// One change of a text: `removed` at `position` became `inserted`. The caret and anchor are those
// before the change, to put them back on undo.
struct TextEdit {
    qsizetype position = 0;
    QString removed;
    QString inserted;
    qsizetype caretBefore = 0;
    qsizetype anchorBefore = 0;
};

// Undo and redo of a text's changes. Characters typed one after another make one step. The steps
// keep at most a bounded number of characters: the oldest go first.
class EditHistory {
public:
    // `typing`: a typed character, which joins the step before when it continues it.
    void record(TextEdit edit, bool typing);
    // Ends the current typing step: the next typed character starts a new one.
    void closeStep() { m_typing = false; }

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    // The step to revert, moved to the redo side; none when there is nothing to undo.
    std::optional<TextEdit> undo();
    // The step to apply again, moved back to the undo side.
    std::optional<TextEdit> redo();

    static constexpr qsizetype kCharacterLimit = qsizetype(64) << 20;

private:
    static qsizetype weight(const TextEdit& edit) { return edit.removed.size() + edit.inserted.size(); }
    void trim();

    std::deque<TextEdit> m_done;
    std::deque<TextEdit> m_undone;
    qsizetype m_characters = 0;
    bool m_typing = false;
};

} // namespace orvella
