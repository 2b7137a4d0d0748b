#include "ui/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace FileDialogFolder {

namespace {

QString &LastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString Start(const QString &fileName)
{
    QString folder = LastFolder();
    // The process's working folder is wherever a launcher happened to start it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

void Remember(const QString &chosenFile)
{
    LastFolder() = QFileInfo(chosenFile).absolutePath();
}

} // namespace FileDialogFolder
