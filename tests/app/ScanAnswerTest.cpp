/*
 * Checks both forms of ScanAnswer, the INI form and the compatible key=value form, for success,
 * unknown numbers and failure. It also covers the ASCII conversion, the error-text helpers, the
 * naming of history copies, and FileMasks parsing and matching.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/FileMasks.h"
#include "app/core/ScanAnswer.h"

namespace {

TEST(ScanAnswerTest, AnswersOfANewReceipt) {
    ScanAnswer answer;
    answer.Success = true;
    answer.NewReceipt = true;
    answer.A = 1200000;
    answer.B = 3400000;
    answer.C = 160000;  // 15 read, plus the new receipt
    answer.DeviceSerial = "ZA123456";
    // The counters are stored times 10000: A 1200000 gives nFNum and NRBON 120, B 3400000 gives
    // SlipNumber and NRDOC 340, and C 160000 gives nZrep and NRZ 16.
    EXPECT_EQ(answer.BuildIniAnswer(),
              "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=340\r\n"
              "nZrep=16\r\nnFNum=120\r\nDeviceSerial=ZA123456\r\n\r\n");
    EXPECT_EQ(answer.BuildCompatibleAnswer(), "BONOK=1\r\nNRBON=120\r\nNRDOC=340\r\nNRZ=16");

    // Without a new receipt, the compatible form leaves NRBON empty while the other numbers stay.
    answer.NewReceipt = false;
    answer.C = 150000;
    EXPECT_EQ(answer.BuildCompatibleAnswer(), "BONOK=1\r\nNRBON=\r\nNRDOC=340\r\nNRZ=15");

    // Printed earlier, its numbers known nowhere: none is given.
    answer.NumbersKnown = false;
    EXPECT_EQ(answer.BuildIniAnswer(),
              "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=\r\n"
              "nZrep=\r\nnFNum=\r\nDeviceSerial=ZA123456\r\n\r\n");
    EXPECT_EQ(answer.BuildCompatibleAnswer(), "BONOK=1\r\nNRBON=\r\nNRDOC=\r\nNRZ=");
}

TEST(ScanAnswerTest, AnswersOfAFailureStayOnOneLineAndInAscii) {
    ScanAnswer answer;
    answer.Error = QString::fromUtf8("Linia 2:\r\n\tPreț invalid  ");
    // The line break and tab in the error become spaces and the trailing blanks go; a failure
    // reports 0 for every number.
    EXPECT_EQ(answer.BuildIniAnswer(),
              QString::fromUtf8("[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\n"
                                "ErrorMessage=Linia 2: Preț invalid\r\nSlipNumber=0\r\nnZrep=0\r\n"
                                "nFNum=0\r\n\r\n"));
    EXPECT_EQ(answer.BuildCompatibleAnswer(),
              QString::fromUtf8("BONOK=0\r\nERRCODE=\r\nERRINFO=Linia 2: Preț invalid"));
    EXPECT_EQ(ScanAnswer::ToAscii(answer.BuildCompatibleAnswer()),
              "BONOK=0\r\nERRCODE=\r\nERRINFO=Linia 2: Pre? invalid");
    // The emoji is one character but two UTF-16 units, and it still becomes a single question
    // mark.
    EXPECT_EQ(ScanAnswer::ToAscii(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                    "b")),
              "a?b");
}

TEST(ScanAnswerTest, ErrorTexts) {
    struct Case {
        const char* in;
        const char* singleLine;
        const char* comments;
    };
    // ErrorToSingleLine trims the ends, turns line breaks and tabs into blanks, then makes one
    // pass that replaces each pair of blanks with one. ErrorAsCommentLines trims the whole text,
    // splits it at CR, LF or CRLF keeping empty lines and tabs, prefixes each line with # and
    // joins them with CRLF.
    const Case cases[] = {
        {"one", "one", "#one"},
        {" a\r\nb\tc \r\n", "a b c", "#a\r\n#b\tc"},
        {"a\r\rb", "a b", "#a\r\n#\r\n#b"},  // empty line kept
        {"x    y", "x  y", "#x    y"},       // one pass halves blanks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanAnswer::ErrorToSingleLine(c.in), c.singleLine) << c.in;
        EXPECT_EQ(ScanAnswer::ErrorAsCommentLines(c.in), c.comments) << c.in;
    }
}

TEST(ScanAnswerTest, HistoryNamesNeverCollide) {
    QTemporaryDir dir;
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    const QString first = ScanAnswer::HistoryPath(dir.path(), "bon.2.txt", now);
    // The stamp is the date, the time and the milliseconds, 45 written as 045, followed by an
    // underscore and the untouched name.
    EXPECT_EQ(QFileInfo(first).fileName(), "20240305_140709_045_bon.2.txt");
    QFile(first).open(QIODevice::WriteOnly);
    // With that name taken, a counter goes between the stamp and the name.
    EXPECT_EQ(QFileInfo(ScanAnswer::HistoryPath(dir.path(), "bon.2.txt", now)).fileName(),
              "20240305_140709_045_1_bon.2.txt");
}

// Whatever the name, its history name fits in 255 bytes, in whole characters:
// the longer of its base and extension is cut, and both stay recognisable.
TEST(ScanAnswerTest, HistoryNamesFitInAFileName) {
    QTemporaryDir dir;
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        const char* name;
        QString fileName;
        QString kept;  // what the history name keeps of it, after the stamp
    } rows[] = {
        {"a long base", QString(251, u'n') + ".txt", QString(231, u'n') + ".txt"},
        {"a long extension", "bon." + QString(247, u'x'), "bon." + QString(231, u'x')},
        {"an extension of two-byte letters", "bon." + QString(125, u'ă') + "x",
         "bon." + QString(115, u'ă')},
        {"an extension of four-byte characters", "bon." + emoji.repeated(62) + "x",
         "bon." + emoji.repeated(57)},
        {"long base and extension", QString(120, u'b') + "." + QString(130, u'e'),
         QString(117, u'b') + "." + QString(117, u'e')},
    };
    // In the last row 120 + 1 + 130 is 251 bytes, 16 over the room left: 13 come off the longer
    // extension and 3 off the base, leaving 117 each.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(QFile::encodeName(row.fileName).size(), 255);
        const QString first =
            QFileInfo(ScanAnswer::HistoryPath(dir.path(), row.fileName, now)).fileName();
        // The 20-byte stamp leaves 235 bytes: 231 n plus .txt is exactly 235, while bon. plus 115
        // two-byte letters is 234, because a 116th letter would reach 236. Cutting is from the end
        // in whole characters, so the trailing x goes too.
        EXPECT_EQ(first, "20240305_140709_045_" + row.kept);
        EXPECT_LE(QFile::encodeName(first).size(), 255);
        EXPECT_FALSE(first.contains(QChar::ReplacementCharacter));
        QFile(dir.filePath(first)).open(QIODevice::WriteOnly);
        // Taken: the counter goes in, the name still fits.
        const QString second =
            QFileInfo(ScanAnswer::HistoryPath(dir.path(), row.fileName, now)).fileName();
        EXPECT_TRUE(second.startsWith("20240305_140709_045_1_")) << second.toStdString();
        EXPECT_LE(QFile::encodeName(second).size(), 255);
        EXPECT_TRUE(QFile(dir.filePath(second)).open(QIODevice::WriteOnly));
    }
}

TEST(FileMasksTest, ParsingAndMatching) {
    // Commas, bars and semicolons separate masks; each mask is lowercased, and a bare or dotted
    // extension becomes *.ext.
    EXPECT_EQ(FileMasks::ParseMasks("TXT, .Inp|*.BON"), QStringList({"*.txt", "*.inp", "*.bon"}));
    EXPECT_EQ(FileMasks::ParseMasks(" ;\r\n"), QStringList());
    const FileMasks masks(FileMasks::ParseMasks("TXT, .Inp|*.BON;bon?[0-9].x"));
    EXPECT_TRUE(masks.MatchesAnyMask("RECEIPT.TXT"));
    EXPECT_TRUE(masks.MatchesAnyMask("a.inp"));
    EXPECT_TRUE(masks.MatchesAnyMask("bonA7.X"));
    // Matching ignores case but must cover the whole name, so a.txt.tmp fails *.txt.
    EXPECT_FALSE(masks.MatchesAnyMask("a.txt.tmp"));
    EXPECT_FALSE(masks.MatchesAnyMask("bonA.x"));
    // *.* also matches a name with no dot.
    EXPECT_TRUE(FileMasks({"*.*"}).MatchesAnyMask("README"));
}

}  // namespace
