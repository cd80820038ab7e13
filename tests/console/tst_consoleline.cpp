/*
 * Tests the text side of a console line: a history that is walked up and down and kept in a file,
 * and completion of the word at the cursor. Lines enter the history through Add or Load and are
 * seen through Lines, Older and Newer, where Older also takes the text being typed so that Newer
 * can return it when the walk ends. The completion tests use the program's own command names
 * together with made-up player names, so their results depend on that list. Each test makes its
 * own history, so none relies on another.
 */
#include "console/consolecompletion.h"
#include "console/consolehistory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// What a walk step shows; "-" for nothing.
QString Shown(const std::optional<QString>& line) {
  // A history line that was itself "-" could not be told from nothing, so the tests add none.
  return line.value_or(u"-"_qs);
}
}  // namespace

// The console line's history and completion, without the window.
class TConsoleLineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void HistoryKeepsWhatAShellKeeps() {
    TConsoleHistory history;
    // The second sv.spawnTime counts as a repeat although blank lines came between, because those
    // were never kept. LOGIN is recognised in capitals, and "a\nb" is refused as well: in a file
    // of one entry per line it would come back as two.
    for (const QString& line : {u"exec sv.spawnTime"_qs, u""_qs, u"   "_qs, u"exec sv.spawnTime"_qs,
                                u"exec maplist.list"_qs, u"exec sv.spawnTime"_qs,
                                u"LOGIN 0123456789abcdef0123456789abcdef"_qs, u"a\nb"_qs})
      history.Add(line);
    // Blank lines, an immediate repeat and the login are left out; an earlier repeat is not.
    QCOMPARE(history.Lines(), (QStringList{u"exec sv.spawnTime"_qs, u"exec maplist.list"_qs,
                                           u"exec sv.spawnTime"_qs}));
  }

  void UpAndDownWalkTheHistory() {
    TConsoleHistory history;
    QCOMPARE(Shown(history.Older(u"typed"_qs)), u"-"_qs);
    history.Add(u"one"_qs);
    history.Add(u"two"_qs);
    QCOMPARE(Shown(history.Newer()), u"-"_qs);  // no walk yet
    QCOMPARE(Shown(history.Older(u"half typed"_qs)), u"two"_qs);
    // The typed text is kept only when a walk starts. Passing "two" here must not replace "half
    // typed", which Newer returns at the end.
    QCOMPARE(Shown(history.Older(u"two"_qs)), u"one"_qs);
    QCOMPARE(Shown(history.Older(u"one"_qs)), u"-"_qs);  // the oldest stays
    QCOMPARE(Shown(history.Newer()), u"two"_qs);
    // Past the newest: what was being typed comes back, and the walk is over.
    QCOMPARE(Shown(history.Newer()), u"half typed"_qs);
    QVERIFY(!history.Walking());
    QCOMPARE(Shown(history.Newer()), u"-"_qs);
    // Sending ends a walk: the next Up starts at the newest again.
    QCOMPARE(Shown(history.Older(QString())), u"two"_qs);
    // The walk stood at "two". Had Add not ended it, the next Older would go on to "one".
    history.Add(u"three"_qs);
    QCOMPARE(Shown(history.Older(QString())), u"three"_qs);
  }

  void HistorySurvivesSaveAndLoadAndKeepsTheLast500() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"console_history.txt"_qs);
    TConsoleHistory history;
    // The number makes every line different, so none is dropped as a repeat. With the line below,
    // 621 are added and 500 kept: numbers 0 to 120 go, and 121 is the oldest left.
    for (int i = 0; i < 620; ++i) history.Add(u"exec sv.spawnTime "_qs + QString::number(i));
    history.Add(u"exec game.sayAll \"caf\u00e9\""_qs);  // Latin-1 on disk
    QCOMPARE(history.Lines().size(), TConsoleHistory::kMaxLines);
    QVERIFY(history.Save(path));
    TConsoleHistory reread;
    reread.Load(path);
    QCOMPARE(reread.Lines(), history.Lines());
    QCOMPARE(reread.Lines().first(), u"exec sv.spawnTime 121"_qs);
    // Reads the raw bytes, since a Save and Load that shared a wrong encoding would still agree
    // with each other. The é must be the single byte 0xE9, where UTF-8 would have two.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("exec game.sayAll \"caf\xe9\"\n"));
  }

  void AHandEditedFileIsCleanedOnLoad() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"h.txt"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // CR and LF both go from the line ends and blank lines are skipped, so the second "one"
    // directly follows the first and drops out as a repeat.
    file.write("one\r\n\r\none\ntwo\n\n");
    file.close();
    TConsoleHistory history;
    history.Load(path);
    QCOMPARE(history.Lines(), (QStringList{u"one"_qs, u"two"_qs}));
    // Loading replaces what was there: a path without a file must empty the history, not keep the
    // lines of the previous load.
    history.Load(dir.filePath(u"missing.txt"_qs));
    QVERIFY(history.Lines().isEmpty());
  }

  void CommandNamesComeFromWhatTheProgramSends() {
    const QStringList names = ConsoleCommandNames();
    for (const QString& name : {u"admin.listplayers"_qs, u"admin.kickplayer"_qs, u"game.sayTeam"_qs,
                                u"mapList.currentMap"_qs, u"sv.spawnTime"_qs,
                                u"sv.autoBalanceTeam"_qs, u"sv.serverName"_qs})
      QVERIFY2(names.contains(name), qPrintable(name));
    for (const QString& name : names) {
      QVERIFY2(!name.contains(u' ') && !name.isEmpty(), qPrintable(name));
      QVERIFY2(!name.startsWith(u"exec"_qs) && !name.startsWith(u"login"_qs), qPrintable(name));
      // The one match is the name itself. Two spellings of a command would both fit a typed word,
      // and completion could not settle on one.
      QCOMPARE(std::count_if(names.begin(), names.end(),
                             [&](const QString& other) {
                               return other.compare(name, Qt::CaseInsensitive) == 0;
                             }),
               1);
    }
  }

  void CommonPrefixIgnoresCase_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one") << QStringList{u"sv.spawnTime"_qs} << u"sv.spawnTime"_qs;
    QTest::newRow("shared") << QStringList{u"admin.listplayers"_qs, u"admin.listBannedKeys"_qs}
                            << u"admin.list"_qs;
    // The words agree up to the dot once case is ignored, and the result takes its spelling from
    // the first word.
    QTest::newRow("case") << QStringList{u"mapList.save"_qs, u"maplist.list"_qs} << u"mapList."_qs;
    QTest::newRow("nothing shared") << QStringList{u"abc"_qs, u"xyz"_qs} << QString();
    QTest::newRow("one is the other's start") << QStringList{u"sv.a"_qs, u"sv.ab"_qs} << u"sv.a"_qs;
  }

  void CommonPrefixIgnoresCase() {
    QFETCH(QStringList, words);
    QFETCH(QString, prefix);
    QCOMPARE(CommonPrefix(words), prefix);
  }

  void TabCompletesTheWordAtTheCursor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");  // -1: at the end
    QTest::addColumn<QString>("completed");
    QTest::addColumn<int>("newCursor");  // -1: at the end
    // A single match is completed in full and followed by a blank, ready for the next word.
    QTest::newRow("first word") << u"ex"_qs << -1 << u"exec "_qs << -1;
    QTest::newRow("command after exec")
        << u"exec sv.spawnT"_qs << -1 << u"exec sv.spawnTime "_qs << -1;
    // Only the word at the cursor is rewritten, in the spelling of the list; the EXEC before it
    // stays as typed.
    QTest::newRow("case of the name")
        << u"EXEC SV.SPAWNT"_qs << -1 << u"EXEC sv.spawnTime "_qs << -1;
    // Two names fit and part after "admin.list", so the text grows that far and gets no blank, as
    // the word is not finished.
    QTest::newRow("several agree so far")
        << u"exec admin.li"_qs << -1 << u"exec admin.list"_qs << -1;
    QTest::newRow("several, no further")
        << u"exec admin.list"_qs << -1 << u"exec admin.list"_qs << -1;
    QTest::newRow("nothing matches") << u"exec nosuch"_qs << -1 << u"exec nosuch"_qs << -1;
    QTest::newRow("empty word") << u"exec "_qs << -1 << u"exec "_qs << -1;
    QTest::newRow("player name") << u"exec game.sayAll hello Bo"_qs << -1
                                 << u"exec game.sayAll hello Bob "_qs << -1;
    // A player name can hold blanks, so completion has to look back past the last word: the tag
    // already typed must not appear twice.
    QTest::newRow("player name with blanks") << u"exec game.sayAll hi [X-Y] Je"_qs << -1
                                             << u"exec game.sayAll hi [X-Y] Jean - Luc "_qs << -1;
    QTest::newRow("clan tag alone")
        << u"exec game.sayAll [A"_qs << -1 << u"exec game.sayAll [ABC] Alpha "_qs << -1;
    // Command names are offered only right after exec; further along the line, player names are
    // what counts.
    QTest::newRow("not a command in third place")
        << u"exec game.sayAll sv.spa"_qs << -1 << u"exec game.sayAll sv.spa"_qs << -1;
    // The cursor stands after "exec sv.spa", 11 characters. The full name makes that 17, and the
    // blank already before 20 is stepped over instead of doubled, which gives 18.
    QTest::newRow("cursor inside the line")
        << u"exec sv.spa 20"_qs << 11 << u"exec sv.spawnTime 20"_qs << 18;
  }

  void TabCompletesTheWordAtTheCursor() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, completed);
    QFETCH(int, newCursor);
    const QStringList players{u"[ABC] Alpha"_qs, u"Bob"_qs, u"[X-Y] Jean - Luc"_qs};
    const TCompletion result = CompleteConsoleLine(text, cursor < 0 ? int(text.size()) : cursor,
                                                   ConsoleCommandNames(), players);
    QCOMPARE(result.text, completed);
    QCOMPARE(result.cursor, newCursor < 0 ? int(completed.size()) : newCursor);
  }

  void SeveralCandidatesAreNamed() {
    // 15 is the length of the text, so the cursor is at its end. The two names agree no further,
    // which leaves listing them as the only help.
    const TCompletion result =
        CompleteConsoleLine(u"exec admin.list"_qs, 15, ConsoleCommandNames(), {});
    // The order is compared as well, so the candidates must come in this sequence.
    QCOMPARE(result.candidates, (QStringList{u"admin.listBannedKeys"_qs, u"admin.listplayers"_qs}));
  }
};

QTEST_GUILESS_MAIN(TConsoleLineTest)
#include "tst_consoleline.moc"
