// korvane-cli's fleet-ban commands: checked whole before the store is opened, and run against
// a store on both databases.

#include "cli/exitcodes.h"
#include "cli/fleetbans.h"
#include "cli/options.h"
#include "support/backends.h"
#include "support/clirunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Lower case on purpose: one test below bans the upper-case form and expects this one back.
const QString kKey = u"0ceccae0be0de2e33147d89b5c0f2233"_s;

}  // namespace

// Works at two levels: the usage table calls the parsers directly, while the other slots run the
// program against a store path or a store from m_backends.
class TFleetBanCliTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  void UsageIsCheckedFirst_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // empty: accepted
    // Complete except for its scope, so each row adds what it tests, and the list on its own is
    // the "no scope" case.
    const QStringList ban{u"fleet-ban"_s, kKey, u"--reason"_s, u"aimbot"_s};
    QTest::newRow("ban for all") << ban + QStringList{u"--scope"_s, u"all"_s} << QString();
    QTest::newRow("ban a group for 7 days")
        << ban + QStringList{u"--scope=group:EU"_s, u"--for"_s, u"7d"_s} << QString();
    // Command and key may arrive as one argument with a blank between them, and are split like
    // two.
    QTest::newRow("ban in one argument")
        << QStringList{u"fleet-ban "_s + kKey, u"--scope"_s, u"server:alpha"_s, u"--reason=x"_s}
        << QString();
    QTest::newRow("unban") << QStringList{u"fleet-unban"_s, kKey} << QString();
    QTest::newRow("unban of one scope")
        << QStringList{u"fleet-unban"_s, kKey, u"--scope"_s, u"all"_s} << QString();
    QTest::newRow("list") << QStringList{u"fleet-bans"_s, u"--json"_s} << QString();

    QTest::newRow("no scope") << ban << u"fleet-ban needs --scope all, group:NAME or server:NAME"_s;
    // The prefix alone is no scope: the name after the colon must not be empty.
    QTest::newRow("a scope of nothing") << ban + QStringList{u"--scope"_s, u"group:"_s}
                                        << u"--scope is all, group:NAME or server:NAME"_s;
    QTest::newRow("an unknown scope") << QStringList{u"fleet-unban"_s, kKey, u"--scope=world"_s}
                                      << u"--scope is all, group:NAME or server:NAME"_s;
    QTest::newRow("no reason") << QStringList{u"fleet-ban"_s, kKey, u"--scope"_s, u"all"_s}
                               << u"fleet-ban needs --reason TEXT"_s;
    QTest::newRow("a blank reason")
        << QStringList{u"fleet-ban"_s, kKey, u"--scope=all"_s, u"--reason"_s, u" "_s}
        << u"fleet-ban needs --reason TEXT"_s;
    const QString badTime =
        u"--for is a number and m, h, d or w (30m, 1h, 7d, 2w), up to ten years"_s;
    // In turn: no unit, zero, an unknown unit, a negative number, and a well-formed time that is
    // too long, since 99999 weeks are about 1916 years. "-1d" must still be read as the value of
    // --for, not as an option of its own.
    for (const QString& time : {u"7"_s, u"0d"_s, u"1y"_s, u"-1d"_s, u"99999w"_s})
      QTest::newRow(qPrintable(u"--for "_s + time))
          << ban + QStringList{u"--scope"_s, u"all"_s, u"--for"_s, time} << badTime;
    QTest::newRow("no key") << QStringList{u"fleet-ban"_s, u"--scope=all"_s, u"--reason=x"_s}
                            << u"fleet-ban takes one key hash"_s;
    QTest::newRow("two keys") << QStringList{u"fleet-unban"_s, kKey, kKey}
                              << u"fleet-unban takes one key hash"_s;
    // Eight hex digits, where 32 are needed.
    QTest::newRow("not a key") << QStringList{u"fleet-unban"_s, u"0ceccae0"_s}
                               << u"fleet-unban needs a key hash of 32 hex digits"_s;
    QTest::newRow("an unban with a time") << QStringList{u"fleet-unban"_s, kKey, u"--for=1h"_s}
                                          << u"fleet-unban takes no --for or --reason"_s;
    QTest::newRow("a list with a key")
        << QStringList{u"fleet-bans"_s, kKey} << u"fleet-bans takes no arguments"_s;
    QTest::newRow("a list with a scope") << QStringList{u"fleet-bans"_s, u"--scope=all"_s}
                                         << u"fleet-bans takes no --scope, --for or --reason"_s;
    // The ban itself is complete, so --host is the one thing wrong with it.
    QTest::newRow("a server")
        << ban + QStringList{u"--scope=all"_s, u"--host"_s, u"h"_s}
        << u"fleet-ban keeps to the player store and connects to no server: it takes no --host, "
           u"--all, --server, --group, --script, --transcript or --since (name servers with "
           u"--scope)"_s;
  }
  // Bad rows must also get through ParseOptions; it is ParseFleetBanCommand that finds the
  // mistake. Both write to the same string, so for an accepted row neither may leave text in it.
  void UsageIsCheckedFirst() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QString why;
    const std::optional<TOptions> options =
        ParseOptions(QStringList{u"korvane-cli"_s} + args, &why);
    QVERIFY2(options, qPrintable(why));
    QVERIFY(IsFleetBanCommand(*options));
    const std::optional<TFleetBanCommand> command = ParseFleetBanCommand(*options, &why);
    // The message is compared in full, so rewording an error means changing the table too.
    QCOMPARE(why, error);
    QCOMPARE(command.has_value(), error.isEmpty());
  }

  // The program: a usage error is 4 and leaves no store behind; the fleet-ban options with
  // another command are a usage error too.
  void TheProgramStopsAtAUsageError() {
    // Three kinds of mistake: a ban without its reason, a fleet-ban option on another command, and
    // a list given a time.
    CheckUsageErrors(QDir(m_backends.Folder()).filePath(u"never/korvane.db"_s),
                     {{u"fleet-ban"_s, kKey, u"--scope=all"_s},
                      {u"history"_s, u"x"_s, u"--scope=all"_s},
                      {u"fleet-bans"_s, u"--for=1d"_s}});
  }

  // Makes one row per database, so the whole sequence below runs anew on each.
  void BanListAndUnban_data() { AddBackends(); }
  void BanListAndUnban() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    // Unless the store is SQLite it needs a database name; without one the test ends here, before
    // any command runs.
    QVERIFY(location.kind == TStoreKind::SQLite || !location.database.isEmpty());
    const QString store = StoreText(location);

    // The key goes in as upper case and must come back as lower case, so that one player's key has
    // one spelling in the store.
    TCliResult result =
        RunCli(store, {u"--json"_s, u"fleet-ban"_s, kKey.toUpper(), u"--scope"_s, u"group:EU"_s,
                       u"--for"_s, u"1h"_s, u"--reason"_s, u"wall hack"_s});
    QCOMPARE(result.code, kExitDone);
    QList<QJsonObject> lines = JsonLines(result.out);
    QCOMPARE(lines.size(), 1);
    const QJsonObject timed = lines.first();
    QCOMPARE(timed.value(u"keyHash"_s).toString(), kKey);
    QCOMPARE(timed.value(u"scope"_s).toString(), u"group:EU"_s);
    QCOMPARE(timed.value(u"reason"_s).toString(), u"wall hack"_s);
    QCOMPARE(timed.value(u"active"_s).toBool(), true);
    QVERIFY(timed.value(u"revokedAt"_s).isNull());
    const QDateTime at =
        QDateTime::fromString(timed.value(u"bannedAt"_s).toString(), Qt::ISODateWithMs);
    const QDateTime end =
        QDateTime::fromString(timed.value(u"expiresAt"_s).toString(), Qt::ISODateWithMs);
    // Measured between the two stored times and not against the clock, so a slow run can't upset
    // it: 1h is 3600 seconds.
    QCOMPARE(at.secsTo(end), 3600);
    // The Z marks the time as UTC.
    QVERIFY(timed.value(u"bannedAt"_s).toString().endsWith(u'Z'));

    // A second ban of the same key under another scope stands beside the first. Without --for it
    // has no end.
    result = RunCli(store, {u"fleet-ban"_s, kKey, u"--scope=all"_s, u"--reason=aimbot"_s});
    QCOMPARE(result.code, kExitDone);
    QVERIFY2(result.out.contains("permanent"), result.out.constData());

    result = RunCli(store, {u"fleet-unban"_s, kKey, u"--scope=all"_s, u"--json"_s});
    QCOMPARE(result.code, kExitDone);
    // Should no line come back, value(0) gives an empty object and the comparison fails without
    // reading past the list.
    QCOMPARE(JsonLines(result.out).value(0).value(u"revoked"_s).toInt(), 1);

    result = RunCli(store, {u"fleet-bans"_s, u"--json"_s});
    QCOMPARE(result.code, kExitDone);
    lines = JsonLines(result.out);
    // Revoking marks a ban and does not delete it, so both are still listed.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].value(u"scope"_s).toString(), u"all"_s);  // the newest first
    QCOMPARE(lines[0].value(u"active"_s).toBool(), false);
    // Revoking a permanent ban must not give it an end time.
    QVERIFY(lines[0].value(u"expiresAt"_s).isNull());
    QVERIFY(!lines[0].value(u"revokedBy"_s).toString().isEmpty());
    // The id proves that this is the group ban made first, which the unban of scope "all" left
    // active.
    QCOMPARE(lines[1].value(u"id"_s), timed.value(u"id"_s));
    QCOMPARE(lines[1].value(u"active"_s).toBool(), true);

    result = RunCli(store, {u"fleet-bans"_s});
    QCOMPARE(result.code, kExitDone);
    // The plain list has one line for each ban and no heading, so two bans give two line feeds.
    QCOMPARE(result.out.count('\n'), 2);
  }
};

QTEST_GUILESS_MAIN(TFleetBanCliTest)
#include "tst_fleetbancli.moc"
