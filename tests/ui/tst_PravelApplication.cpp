/*
 * Checks that an exception leaving an event handler ends up in a message box and that the event
 * loop goes on. A posted event makes the helper object throw, TPravelApplication has to catch it,
 * and a timer set beforehand reads the box and accepts it. A second event, this time without an
 * exception, then proves that events are still delivered.
 */
#include "shared/Exception.h"
#include "ui/PravelApplication.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// Raises out of its event handler, as a faulty button or mouse handler would.
class TRaisingObject : public QObject
{
public:
    std::function<void()> Raise;
    int Handled = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counted before the throw, so Handled goes up even when Raise() does not return.
        ++Handled;
        if (Raise)
            Raise();
        return true;
    }
};

} // namespace

class tst_PravelApplication : public QObject
{
    Q_OBJECT

private slots:
    void escapingExceptionIsShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exception of the program") << 0 << "Iterator no longer valid";
        QTest::newRow("standard exception") << 1 << "bad thing";
        QTest::newRow("anything else") << 2 << "Unknown error.";
    }
    void escapingExceptionIsShownAndTheProgramGoesOn()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        TRaisingObject object;
        object.Raise = [kind] {
            if (kind == 0)
                throw Exception("Iterator no longer valid");
            if (kind == 1)
                throw std::runtime_error("bad thing");
            // An int carries no message, so the fixed "Unknown error." is expected.
            throw 42;
        };
        QString text;
        QTimer::singleShot(0, [&text] {
            // The box runs its own loop; look for it from inside that loop.
            QTimer::singleShot(50, [&text] {
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                        text = box->text();
                        box->accept();
                    }
            });
        });
        // Posted rather than sent, so that the throw comes out of the event loop's own delivery
        // and not out of a call made by the test.
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QTRY_COMPARE(object.Handled, 1);
        QTRY_COMPARE(text, shown);

        object.Raise = nullptr;
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QTRY_COMPARE(object.Handled, 2);
    }
};

// QTEST_MAIN would create a plain QApplication; the test needs the program's own class, which does
// the catching.
int main(int argc, char **argv)
{
    TPravelApplication application(argc, argv);
    tst_PravelApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_PravelApplication.moc"
