/*
 * Checks a list of unique symbols: what it takes from text, from single calls and from the
 * settings file, and what it refuses. Import splits text, raises small ASCII letters and passes
 * over a heading on the first line, whereas Add and the constructor take their bytes as given. The
 * settings tests write with one TSettingsStore, let it go out of scope and read with a second, so
 * that the value has to pass through the file. The tests share only the folder and the counter
 * behind the file names.
 */
#include "pravel/settings/SettingsStore.h"
#include "pravel/watchlist/Watchlist.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

using TSymbols = std::vector<std::string>;
// QTest keeps the columns of a data table as meta types, so TSymbols has to be declared as one
// before addColumn and QFETCH use it; the macro must stand outside any namespace.
Q_DECLARE_METATYPE(TSymbols)

namespace {

std::string Bytes(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// Brackets and percent-encoding keep a failing comparison readable and two different lists from
// looking alike: {"BRK B"} gives [BRK%20B], {"BRK", "B"} gives [BRK][B]. A bracket inside a symbol
// is encoded too.
QByteArray Shown(const TSymbols &symbols)
{
    QByteArray shown;
    for (const std::string &symbol : symbols)
        shown += '[' + QByteArray::fromStdString(symbol).toPercentEncoding() + ']';
    return shown;
}

} // namespace

// QTest runs the private slots as tests and calls the slot of the same name with _data first to
// fill the table. NewFile is kept out of the slots because it is a helper, not a test.
class tst_Watchlist : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    int m_files = 0;

