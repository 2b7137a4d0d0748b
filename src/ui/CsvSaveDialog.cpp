/*
 * Asks for the file of a CSV export, keeping the default suffix in line with the chosen filter and
 * remembering the folder of an accepted file.
 */
#include "ui/CsvSaveDialog.h"

#include "ui/FileDialogFolder.h"

TCsvSaveDialog::TCsvSaveDialog(QWidget *parent, const QString &suggestedName)
    : QFileDialog(parent, QStringLiteral("Export to CSV"), FileDialogFolder::Start(suggestedName),
                  CsvFilter + QStringLiteral(";;") + AllFilesFilter)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    selectNameFilter(CsvFilter);
    // The filter signal is connected only below, so the suffix for the initial filter is set by
    // hand.
    FollowFilter(CsvFilter);
    connect(this, &QFileDialog::filterSelected, this, &TCsvSaveDialog::FollowFilter);
}

// "All files" writes the name as typed.
void TCsvSaveDialog::FollowFilter(const QString &filter)
{
    setDefaultSuffix(filter == CsvFilter ? QStringLiteral("csv") : QString());
}

QString TCsvSaveDialog::Ask(QWidget *parent, const QString &suggestedName)
{
    TCsvSaveDialog dialog(parent, suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return QString();
    // Reached only with a chosen file, so a cancelled dialog leaves the remembered folder as it
    // was.
    FileDialogFolder::Remember(chosen.first());
    return chosen.first();
}
