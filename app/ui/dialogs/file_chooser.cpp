/*
 * Asks the user for a file to open or a place to save, through a replaceable function or else a
 * QFileDialog. Each kind of request has one process-wide slot for its function: the setters fill
 * it, and the choose functions test it on each call and pass the request on unchanged. The answer
 * is the return value, and nothing means that no file was picked.
 */
#include "ui/dialogs/file_chooser.h"

#include <QDir>
#include <QFileDialog>

namespace orvella {

namespace {

SaveLocationChooser& installedChooser() {
    // Built empty on first use; an empty function tests false, which sends callers to the Qt
    // dialog.
    static SaveLocationChooser chooser;
    return chooser;
}

OpenFileChooser& installedOpenChooser() {
    static OpenFileChooser chooser;
    return chooser;
}

std::optional<QString> nativeOpenFile(QWidget* parent, const OpenFileRequest& request) {
    QStringList patterns;
    // Extensions png and jpg under the label Images give the filter "Images (*.png *.jpg)".
    for (const QString& extension : request.extensions)
        patterns.append(QStringLiteral("*.") + extension);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QDir::homePath());
    dialog.setNameFilter(request.typeLabel + QStringLiteral(" (") + patterns.join(u' ') + u')');
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> nativeSaveLocation(QWidget* parent, const SaveLocationRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QDir::homePath());
    dialog.setNameFilter(request.typeLabel + QStringLiteral(" (*.") + request.extension + u')');
    // A name typed without an extension gets this one, so "report" with csv becomes "report.csv".
    dialog.setDefaultSuffix(request.extension);
    dialog.selectFile(request.suggestedName);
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

std::optional<QString> chooseOpenFile(QWidget* parent, const OpenFileRequest& request) {
    if (const OpenFileChooser& chooser = installedOpenChooser())
        return chooser(parent, request);
    return nativeOpenFile(parent, request);
}

void setOpenFileChooser(OpenFileChooser chooser) {
    installedOpenChooser() = std::move(chooser);
}

} // namespace orvella
