/*
 * Shows two modal message boxes about a damaged workspace file: a question answered by the clicked
 * button, and a notice that lists file names one to a line.
 */
#include "ui/shell/damaged_workspace_question.h"

#include "i18n/i18n.h"

#include <QMessageBox>
#include <QPushButton>

namespace orvella {

bool askToKeepDamagedWorkspaceAside(const QString& asidePath) {
    QMessageBox box(QMessageBox::Warning, t("ws.damaged_title"),
                    t("ws.damaged_text", {{QStringLiteral("name"), asidePath}}));
    box.setTextFormat(Qt::PlainText);
    QPushButton* keepAside = box.addButton(t("ws.damaged_new"), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(t("ws.damaged_quit"), QMessageBox::RejectRole);
    // Quit is both the default and the escape button, so Return pressed at once, Escape and
    // closing the box give false.
    box.setDefaultButton(quit);
    box.setEscapeButton(quit);
    box.exec();
    return box.clickedButton() == keepAside;
}

void tellHandedFilesNotImported(const QStringList& files) {
    QMessageBox box(QMessageBox::Information, t("ws.damaged_title"),
                    t("ws.files_not_imported") + QStringLiteral("\n\n") + files.join(u'\n'));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace orvella