    // A fresh name for every store: the settings layer caches a parsed file by its name.
    QString NewFile() { return m_directory.filePath(QStringLiteral("s%1.ini").arg(++m_files)); }

private slots:
    void parseReadsOneSymbolALine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TSymbols>("symbols");
        QTest::newRow("LF line ends")
            << QByteArray("AAPL\nMSFT\nPYPL\n") << TSymbols{"AAPL", "MSFT", "PYPL"};
        QTest::newRow("CR LF line ends, no final end")
            << QByteArray("AAPL\r\nMSFT\r\nPYPL") << TSymbols{"AAPL", "MSFT", "PYPL"};
        QTest::newRow("blanks around symbols, empty and blank lines")
            << QByteArray("\n  AAPL\t\n\n \t \r\nMSFT  \n") << TSymbols{"AAPL", "MSFT"};
        // The literal is split because a hex escape takes in every hex digit after it: unsplit,
        // the A of AAPL would join \xBF. The same split is needed below wherever a hex digit
        // follows an escape.
        QTest::newRow("byte-order mark of an editor") << QByteArray("\xEF\xBB\xBF"
                                                                    "AAPL\nMSFT\n")
                                                      << TSymbols{"AAPL", "MSFT"};
        QTest::newRow("a byte-order mark inside a symbol, an invisible character, refuses it")
            << QByteArray("A\xEF\xBB\xBF\n") << TSymbols{};
        QTest::newRow("a repeated symbol kept once, where it first appears")
            << QByteArray("MSFT\nAAPL\nMSFT\n AAPL \n") << TSymbols{"MSFT", "AAPL"};
        QTest::newRow("typed in small letters, taken in capitals")
            << QByteArray("brk.b\nBRK.B\ntsla\n") << TSymbols{"BRK.B", "TSLA"};
        QTest::newRow("letters beyond ASCII keep their case")
            << QByteArray("\xc3\xa9t\n") << TSymbols{"\xc3\xa9T"};
        QTest::newRow("blanks, commas and semicolons part symbols")
            << QByteArray("BRK B\nAMZN, META;IBM\t\tKO")
            << TSymbols{"BRK", "B", "AMZN", "META", "IBM", "KO"};
        QTest::newRow("old Mac line ends")
            << QByteArray("AAPL\rMSFT\r") << TSymbols{"AAPL", "MSFT"};
        // The length 11 is given because a QByteArray made from a bare literal would end at the
        // zero byte: 4 bytes for the first line, 4 for the second, 3 for OK and its line end.
        QTest::newRow("bytes that are not UTF-8 and a zero byte refuse their lines")
            << QByteArray("\xff\xfe"
                          "A\n"
                          "B\0C\nOK\n",
                          11)
            << TSymbols{"OK"};
        QTest::newRow("nothing but blanks") << QByteArray(" \r\n\t\n") << TSymbols{};
        QTest::newRow("empty") << QByteArray() << TSymbols{};
    }
    void parseReadsOneSymbolALine()
    {
        QFETCH(QByteArray, text);
        QFETCH(TSymbols, symbols);
        const TWatchlist list = TWatchlist::Parse(text.toStdString());
        QCOMPARE(Shown(list.Symbols()), Shown(symbols));
        QCOMPARE(list.size(), int(symbols.size()));
        QCOMPARE(list.empty(), symbols.empty());
        // What the list writes as text reads back to the same list.
        QCOMPARE(Shown(TWatchlist::Parse(list.ToText()).Symbols()), Shown(symbols));
    }

    // A text of symbols, from a file or typed, and what the list takes of it and says.
    void importSaysWhatItTook_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TSymbols>("before");
        QTest::addColumn<TSymbols>("symbols");
        QTest::addColumn<QString>("message");
        QTest::newRow("a spreadsheet's column with its heading, a pair, blanks and CR")
            << QByteArray("Symbol\nAMZN, META\n  ko  \nIBM\r") << TSymbols{}
            << TSymbols{"AMZN", "META", "KO", "IBM"}
            << "Added 4 symbols; skipped 1: the heading \"Symbol\".";
        // The whole first line goes as a heading: "name" is neither added nor counted by itself,
        // so the message speaks of 1 skipped.
        QTest::newRow("a heading in small letters, with more columns")
            << QByteArray("ticker;name\r\nAAPL;Apple\r\n") << TSymbols{}
            << TSymbols{"AAPL", "APPLE"} << "Added 2 symbols; skipped 1: the heading \"ticker\".";
        QTest::newRow("a heading only on the first line")
            << QByteArray("\n\nAAPL\nSymbol\n") << TSymbols{} << TSymbols{"AAPL", "SYMBOL"}
            << "Added 2 symbols.";
        QTest::newRow("quoted entries of a CSV file")
            << QByteArray("\"Symbols\"\n\"AAPL\",\"MSFT\"\n") << TSymbols{}
            << TSymbols{"AAPL", "MSFT"} << "Added 2 symbols; skipped 1: the heading \"Symbols\".";
        QTest::newRow("one symbol")
            << QByteArray("tsla") << TSymbols{} << TSymbols{"TSLA"} << "Added 1 symbol.";
        // AAPL was in the list before, aapl is the same once raised, and msft repeats the MSFT
        // just added: three skipped, one added.
        QTest::newRow("listed already, in the list and in the text")
            << QByteArray("AAPL aapl MSFT\nmsft") << TSymbols{"AAPL"} << TSymbols{"AAPL", "MSFT"}
            << "Added 1 symbol; skipped 3: 3 listed already.";
        // Four entries are refused: an escape byte after A, 65 letters, bytes that are not UTF-8,
        // and an invisible direction mark before X. The tab and the semicolons only part them.
        QTest::newRow("no symbols")
            << QByteArray("A\x1b"
                          "B\t" +
                          QByteArray(65, 'L') +
                          ";\xff\xfe;\xe2\x80\xae"
                          "X")
            << TSymbols{} << TSymbols{}
            << "Added 0 symbols; skipped 4: 1 longer than 64 bytes, 3 with control or invisible "
               "characters, or not UTF-8.";
        QTest::newRow("64 bytes is a symbol still")
            << QByteArray(64, 'k') << TSymbols{} << TSymbols{std::string(64, 'K')}
            << "Added 1 symbol.";
        QTest::newRow("every reason at once")
            << QByteArray("SYMBOL\nAAPL,AAPL,\x01,") + QByteArray(70, 'X') << TSymbols{}
            << TSymbols{"AAPL"}
            << "Added 1 symbol; skipped 4: the heading \"SYMBOL\", 1 listed already, 1 longer "
               "than 64 bytes, 1 with control or invisible characters, or not UTF-8.";
        QTest::newRow("empty text")
            << QByteArray() << TSymbols{"OLD"} << TSymbols{"OLD"} << "Added 0 symbols.";
        QTest::newRow("separators alone")
            << QByteArray(" ,;\r\n\t;") << TSymbols{} << TSymbols{} << "Added 0 symbols.";
    }
    void importSaysWhatItTook()
    {
        QFETCH(QByteArray, text);
        QFETCH(TSymbols, before);
        QFETCH(TSymbols, symbols);
        QFETCH(QString, message);
        TWatchlist list(before);
        const TWatchlistImport taken = list.Import(text.toStdString());
        QCOMPARE(Shown(list.Symbols()), Shown(symbols));
        QCOMPARE(QString::fromStdString(taken.Message()), message);
        QCOMPARE(taken.Added, int(symbols.size() - before.size()));
        // A heading or a repeat is skipped but not refused. Going past the cap is refused as well,
        // but no row here gets that far; the next test covers it.
        QCOMPARE(taken.Refused(), taken.TooLong + taken.Unreadable > 0);
    }

    // Past the cap, the message says how many more the list could not take.
    void importSaysWhatWentOverTheCap()
    {
        std::string text;
        // Makes S0 to S10002, 10003 symbols in all. OLD already takes one of the 10000 places, so
        // 9999 go in and 4 are over.
        for (int n = 0; n < TWatchlist::MaxSymbols + 3; ++n)
            text += "S" + std::to_string(n) + ",";
        TWatchlist list({"OLD"});
        const TWatchlistImport taken = list.Import(text);
        QCOMPARE(list.size(), TWatchlist::MaxSymbols);
        QCOMPARE(taken.Added, TWatchlist::MaxSymbols - 1);
        QCOMPARE(taken.OverCap, 4);
        QVERIFY(taken.Refused());
        QCOMPARE(QString::fromStdString(taken.Message()),
                 QString("Added 9999 symbols; skipped 4: 4 past the cap of 10000 symbols."));
        QCOMPARE(QString::fromStdString(taken.Refusals()),
                 QString("4 past the cap of 10000 symbols"));
    }

    void containsComparesBytesExactly_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<bool>("contained");
        QTest::newRow("listed") << QByteArray("MSFT") << true;
        QTest::newRow("another letter case") << QByteArray("msft") << false;
        QTest::newRow("a prefix of a listed symbol") << QByteArray("MSF") << false;
        QTest::newRow("a listed symbol with more behind it") << QByteArray("MSFTX") << false;
        QTest::newRow("a listed symbol with a trailing blank") << QByteArray("MSFT ") << false;
        QTest::newRow("a zero byte inside is never listed") << QByteArray("B\0C", 3) << false;
        QTest::newRow("the part before a zero byte") << QByteArray("B") << false;
        QTest::newRow("not UTF-8, never listed") << QByteArray("\xff"
                                                               "A")
                                                 << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void containsComparesBytesExactly()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(bool, contained);
        // The last two symbols are unfit, and the constructor must leave them out without dropping
        // MSFT. Offering them here makes their rows ask about bytes the list was really given.
        const TWatchlist list({"MSFT", Bytes(QByteArray("B\0C", 3)),
                               "\xff"
                               "A"});
        // The view gets its length explicitly: from the pointer alone it would end at the zero
        // byte, and the row with B, zero, C would look up B instead.
        QCOMPARE(list.Contains(std::string_view(symbol.constData(), symbol.size())), contained);
    }

    // The result of Add tells whether the list took the symbol: a repeat and an empty symbol give
    // false. Add does not raise letters as Import does, so aapl goes in beside AAPL as a symbol of
    // its own.
    void addKeepsEachSymbolOnce()
    {
        TWatchlist list;
        QVERIFY(list.Add("AAPL"));
        QVERIFY(!list.Add("AAPL"));
        QVERIFY(!list.Add(""));
        QVERIFY(list.Add("aapl"));
        QCOMPARE(Shown(list.Symbols()), Shown({"AAPL", "aapl"}));
    }

    void settingsKeepEveryByteOfEverySymbol_data()
    {
        QTest::addColumn<TSymbols>("symbols");
        QTest::newRow("plain symbols") << TSymbols{"AAPL", "BRK.B", "BF-B"};
        // Parse would split "BRK B" and "A,B" at the blank and the comma; the constructor takes
        // them whole, so the file has to keep them whole too.
        QTest::newRow("blanks, commas, quotes, percent signs and equals signs")
            << TSymbols{"BRK B", "A,B", "\"Q\"", "50%", "=1+1", "a=b&c", " lead"};
        QTest::newRow("UTF-8 letters") << TSymbols{"\xc3\xa9", "\xe2\x82\xac"
                                                               "1"};
        // The percent sign itself has to be encoded on writing, or "%41" would come back decoded
        // as "A".
        QTest::newRow("a percent-encoded look-alike stays literal") << TSymbols{"%41", "%", "%%"};
        QTest::newRow("empty list") << TSymbols{};
    }
    void settingsKeepEveryByteOfEverySymbol()
    {
        QFETCH(TSymbols, symbols);
        const QString file = NewFile();
        {
            // No Flush is called: the store goes at the end of the block, and what was written has
            // to be in the file by then for the second store to read it.
            TSettingsStore store(file);
            TWatchlist(symbols).Write(store);
        }
        const TSettingsStore store(file);
        QCOMPARE(Shown(TWatchlist::Read(store).Symbols()), Shown(symbols));
    }

    // The list goes under its own section and key and leaves every other value as it was.
    void settingsUseTheirOwnSectionOnly()
    {
        const QString file = NewFile();
        {
            // QFile buffers what it writes; leaving the block closes it, so the text is in the
            // file before a store opens it.
            QFile seed(file);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            seed.write("[Main]\nUser=trader\nLeft=12\n[Window1]\nVisible=1\nWidth=401\n");
        }
        {
            TSettingsStore store(file);
            QVERIFY(TWatchlist::Read(store).empty());
            TWatchlist({"AAPL", "BRK B"}).Write(store);
        }
        const TSettingsStore store(file);
        QCOMPARE(store.ReadString("Main", "User", ""), std::string("trader"));
        QCOMPARE(store.ReadInteger("Main", "Left", -1), 12);
        QCOMPARE(store.ReadInteger("Window1", "Visible", -1), 1);
        QCOMPARE(store.ReadInteger("Window1", "Width", -1), 401);
        // A blank parts the symbols in the file, so the blank inside BRK B has to be stored as
        // %20, or it would read back as BRK and B.
        QCOMPARE(store.ReadString("Watchlist", "Symbols", ""), std::string("AAPL BRK%20B"));
    }

    // A value typed into the file by hand is read as well as it can be: separators in a row are
    // one, and a broken escape is taken literally.
    void handEditedValueIsRead_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<TSymbols>("symbols");
        QTest::newRow("several blanks") << QByteArray("AAPL   MSFT ") << TSymbols{"AAPL", "MSFT"};
        // ZZ are not hex digits and %4 is one digit short, so neither can be decoded and both stay
        // as typed.
        QTest::newRow("broken escape") << QByteArray("A%ZZ %4") << TSymbols{"A%ZZ", "%4"};
        QTest::newRow("repeated") << QByteArray("AAPL AAPL") << TSymbols{"AAPL"};
    }
    void handEditedValueIsRead()
    {
        QFETCH(QByteArray, value);
        QFETCH(TSymbols, symbols);
        const QString file = NewFile();
        {
            QFile seed(file);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            seed.write("[Watchlist]\nSymbols=" + value + "\n");
        }
        const TSettingsStore store(file);
        QCOMPARE(Shown(TWatchlist::Read(store).Symbols()), Shown(symbols));
    }

    // A desk that never had a watchlist keeps its file as it was; one that empties its list
    // saves the empty list over the old one.
    void emptyListIsWrittenOnlyOverASavedOne()
    {
        const QString file = NewFile();
        {
            TSettingsStore store(file);
            // No list is saved yet, so this Write must leave no key. The User value after it gives
            // the store something to save, so that the next block checks a file with content.
            TWatchlist().Write(store);
            store.WriteString("Main", "User", "trader");
        }
        {
            TSettingsStore store(file);
            QVERIFY(!store.Contains("Watchlist", "Symbols"));
            TWatchlist({"AAPL"}).Write(store);
        }
        {
            TSettingsStore store(file);
            TWatchlist().Write(store);
        }
        const TSettingsStore store(file);
        // The key has to remain, with nothing in it: had the last Write been skipped, Read would
        // still give AAPL.
        QVERIFY(store.Contains("Watchlist", "Symbols"));
        QVERIFY(TWatchlist::Read(store).empty());
    }

    // What can never be an alert's symbol is refused on every path into the list, and counted.
    void symbolsFollowTheAlertSymbolRule_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<bool>("taken");
        QTest::newRow("plain") << QByteArray("BRK.B") << true;
        QTest::newRow("64 bytes") << QByteArray(64, 'A') << true;
        QTest::newRow("65 bytes") << QByteArray(65, 'A') << false;
        QTest::newRow("UTF-8 letters") << QByteArray("\xc3\xa9T") << true;
        QTest::newRow("line feed") << QByteArray("L\nF") << false;
        QTest::newRow("carriage return") << QByteArray("C\rR") << false;
        QTest::newRow("tab") << QByteArray("T\tB") << false;
        QTest::newRow("escape") << QByteArray("\x1b[2J") << false;
        QTest::newRow("zero byte") << QByteArray("Z\0Z", 3) << false;
        QTest::newRow("DEL") << QByteArray("D\x7f") << false;
        QTest::newRow("not UTF-8") << QByteArray("\xff\x80") << false;
        QTest::newRow("right-to-left override") << QByteArray("\xe2\x80\xae"
                                                              "A")
                                                << false;
    }
    void symbolsFollowTheAlertSymbolRule()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(bool, taken);
        const std::string bytes = Bytes(symbol);
        TWatchlist added;
        QCOMPARE(added.Add(bytes), taken);
        QCOMPARE(added.Invalid(), taken ? 0 : 1);
        QCOMPARE(TWatchlist({bytes}).size(), taken ? 1 : 0);

        const QString file = NewFile();
        {
            QFile seed(file);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            // Percent-encoding gets a line feed or a zero byte into a one-line value, so the
            // symbol is whole again once decoded and Read has to refuse it then. AAPL stands
            // before it to show that one unfit symbol does not cost the others.
            seed.write("[Watchlist]\nSymbols=AAPL " + symbol.toPercentEncoding() + "\n");
        }
        const TSettingsStore store(file);
        QCOMPARE(TWatchlist::Read(store).Contains(bytes), taken);
        QVERIFY(TWatchlist::Read(store).Contains("AAPL"));
    }

    // The cap holds for typed text, for symbols added one by one and for the settings file,
    // and what goes over it is counted.
    void listStopsAtItsCap()
    {
        std::string text;
        QByteArray stored;
        // The loop includes its upper bound: S0 to S10005 are 10006 symbols, 6 over the cap of
        // 10000, and the last one kept is S9999.
        for (int n = 0; n <= TWatchlist::MaxSymbols + 5; ++n) {
            const std::string symbol = "S" + std::to_string(n);
            text += symbol + "\n";
            stored += QByteArray::fromStdString(symbol) + ' ';
        }
        const TWatchlist parsed = TWatchlist::Parse(text);
        QCOMPARE(parsed.size(), TWatchlist::MaxSymbols);
        QCOMPARE(parsed.OverCap(), 6);
        QCOMPARE(parsed.Symbols().back(), "S" + std::to_string(TWatchlist::MaxSymbols - 1));

        // A copy, so that parsed stays as it was for the comparison with the settings file at the
        // end.
        TWatchlist added = parsed;
        QVERIFY(added.Full());
        QVERIFY(!added.Add("NEW"));
        QVERIFY(!added.Contains("NEW"));

        const QString file = NewFile();
        {
            QFile seed(file);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            seed.write("[Watchlist]\nSymbols=" + stored + "\n");
        }
        const TSettingsStore store(file);
        QCOMPARE(TWatchlist::Read(store), parsed);
    }
};

QTEST_GUILESS_MAIN(tst_Watchlist)
#include "tst_Watchlist.moc"
