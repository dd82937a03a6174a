/*
 * Keeps a text's edits on two stacks and moves a step across on undo or redo, which leaves the
 * character total unchanged because it covers both. Recording a new edit empties the redo side
 * first, so trimming only ever has undo steps to drop.
 */
#include "services/text/edit_history.h"

#include <utility>

namespace orvella {

void EditHistory::record(TextEdit edit, bool typing) {
    for (const TextEdit& dropped : m_undone)
        m_characters -= weight(dropped);
    m_undone.clear();
    if (typing && m_typing && !m_done.empty()) {
        TextEdit& last = m_done.back();
        // After "ab" typed at 3, a character typed at 5 joins the step; one typed elsewhere or
        // over a selection starts a new one.
        if (edit.removed.isEmpty() && edit.position == last.position + last.inserted.size()) {
            last.inserted += edit.inserted;
            m_characters += edit.inserted.size();
            return;
        }
    }
    m_typing = typing;
    m_characters += weight(edit);
    m_done.push_back(std::move(edit));
    trim();
}

std::optional<TextEdit> EditHistory::undo() {
    // Keeps the next typed character from merging into an older step.
    m_typing = false;
    if (m_done.empty())
        return std::nullopt;
    TextEdit edit = std::move(m_done.back());
    m_done.pop_back();
    m_undone.push_back(edit);
    return edit;
}

std::optional<TextEdit> EditHistory::redo() {
    m_typing = false;
    if (m_undone.empty())
        return std::nullopt;
    TextEdit edit = std::move(m_undone.back());
    m_undone.pop_back();
    m_done.push_back(edit);
    return edit;
}

void EditHistory::trim() {
    // The newest step stays even when it alone is over the limit.
    while (m_characters > kCharacterLimit && m_done.size() > 1) {
        m_characters -= weight(m_done.front());
        m_done.pop_front();
    }
}

} // namespace orvella
