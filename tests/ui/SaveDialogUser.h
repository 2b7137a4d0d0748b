#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>

// A user answering the next save dialog: types a name into its file name box (in a folder of
// the test's), chooses a filter if told, and answers the dialog's "already exists" question. The
// dialog and the question run their own event loops, so it answers from a timer once each is up.
class TSaveDialogUser : public QObject
{
    Q_DISABLE_COPY_MOVE(TSaveDialogUser)

public:
    enum TChoice
    {
        Save,         // saves, replacing a file it is asked about
        KeepExisting, // saves, but keeps a file it is asked about and then cancels
        CancelAtOnce, // cancels without typing
    };

    TSaveDialogUser(QString folder, QString typed, TChoice choice, QString filter = QString())
        : m_folder(std::move(folder)), m_typed(std::move(typed)), m_filter(std::move(filter)),
          m_choice(choice), m_cancel(choice == CancelAtOnce)
    {
        connect(&m_poll, &QTimer::timeout, this, &TSaveDialogUser::Poll);
        m_poll.start(10);
    }

    // Where the dialog opened, and the name it offered.
    QString OpenedIn;
    QString Offered;
    // The file named by each "already exists" question, in order.
    QStringList AskedAbout;

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            const QString text = question->text();
            AskedAbout << text.left(text.indexOf(QStringLiteral(" already exists")));
            const bool replace = m_choice != KeepExisting;
            if (replace)
                m_poll.stop(); // the dialog closes with the question
            m_cancel = !replace;
            m_accepting = false;
            question->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog || m_accepting)
            return;
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        if (OpenedIn.isEmpty()) {
            OpenedIn = dialog->directory().absolutePath();
            Offered = name->text();
        }
        if (m_cancel) {
            m_poll.stop();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        if (!m_filter.isEmpty() && !ChooseFilter(*dialog))
            return;
        dialog->setDirectory(m_folder);
        name->setText(m_typed);
        m_accepting = true;
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    // As a user does, with the keyboard on the filter box: a filter chosen by the program
    // tells the dialog's listeners nothing.
    bool ChooseFilter(QFileDialog &dialog)
    {
        auto *filters = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        if (!filters || filters->findText(m_filter) < 0)
            return false;
        while (filters->currentText() != m_filter) {
            const int before = filters->currentIndex();
            QTest::keyClick(filters, filters->currentIndex() < filters->findText(m_filter)
                                         ? Qt::Key_Down
                                         : Qt::Key_Up);
            if (filters->currentIndex() == before)
                return false;
        }
        return dialog.selectedNameFilter() == m_filter;
    }

    QString m_folder;
    QString m_typed;
    QString m_filter;
    TChoice m_choice;
    bool m_cancel;
    bool m_accepting = false;
    QTimer m_poll;
};
