/*
 * Checks the text written for a caught exception and the places that the assertion and location
 * macros record. Exceptions are thrown and handed to ReportException, and a ReportCollector
 * created beforehand gathers the resulting line for comparison. The debug output destination is
 * shared by the tests, so a test that replaces it has to put it back.
 */
#include "TestSupport.h"
#include "shared/ErrorReports.h"
#include "shared/Exception.h"

#include <QTest>

#include <stdexcept>

// Caught below as std::exception, so the report has to find the thrown type's own name at run
// time.
PRAVEL_EXCEPTION_CLASS(ETestFailure, Exception);

class tst_ErrorReports : public QObject
{
    Q_OBJECT

private slots:
    void reportLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        QTest::newRow("base class") << "base"
                                    << "WakeMeSoon, TWakeMeSoon.WakeUp"
                                    << "Class=Exception, Message=m, Location=WakeMeSoon, "
                                       "TWakeMeSoon.WakeUp";
        QTest::newRow("derived class keeps its own name")
            << "derived"
            << "X.Y"
            << "Class=ETestFailure, Message=m, Location=X.Y";
        QTest::newRow("empty location ends the line") << "base"
                                                      << ""
                                                      << "Class=Exception, "
                                                         "Message=m, Location=";
        QTest::newRow("assertion") << "assert"
                                   << "L"
                                   << "Class=EAssertionFailed, Message=Assertion failure, "
                                      "Location=L";
        QTest::newRow("standard library exception")
            << "std"
            << "L"
            << "Class=std::runtime_error, Message=m, Location=L";
    }
    void reportLine()
    {
        QFETCH(QString, kind);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        ReportCollector reports;
        try {
            if (kind == "base")
                throw Exception("m");
            if (kind == "derived")
                throw ETestFailure("m");
            // The condition is false, so the macro throws here and the standard library throw
            // below is left to the remaining kind.
            if (kind == "assert")
                PRAVEL_ASSERT(1 + 1 == 3);
            throw std::runtime_error("m");
        } catch (const std::exception &e) {
            ReportException(e, location.toStdString());
        }
        // The whole list is compared, so a second line for the same exception would fail as well.
        QCOMPARE(reports.Lines, std::vector<std::string>{expected.toStdString()});
    }

    // Made where it is called, in whatever function that is, lambdas included.
    void codeLocationNamesTheCallingFunction()
    {
        QCOMPARE(PRAVEL_CODE_LOCATION(), std::string("tst_ErrorReports, tst_ErrorReports::"
                                                     "codeLocationNamesTheCallingFunction"));
        const auto inLambda = [] { return PRAVEL_CODE_LOCATION(); };
        QCOMPARE(inLambda(), std::string("tst_ErrorReports, tst_ErrorReports::"
                                         "codeLocationNamesTheCallingFunction"));
    }

    void messageWithZeroBytesIsReportedWhole()
    {
        ReportCollector reports;
        ReportException(Exception(std::string("a\0b", 3)), "L");
        // The length is given because a plain literal would end at the zero byte: 17 for the class
        // part, 8 for Message=, 3 for the message, 2 for the comma and space, 10 for Location=L,
        // 40 together.
        QCOMPARE(reports.Lines.at(0), std::string("Class=Exception, Message=a\0b, Location=L", 40));
    }

    void failingDestinationNeverReachesTheCaller()
    {
        SetDebugOutputDestination([](const std::string &) { throw std::runtime_error("full"); });
        ReportException(Exception("m"), "L"); // must not throw
        // Left in place, the throwing destination would also receive what later tests report.
        SetDebugOutputDestination({});
    }

    void assertionCarriesItsPlace()
    {
        try {
            PRAVEL_ASSERT(false);
            // Reached if the macro does not throw; without it the test would pass having checked
            // nothing.
            QFAIL("no exception");
        } catch (const EAssertionFailed &e) {
            QCOMPARE(e.Message(), std::string("Assertion failure"));
            QVERIFY(std::string(e.File()).ends_with("tst_ErrorReports.cpp"));
            QVERIFY(e.Line() > 0);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ErrorReports)
#include "tst_ErrorReports.moc"
