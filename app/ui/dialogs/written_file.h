#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>

namespace orvella {

class OverlayDialog;

// Once `written`, a file written on a worker to `path`, is done: the notice naming the saved file and
// the dialog closed, or `fail` with the error while the dialog is still open. The notice shows also
// when the dialog went meanwhile (the file is there all the same).
void whenFileWritten(QFuture<void> written, OverlayDialog* dialog, const QString& path,
                     std::function<void(const std::exception&)> fail);

} // namespace orvella
