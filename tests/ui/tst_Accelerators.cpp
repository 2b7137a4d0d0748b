/*
 * Checks how a caption gets the ampersand that marks its Alt+letter. `Accelerators::Marked` is
 * given a caption and the characters already in use, returns the marked caption and adds the
 * character it chose to those in use, so a run of calls over one string keeps the letters apart.
 * The first test takes that call through a table of captions; the second lets `MarkMenu` work on a
 * real menu, twice, and reads the letters back from its items.
 */
#include "ui/Accelerators.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTest>

class tst_Accelerators : public QObject
{
    Q_OBJECT

private slots:
    // A word's first letter where one is free, then any letter or digit; the caption keeps its
    // letters and a shortcut after a tab is no candidate.
    void captionsGetAFreeLetter_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("takenAfter");
        QTest::newRow("first letter free") << "Clear Window"
                                           << ""
                                           << "&Clear Window"
                                           << "c";
        // The C of "Copy" is in use, so the first letter of the next word is taken before any
        // letter inside "Copy". What is added to the taken characters is in lower case.
        QTest::newRow("first taken, next word's free") << "Copy Row\tCtrl+C"
                                                       << "c"
                                                       << "Copy &Row\tCtrl+C"
                                                       << "cr";
        // With both first letters gone the search goes through the caption from the left: E is
        // taken, d is free.
        QTest::newRow("every word's first taken, a letter inside") << "Edit Watchlist…"
                                                                   << "ew"
                                                                   << "E&dit Watchlist…"
                                                                   << "ewd";
        // The characters handed in stay as they were, here a capital Z; the new one goes behind
        // them.
        QTest::newRow("letter case does not matter") << "zoom"
                                                     << "Z"
                                                     << "z&oom"
                                                     << "Zo";
        // The bracket starts a word, so N counts as a first letter and wins over the o inside
        // "Bollinger".
        QTest::newRow("after a bracket") << "Bollinger Long (NYSE)"
                                         << "bl"
                                         << "Bollinger Long (&NYSE)"
                                         << "bln";
        QTest::newRow("a digit when the letters are gone") << "Break Lo 5"
                                                           << "breakklo"
                                                           << "Break Lo &5"
                                                           << "breakklo5";
        QTest::newRow("the shortcut's letters are not used") << "Ab\tCtrl+X"
                                                             << "ab"
                                                             << "Ab\tCtrl+X"
                                                             << "ab";
        // S is in use elsewhere, so the caption's own mark cannot stay and moves on to the o.
        QTest::newRow("an old mark is dropped first") << "&Sound"
                                                      << "s"
                                                      << "S&ound"
                                                      << "so";
        // Without the rule that a free mark stays, the e of "Debug" would be chosen here, as D and
        // W are taken.
        QTest::newRow("a free mark of its own is kept") << "Debu&g Window"
                                                        << "dw"
                                                        << "Debu&g Window"
                                                        << "dwg";
        QTest::newRow("a literal ampersand stays one") << "Profit && Loss"
                                                       << "p"
                                                       << "Profit && &Loss"
                                                       << "pl";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void captionsGetAFreeLetter()
    {
        QFETCH(QString, caption);
        QFETCH(QString, taken);
        QFETCH(QString, marked);
        QFETCH(QString, takenAfter);
        // This call changes `taken`, so the comparison with `takenAfter` has to come after it.
        QCOMPARE(Accelerators::Marked(caption, taken), marked);
        QCOMPARE(taken, takenAfter);
        QCOMPARE(Accelerators::Unmarked(marked), Accelerators::Unmarked(caption));
    }

    // Items added after a marking get letters of their own when the menu is marked again.
    void aMenuMarkedAgainKeepsItsLettersUnique()
    {
        QMenu menu;
        menu.addAction("Sound");
        menu.addSeparator();
        menu.addAction("Sort");
        Accelerators::MarkMenu(menu);
        menu.addAction("Stop");
        menu.addAction("Save");
        Accelerators::MarkMenu(menu);
        QStringList texts;
        // A letter used twice would be one element of the set, so equal sizes mean that no two
        // items share one.
        QSet<QKeySequence> letters;
        for (QAction *action : menu.actions())
            if (!action->isSeparator()) {
                texts << action->text();
                letters.insert(QKeySequence::mnemonic(action->text()));
            }
        QCOMPARE(texts, (QStringList{"&Sound", "S&ort", "S&top", "S&ave"}));
        QCOMPARE(letters.size(), texts.size());
    }
};

QTEST_MAIN(tst_Accelerators)
#include "tst_Accelerators.moc"
