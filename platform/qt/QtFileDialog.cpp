/*
 * Runs a modal save dialog and hands back the chosen path as a UTF-8 string, or nothing when the
 * user cancels. The parent window and start folder are settled first, then the dialog is
 * configured, run and read.
 */
#include "platform/qt/QtFileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace quorvane {

namespace platform::qt {

QtFileDialogBackend::QtFileDialogBackend(OwnerWidget ownerWidget)
    : ownerWidget_(std::move(ownerWidget)) {}

namespace {

// A folder that no longer exists is treated like an empty one, so a stale setting still opens
// somewhere usable.
QString startFolder(const std::string& asked) {
    if (!asked.empty() && QDir(QString::fromStdString(asked)).exists()) {
        return QString::fromStdString(asked);
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) {
        return documents;
    }
    return QDir::homePath();
}

} // namespace

std::optional<std::string>
QtFileDialogBackend::chooseSaveFile(window::Window* owner, const window::SaveFileRequest& request) {
    QWidget* parent = ownerWidget_ ? ownerWidget_(owner) : nullptr;
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    const QString extension = QString::fromStdString(request.extension);
    QFileDialog dialog(parent, QString::fromStdString(request.title), startFolder(request.folder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!extension.isEmpty()) {
        dialog.setNameFilter(QString::fromStdString(request.filterName) + " (*." + extension + ")");
        // With extension "txt" and filter name "Text", the filter reads "Text (*.txt)" and a typed
        // "notes" comes back as "notes.txt".
        dialog.setDefaultSuffix(extension);
    }
    dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.first().toStdString();
}

} // namespace platform::qt

} // namespace quorvane
