/*
 * Asks where to save a file, using the function installed in one process-wide slot or, while that
 * is empty, a QFileDialog that starts in the home directory.
 */
#include "ui/file_chooser.h"

#include <QDir>
#include <QFileDialog>

namespace orvella {

namespace {

SaveLocationChooser& installedChooser() {
    static SaveLocationChooser chooser;
    return chooser;
}

std::optional<QString> nativeSaveLocation(QWidget* parent, const SaveLocationRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QDir::homePath());
    dialog.setNameFilter(request.typeLabel + QStringLiteral(" (*.") + request.extension + u')');
    dialog.setDefaultSuffix(request.extension);
    dialog.selectFile(request.suggestedName);
    // exec() runs its own event loop and returns once the user has answered; the emptiness test
    // guards first(), which needs an element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace

std::optional<QString> chooseSaveLocation(QWidget* parent, const SaveLocationRequest& request) {
    if (const SaveLocationChooser& chooser = installedChooser())
        return chooser(parent, request);
    return nativeSaveLocation(parent, request);
}

void setSaveLocationChooser(SaveLocationChooser chooser) {
    installedChooser() = std::move(chooser);
}

} // namespace orvella
