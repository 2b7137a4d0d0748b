#pragma once

#include <QFileDialog>

// The save dialog of every CSV export. While the CSV filter is chosen the dialog itself adds
// ".csv" to a name typed without an extension, so the file its "already exists" question is
// about is the file that gets written. It is always Qt's own dialog: a desktop's dialog may
// leave the extension to the caller and then ask about a name that is not written.
class TCsvSaveDialog : public QFileDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCsvSaveDialog)

public:
    static inline const QString CsvFilter = QStringLiteral("CSV files (*.csv)");
    static inline const QString AllFilesFilter = QStringLiteral("All files (*)");

    // Opens where FileDialogFolder says, with suggestedName filled in.
    TCsvSaveDialog(QWidget *parent, const QString &suggestedName);

    // The file to write, as the dialog named it; empty when the user cancels. The folder of a
    // chosen file is where the next file dialog opens.
    static QString Ask(QWidget *parent, const QString &suggestedName);

private:
    void FollowFilter(const QString &filter);
};
