#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace orvella {

// What a save-location dialog asks: the suggested file name and one accepted type group.
struct SaveLocationRequest {
    QString suggestedName;
    QString typeLabel;
    QString extension; // without its point
};

// Asks for a file to save to; nothing when the user cancels.
using SaveLocationChooser =
    std::function<std::optional<QString>(QWidget* parent, const SaveLocationRequest&)>;

// The chooser in force: the native dialog unless a test put another in its place.
std::optional<QString> chooseSaveLocation(QWidget* parent, const SaveLocationRequest& request);
// Replaces the chooser (tests); an empty function restores the native dialog.
void setSaveLocationChooser(SaveLocationChooser chooser);

// What an open-file dialog asks: one accepted type group of several extensions.
struct OpenFileRequest {
    QString typeLabel;
    QStringList extensions; // without their points
};

// Asks for one existing file to read; nothing when the user cancels.
using OpenFileChooser = std::function<std::optional<QString>(QWidget* parent, const OpenFileRequest&)>;

std::optional<QString> chooseOpenFile(QWidget* parent, const OpenFileRequest& request);
void setOpenFileChooser(OpenFileChooser chooser);

} // namespace orvella
