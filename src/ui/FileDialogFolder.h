#pragma once

#include <QString>

// Where the program's file dialogs open: in the user's documents folder at first, then in the
// folder of the last file chosen in any of them, for as long as the program runs.
namespace FileDialogFolder {

// The folder to start in; with a name, that name in the folder.
QString Start(const QString &fileName = QString());
// The folder of a file the user chose.
void Remember(const QString &chosenFile);

} // namespace FileDialogFolder
