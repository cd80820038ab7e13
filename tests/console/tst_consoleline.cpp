#include "console/consolecompletion.h"
#include "console/consolehistory.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// What a walk step shows; "-" for nothing.
QString Shown(const std::optional<QString>& line) {
  return line.value_or(u"-"_s);
}
}  // namespace

// The console line's history and completion, without the window.
class TConsoleLineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void HistoryKeepsWhatAShellKeeps() {
    TConsoleHistory history;
    for (const QString& line :
         {u"exec sv.spawnTime"_s, u""_s, u"   "_s, u"exec sv.spawnTime"_s, u"exec maplist.list"_s,
          u"exec sv.spawnTime"_s, u"LOGIN 0123456789abcdef0123456789abcdef"_s, u"a\nb"_s})
      history.Add(line);
    // Blank lines, an immediate repeat and the login are left out; an earlier repeat is not.
    QCOMPARE(history.Lines(),
             (QStringList{u"exec sv.spawnTime"_s, u"exec maplist.list"_s, u"exec sv.spawnTime"_s}));
  }

  void UpAndDownWalkTheHistory() {
    TConsoleHistory history;
    QCOMPARE(Shown(history.Older(u"typed"_s)), u"-"_s);
    history.Add(u"one"_s);
    history.Add(u"two"_s);
    QCOMPARE(Shown(history.Newer()), u"-"_s);  // no walk yet
    QCOMPARE(Shown(history.Older(u"half typed"_s)), u"two"_s);
    QCOMPARE(Shown(history.Older(u"two"_s)), u"one"_s);
    QCOMPARE(Shown(history.Older(u"one"_s)), u"-"_s);  // the oldest stays
    QCOMPARE(Shown(history.Newer()), u"two"_s);
    // Past the newest: what was being typed comes back, and the walk is over.
    QCOMPARE(Shown(history.Newer()), u"half typed"_s);
    QVERIFY(!history.Walking());
    QCOMPARE(Shown(history.Newer()), u"-"_s);
    // Sending ends a walk: the next Up starts at the newest again.
    QCOMPARE(Shown(history.Older(QString())), u"two"_s);
    history.Add(u"three"_s);
    QCOMPARE(Shown(history.Older(QString())), u"three"_s);
  }

  void HistorySurvivesSaveAndLoadAndKeepsTheLast500() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"console_history.txt"_s);
    TConsoleHistory history;
    for (int i = 0; i < 620; ++i) history.Add(u"exec sv.spawnTime "_s + QString::number(i));
    history.Add(u"exec game.sayAll \"caf\u00e9\""_s);  // Latin-1 on disk
    QCOMPARE(history.Lines().size(), TConsoleHistory::kMaxLines);
    QVERIFY(history.Save(path));
    TConsoleHistory reread;
    reread.Load(path);
    QCOMPARE(reread.Lines(), history.Lines());
    QCOMPARE(reread.Lines().first(), u"exec sv.spawnTime 121"_s);
    QVERIFY(ReadFile(path).endsWith("exec game.sayAll \"caf\xe9\"\n"));
  }

  void AHandEditedFileIsCleanedOnLoad() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"h.txt"_s);
    WriteFile(path, "one\r\n\r\none\ntwo\n\n");
    TConsoleHistory history;
    history.Load(path);
    QCOMPARE(history.Lines(), (QStringList{u"one"_s, u"two"_s}));
    history.Load(dir.filePath(u"missing.txt"_s));
    QVERIFY(history.Lines().isEmpty());
  }

  void CommandNamesComeFromWhatTheProgramSends() {
    const QStringList names = ConsoleCommandNames();
    for (const QString& name :
         {u"admin.listplayers"_s, u"admin.kickplayer"_s, u"game.sayTeam"_s, u"mapList.currentMap"_s,
          u"sv.spawnTime"_s, u"sv.autoBalanceTeam"_s, u"sv.serverName"_s})
      QVERIFY2(names.contains(name), qPrintable(name));
    for (const QString& name : names) {
      QVERIFY2(!name.contains(u' ') && !name.isEmpty(), qPrintable(name));
      QVERIFY2(!name.startsWith(u"exec"_s) && !name.startsWith(u"login"_s), qPrintable(name));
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
    QTest::newRow("one") << QStringList{u"sv.spawnTime"_s} << u"sv.spawnTime"_s;
    QTest::newRow("shared") << QStringList{u"admin.listplayers"_s, u"admin.listBannedKeys"_s}
                            << u"admin.list"_s;
    QTest::newRow("case") << QStringList{u"mapList.save"_s, u"maplist.list"_s} << u"mapList."_s;
    QTest::newRow("nothing shared") << QStringList{u"abc"_s, u"xyz"_s} << QString();
    QTest::newRow("one is the other's start") << QStringList{u"sv.a"_s, u"sv.ab"_s} << u"sv.a"_s;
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
    QTest::newRow("first word") << u"ex"_s << -1 << u"exec "_s << -1;
    QTest::newRow("command after exec")
        << u"exec sv.spawnT"_s << -1 << u"exec sv.spawnTime "_s << -1;
    QTest::newRow("case of the name") << u"EXEC SV.SPAWNT"_s << -1 << u"EXEC sv.spawnTime "_s << -1;
    QTest::newRow("several agree so far") << u"exec admin.li"_s << -1 << u"exec admin.list"_s << -1;
    QTest::newRow("several, no further")
        << u"exec admin.list"_s << -1 << u"exec admin.list"_s << -1;
    QTest::newRow("nothing matches") << u"exec nosuch"_s << -1 << u"exec nosuch"_s << -1;
    QTest::newRow("empty word") << u"exec "_s << -1 << u"exec "_s << -1;
    QTest::newRow("player name") << u"exec game.sayAll hello Bo"_s << -1
                                 << u"exec game.sayAll hello Bob "_s << -1;
    QTest::newRow("player name with blanks") << u"exec game.sayAll hi [X-Y] Je"_s << -1
                                             << u"exec game.sayAll hi [X-Y] Jean - Luc "_s << -1;
    QTest::newRow("clan tag alone")
        << u"exec game.sayAll [A"_s << -1 << u"exec game.sayAll [ABC] Alpha "_s << -1;
    QTest::newRow("not a command in third place")
        << u"exec game.sayAll sv.spa"_s << -1 << u"exec game.sayAll sv.spa"_s << -1;
    QTest::newRow("cursor inside the line")
        << u"exec sv.spa 20"_s << 11 << u"exec sv.spawnTime 20"_s << 18;
  }

  void TabCompletesTheWordAtTheCursor() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, completed);
    QFETCH(int, newCursor);
    const QStringList players{u"[ABC] Alpha"_s, u"Bob"_s, u"[X-Y] Jean - Luc"_s};
    const TCompletion result = CompleteConsoleLine(text, cursor < 0 ? int(text.size()) : cursor,
                                                   ConsoleCommandNames(), players);
    QCOMPARE(result.text, completed);
    QCOMPARE(result.cursor, newCursor < 0 ? int(completed.size()) : newCursor);
  }

  void SeveralCandidatesAreNamed() {
    const TCompletion result =
        CompleteConsoleLine(u"exec admin.list"_s, 15, ConsoleCommandNames(), {});
    QCOMPARE(result.candidates, (QStringList{u"admin.listBannedKeys"_s, u"admin.listplayers"_s}));
  }
};

QTEST_GUILESS_MAIN(TConsoleLineTest)
#include "tst_consoleline.moc"
