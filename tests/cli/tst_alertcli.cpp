// korvane-cli's alert commands: checked whole before the store is opened, and run against a
// store on both databases.

#include "cli/alertcommands.h"
#include "cli/exitcodes.h"
#include "cli/options.h"
#include "cli/shortids.h"
#include "store/storedatabase.h"
#include "support/backends.h"
#include "support/clirunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Lower case is the form the store keeps: a test adds this key in upper case and expects it back
// as written here.
const QString kKey = u"0ceccae0be0de2e33147d89b5c0f2233"_s;

}  // namespace

// The tests go from the inside out: the usage and id tables call the parser and the id functions
// directly, with no store. The others run whole commands through RunCli, each on a store newly
// made by m_backends. Where a test needs a state the commands can't produce, it opens the same
// store with TStoreDatabase between two commands.
class TAlertCliTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  // A row is the command line without the program's name. Command words may come as separate
  // arguments or joined by blanks in one, and both forms must be accepted.
  void UsageIsCheckedFirst_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // empty: accepted
    const QStringList add{u"alerts"_s, u"rule"_s, u"add"_s};
    QTest::newRow("list") << QStringList{u"alerts"_s, u"list"_s} << QString();
    QTest::newRow("list since") << QStringList{u"alerts list"_s, u"--since=2024-05-01"_s}
                                << QString();
    QTest::newRow("watched key") << add + QStringList{u"key"_s, kKey, u"--note"_s, u"smurf"_s}
                                 << QString();
    // The pattern holds a blank itself and must stay one argument: only the command words before
    // it are split.
    QTest::newRow("pattern with blanks")
        << QStringList{u"alerts rule add name"_s, u"^\\[x\\] (ha|he)"_s} << QString();
    QTest::newRow("fleet-banned") << add + QStringList{u"fleet-banned"_s} << QString();
    QTest::newRow("banned address") << add + QStringList{u"banned-address"_s, u"30"_s} << QString();
    QTest::newRow("down") << QStringList{u"alerts rule add down"_s} << QString();
    QTest::newRow("full") << add + QStringList{u"players"_s, u"60"_s, u"50"_s} << QString();
    // The count that re-arms may lie above the threshold as well as below it: 0 then 2 is as good
    // as 60 then 50. Only equal counts are refused, as the row with 5 and 5 shows.
    QTest::newRow("empty") << add + QStringList{u"players"_s, u"0"_s, u"2"_s} << QString();
    QTest::newRow("rule list") << QStringList{u"alerts"_s, u"rule"_s, u"list"_s} << QString();
    QTest::newRow("remove") << QStringList{u"alerts"_s, u"rule"_s, u"remove"_s, u"r1"_s}
                            << QString();

    const QStringList webhook{u"alerts"_s, u"webhook"_s};
    const QString url = u"https://chat.example/api/webhooks/1/token"_s;
    QTest::newRow("webhook add") << webhook + QStringList{u"add"_s, url} << QString();
    // The format's name is taken in any case: the error text spells it "discord", and "Discord"
    // passes too.
    QTest::newRow("webhook add discord")
        << webhook + QStringList{u"add"_s, url, u"--format=Discord"_s} << QString();
    // "-" stands in for the URL, so the checks of scheme and host can't apply to it at this stage.
    QTest::newRow("webhook add from stdin") << webhook + QStringList{u"add"_s, u"-"_s} << QString();
    QTest::newRow("webhook list") << QStringList{u"alerts webhook list"_s} << QString();
    QTest::newRow("webhook remove") << webhook + QStringList{u"remove"_s, u"w1"_s} << QString();
    QTest::newRow("webhook enable") << webhook + QStringList{u"enable"_s, u"w1"_s} << QString();

    QTest::newRow("webhook not http") << webhook + QStringList{u"add"_s, u"ftp://chat.example/x"_s}
                                      << u"a webhook is an http:// or https:// URL"_s;
    // The scheme is right here, but nothing stands between the second and third slash, so the host
    // is empty and gets a message of its own.
    QTest::newRow("webhook without host")
        << webhook + QStringList{u"add"_s, u"https:///x"_s} << u"the webhook URL has no host"_s;
    QTest::newRow("webhook without url")
        << webhook + QStringList{u"add"_s}
        << u"alerts webhook add takes one URL (\"-\": read it from standard input)"_s;
    QTest::newRow("webhook unknown format")
        << webhook + QStringList{u"add"_s, url, u"--format"_s, u"xml"_s}
        << u"--format takes discord or json"_s;
    // --format is tied to one verb, not to the webhook group: a webhook list refuses it just as a
    // rule does in the next row.
    QTest::newRow("format on a list") << webhook + QStringList{u"list"_s, u"--format=json"_s}
                                      << u"--format goes with alerts webhook add"_s;
    QTest::newRow("format on a rule") << add + QStringList{u"down"_s, u"--format=json"_s}
                                      << u"--format goes with alerts webhook add"_s;
    QTest::newRow("webhook remove without id")
        << webhook + QStringList{u"remove"_s} << u"alerts webhook remove takes one webhook id"_s;
    QTest::newRow("webhook enable two ids") << webhook + QStringList{u"enable"_s, u"w1"_s, u"w2"_s}
                                            << u"alerts webhook enable takes one webhook id"_s;
    QTest::newRow("webhook list with an id")
        << webhook + QStringList{u"list"_s, u"w1"_s} << u"alerts webhook list takes no arguments"_s;
    QTest::newRow("webhook unknown verb") << webhook + QStringList{u"mute"_s}
                                          << u"alerts webhook takes add, list, remove or enable"_s;
    QTest::newRow("note on a webhook") << webhook + QStringList{u"add"_s, url, u"--note=x"_s}
                                       << u"--note goes with alerts rule add"_s;

    // The pattern has five characters, at offsets 0 to 4. Offset 5 is therefore its end, where the
    // closing bracket was still awaited.
    QTest::newRow("an invalid pattern")
        << add + QStringList{u"name"_s, u"([a-z"_s}
        << u"invalid name pattern at offset 5: missing terminating ] for character class"_s;
    QTest::newRow("no pattern") << add + QStringList{u"name"_s}
                                << u"alerts rule add name takes a pattern"_s;
    // A key hash must be given in full. Shortening by a prefix is for the ids of stored entries,
    // not for keys.
    QTest::newRow("not a key") << add + QStringList{u"key"_s, u"0cec"_s}
                               << u"not a key hash: 0cec"_s;
    QTest::newRow("two keys") << add + QStringList{u"key"_s, kKey, kKey}
                              << u"alerts rule add key takes one key hash"_s;
    QTest::newRow("no hysteresis") << add + QStringList{u"players"_s, u"5"_s, u"5"_s}
                                   << u"the count that re-arms must differ from the threshold"_s;
    QTest::newRow("one count")
        << add + QStringList{u"players"_s, u"5"_s}
        << u"alerts rule add players takes the count that fires and the count that re-arms, "
           u"e.g. players 60 50"_s;
    // Text that is no number and a number out of range are told apart: "x" gets this message, "0"
    // the one in the next row.
    QTest::newRow("days not a number")
        << add + QStringList{u"banned-address"_s, u"x"_s}
        << u"alerts rule add banned-address takes a number of days"_s;
    QTest::newRow("zero days") << add + QStringList{u"banned-address"_s, u"0"_s}
                               << u"the number of days must be 1 or more"_s;
    QTest::newRow("down with a value")
        << add + QStringList{u"down"_s, u"3"_s} << u"alerts rule add down takes no values"_s;
    QTest::newRow("unknown kind")
        << add + QStringList{u"weather"_s}
        << u"alerts rule add needs a kind: key, name, fleet-banned, banned-address, down or "
           u"players"_s;
    QTest::newRow("unknown verb") << QStringList{u"alerts"_s, u"mute"_s}
                                  << u"alerts takes list, rule add, rule list, rule remove, "
                                     u"webhook add, webhook list, webhook remove or webhook "
                                     u"enable"_s;
    QTest::newRow("remove without id")
        << QStringList{u"alerts rule remove"_s} << u"alerts rule remove takes one rule id"_s;
    // --since takes a date or a date with a time, never a word, and the message gives an example
    // of each form.
    QTest::newRow("bad since")
        << QStringList{u"alerts list"_s, u"--since=yesterday"_s}
        << u"--since needs a date such as 2024-05-01 or 2024-05-01T20:00:00Z"_s;
    QTest::newRow("since on a rule") << QStringList{u"alerts rule list"_s, u"--since=2024-05-01"_s}
                                     << u"--since goes with alerts list"_s;
    QTest::newRow("note on a list")
        << QStringList{u"alerts list"_s, u"--note=x"_s} << u"--note goes with alerts rule add"_s;
    // One message covers the options that aim a command at a server, so it lists them all although
    // only --host was given.
    QTest::newRow("a server")
        << QStringList{u"alerts list"_s, u"--host"_s, u"h"_s}
        << u"alerts keeps to the player store and connects to no server: it takes no --host, "
           u"--all, --server, --group, --script, --transcript, --scope, --for or --reason"_s;
  }
  // Parsing has two stages. ParseOptions must accept each row, the wrong ones too, as it knows
  // only the options' form. ParseAlertCommand then judges the meaning and gives the expected
  // error.
  void UsageIsCheckedFirst() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QString why;
    // ParseOptions takes the list as a program gets its arguments, with the program's name first,
    // so the name is put before the row's own.
    const std::optional<TOptions> options =
        ParseOptions(QStringList{u"korvane-cli"_s} + args, &why);
    QVERIFY2(options, qPrintable(why));
    // Even an unknown verb such as "alerts mute" must count as an alert command, or its error
    // would not come from the alert parser.
    QVERIFY(IsAlertCommand(*options));
    const std::optional<TAlertCommand> command = ParseAlertCommand(*options, &why);
    // For an accepted row this also requires that neither stage left any text in `why`. The next
    // line ties the result to it: a command comes back exactly when there is no error.
    QCOMPARE(why, error);
    QCOMPARE(command.has_value(), error.isEmpty());
  }

  // The program: a usage error is 4 and leaves no store behind; --note elsewhere is one too.
  void TheProgramStopsAtAUsageError() {
    // The list goes both ways: alert commands with a bad value or a server option, and other
    // commands (history, players) given an option that belongs to alerts.
    CheckUsageErrors(QDir(m_backends.Folder()).filePath(u"never/korvane.db"_s),
                     {{u"alerts"_s, u"rule"_s, u"add"_s, u"name"_s, u"([a-z"_s},
                      {u"history"_s, u"x"_s, u"--note=x"_s},
                      {u"alerts"_s, u"list"_s, u"--scope=all"_s},
                      {u"alerts"_s, u"webhook"_s, u"add"_s, u"mailto:a@b"_s},
                      {u"players"_s, u"--format=json"_s}});
  }

  // Rules are added, listed and removed on both databases; a removed one is gone.
  void RulesAreKeptInTheStore_data() { AddBackends(); }
  void RulesAreKeptInTheStore() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    // A SQLite location is taken as it is. For the other backend an empty database name fails the
    // test here, before a command is run on it.
    QVERIFY(location.kind == TStoreKind::SQLite || !location.database.isEmpty());
    const QString store = StoreText(location);
    // The key goes in as upper case and must come back as kKey, so the command, not the caller,
    // brings it to one form.
    const TCliResult key = RunCli(store, {u"alerts"_s, u"rule"_s, u"add"_s, u"key"_s,
                                          kKey.toUpper(), u"--note=smurf"_s, u"--json"_s});
    QCOMPARE(key.code, kExitDone);
    // value(0) gives an empty object when nothing was printed, so the comparisons below fail
    // instead of reading past the end.
    const QJsonObject added = JsonLines(key.out).value(0);
    QCOMPARE(added.value(u"kind"_s).toString(), u"key"_s);
    QCOMPARE(added.value(u"value"_s).toString(), kKey);
    QCOMPARE(added.value(u"note"_s).toString(), u"smurf"_s);
    // Here the values 10 and 8 are joined to the command words in one argument, and the program
    // splits them as well.
    QCOMPARE(RunCli(store, {u"alerts rule add players 10 8"_s}).code, kExitDone);

    const TCliResult listed = RunCli(store, {u"alerts"_s, u"rule"_s, u"list"_s, u"--json"_s});
    QCOMPARE(listed.code, kExitDone);
    QCOMPARE(JsonLines(listed.out).size(), 2);

    const QString id = added.value(u"id"_s).toString();
    QCOMPARE(RunCli(store, {u"alerts"_s, u"rule"_s, u"remove"_s, id}).code, kExitDone);
    // The same id a second time finds no rule. That is a refusal with its own exit code, neither a
    // success nor a usage error.
    QCOMPARE(RunCli(store, {u"alerts"_s, u"rule"_s, u"remove"_s, id}).code, kExitRefused);
    const QList<QJsonObject> left =
        JsonLines(RunCli(store, {u"alerts"_s, u"rule"_s, u"list"_s, u"--json"_s}).out);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].value(u"kind"_s).toString(), u"players"_s);
    const TCliResult alerts = RunCli(store, {u"alerts"_s, u"list"_s});
    QCOMPARE(alerts.code, kExitDone);
    // Rules alone raise no alerts. An empty list is a success that prints nothing at all, not even
    // a line saying so.
    QVERIFY(alerts.out.isEmpty());
  }

  // Destinations are added (once per URL), listed without their token, enabled and removed
  // on both databases.
  void WebhooksAreKeptInTheStore_data() { AddBackends(); }
  void WebhooksAreKeptInTheStore() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    QVERIFY(location.kind == TStoreKind::SQLite || !location.database.isEmpty());
    const QString store = StoreText(location);
    const QString url = u"https://chat.example:8443/api/webhooks/77/s3cr3tT0ken?wait=true"_s;
    const TCliResult added =
        RunCli(store, {u"alerts"_s, u"webhook"_s, u"add"_s, url, u"--format=discord"_s});
    QCOMPARE(added.code, kExitDone);
    // The same URL again succeeds but adds no second entry. This call names no format, and the one
    // stored first must stay: the listing below still says discord.
    QCOMPARE(RunCli(store, {u"alerts webhook add"_s, url, u"--json"_s}).code, kExitDone);
    const QList<QJsonObject> listed =
        JsonLines(RunCli(store, {u"alerts"_s, u"webhook"_s, u"list"_s, u"--json"_s}).out);
    // QCOMPARE leaves the test when the size differs, so listed[0] below is there to be read.
    QCOMPARE(listed.size(), 1);
    const QString id = listed[0].value(u"id"_s).toString();
    // Only scheme, host, port and the first part of the path are shown. The rest,
    // "webhooks/77/s3cr3tT0ken?wait=true", becomes one ellipsis, since whoever holds the full URL
    // can post to it.
    QCOMPARE(listed[0].value(u"url"_s).toString(), u"https://chat.example:8443/api/\u2026"_s);
    QCOMPARE(listed[0].value(u"format"_s).toString(), u"discord"_s);
    QCOMPARE(listed[0].value(u"state"_s).toString(), u"active"_s);
    QCOMPARE(listed[0].value(u"dropped"_s).toInteger(), 0);
    // isNull() is false for a key that is absent, so the listing must carry disabledAt with an
    // explicit null while the webhook is active.
    QVERIFY(listed[0].value(u"disabledAt"_s).isNull());
    QVERIFY(!added.out.contains("s3cr3t"));

    {
      // The webhook verbs are add, list, remove and enable, so disabling one and counting dropped
      // alerts is done on the store itself. The block closes this connection before the next
      // command opens the store.
      TStoreDatabase database(location);
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      QCOMPARE(database.DisableWebhook(id, u"HTTP 403: the webhook refuses us"_s, &error), true);
      QCOMPARE(database.AddWebhookDropped(id, 3, &error), true);
      // The store must still hold the full URL: it is shortened only when shown, or nothing could
      // be sent to it.
      QCOMPARE(database.Webhooks(&error).value_or(QList<TWebhookDestination>()).value(0).url, url);
    }
    const TCliResult disabled = RunCli(store, {u"alerts"_s, u"webhook"_s, u"list"_s});
    QCOMPARE(disabled.code, kExitDone);
    // The expected text stops at "(since " because the time after it differs in each run. The
    // three escaped bytes are the ellipsis in UTF-8.
    QVERIFY2(disabled.out.startsWith(id.toUtf8() +
                                     "  https://chat.example:8443/api/\xe2\x80\xa6  discord  "
                                     "disabled: HTTP 403: the webhook refuses us (since "),
             disabled.out.constData());
    QVERIFY2(disabled.out.endsWith("  dropped 3\n"), disabled.out.constData());

    QCOMPARE(RunCli(store, {u"alerts"_s, u"webhook"_s, u"enable"_s, id}).code, kExitDone);
    const QJsonObject enabled =
        JsonLines(RunCli(store, {u"alerts"_s, u"webhook"_s, u"list"_s, u"--json"_s}).out).value(0);
    QCOMPARE(enabled.value(u"state"_s).toString(), u"active"_s);
    // Enabling clears the disabled state but keeps the count of dropped alerts at 3.
    QCOMPARE(enabled.value(u"dropped"_s).toInteger(), 3);
    QCOMPARE(RunCli(store, {u"alerts"_s, u"webhook"_s, u"remove"_s, id}).code, kExitDone);
    QCOMPARE(RunCli(store, {u"alerts"_s, u"webhook"_s, u"remove"_s, id}).code, kExitRefused);
    // Enabling must not bring a removed webhook back: the unknown id is refused as it is for
    // remove.
    QCOMPARE(RunCli(store, {u"alerts"_s, u"webhook"_s, u"enable"_s, id}).code, kExitRefused);
    QVERIFY(RunCli(store, {u"alerts"_s, u"webhook"_s, u"list"_s}).out.isEmpty());
  }

  // An id is taken whole (any case) or by a prefix of four characters or more that names one
  // id alone; a shorter one, one several ids start with, or one no id starts with is refused
  // with a line that says which.
  void IdsAreTakenByAUniquePrefix_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("taken");  // empty: refused
    QTest::addColumn<QString>("error");
    // The first two ids share "abcd" and part at the fifth character, and the third shares nothing
    // with them. That gives a prefix that is ambiguous and others that are not.
    const QStringList rules{u"abcd1234-0000-4000-8000-000000000001"_s,
                            u"abcd5678-0000-4000-8000-000000000002"_s,
                            u"ef012345-0000-4000-8000-000000000003"_s};
    QTest::newRow("whole") << rules << rules[1] << rules[1] << QString();
    QTest::newRow("whole, upper case") << rules << rules[2].toUpper() << rules[2] << QString();
    QTest::newRow("four characters") << rules << u"ef01"_s << rules[2] << QString();
    // The fifth character decides: "abcd" starts two ids, but "abcd5" only the second. Case is
    // ignored for a prefix as for a whole id.
    QTest::newRow("a prefix, upper case") << rules << u"ABCD5"_s << rules[1] << QString();
    QTest::newRow("blanks around") << rules << u" abcd12 "_s << rules[0] << QString();
    // "ef0" starts only the third rule, yet it is refused: the least length holds even where the
    // prefix would be unique.
    QTest::newRow("too short") << rules << u"ef0"_s << QString()
                               << u"no alert rule ef0 (a shortened id needs 4 characters or "
                                  u"more)"_s;
    // The message names the candidates by their eight-character form, the same one the listings
    // show.
    QTest::newRow("ambiguous") << rules << u"abcd"_s << QString()
                               << u"abcd is ambiguous: it starts 2 alert rules (abcd1234, "
                                  u"abcd5678); give more of the id"_s;
    QTest::newRow("no such") << rules << u"abce"_s << QString() << u"no alert rule abce"_s;
    // Jobs are numbered: a whole number is itself even where it begins a longer one.
    const QStringList jobs{u"1"_s, u"12345"_s, u"12346"_s, u"23456"_s};
    // A whole match comes before both other rules. "1" is shorter than four characters and also
    // starts 12345 and 12346, but it is taken as job 1.
    QTest::newRow("job, whole and a prefix of others") << jobs << u"1"_s << u"1"_s << QString();
    // Only the start of an id counts: 12345 contains "2345" too, and yet 23456 is the only match.
    QTest::newRow("job, a prefix") << jobs << u"2345"_s << u"23456"_s << QString();
    QTest::newRow("job, ambiguous") << jobs << u"1234"_s << QString()
                                    << u"1234 is ambiguous: it starts 2 scheduled jobs (12345, "
                                       u"12346); give more of the id"_s;
  }
  void IdsAreTakenByAUniquePrefix() {
    QFETCH(QStringList, ids);
    QFETCH(QString, given);
    QFETCH(QString, taken);
    QFETCH(QString, error);
    QString refusal;
    // Jobs are numbered, rules are not.
    bool numbered = false;
    // The first id tells the two kinds of row apart: "1" reads as a number, "abcd1234-..." does
    // not. The result only picks the noun used in the messages.
    ids.value(0).toLongLong(&numbered);
    const std::optional<QString> id =
        ResolveId(given, ids, numbered ? u"scheduled job"_s : u"alert rule"_s, &refusal);
    // A refused row has an empty `taken`, which equals the fallback for no id. The comparison
    // after it makes sure that an id taken leaves no refusal text.
    QCOMPARE(id.value_or(QString()), taken);
    QCOMPARE(refusal, error);
  }

  // Ids are shown by eight characters, more where two share them, and whole when shorter.
  void IdsAreShownShort_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("apart") << QStringList{u"abcd1234-0000"_s, u"ef012345-0000"_s}
                           << QStringList{u"abcd1234"_s, u"ef012345"_s};
    // The first eight characters are "abcd1234" in both, so each grows to nine, where 5 and 6
    // differ. "f" is shorter than eight and is shown whole.
    QTest::newRow("sharing eight") << QStringList{u"abcd12345-0"_s, u"abcd12346-0"_s, u"f"_s}
                                   << QStringList{u"abcd12345"_s, u"abcd12346"_s, u"f"_s};
    // The first id ends after eight characters and can't grow, so only the second gets a ninth.
    // The short form "abcd1234" still means the first id, because a whole match wins over a
    // prefix.
    QTest::newRow("one a prefix of another") << QStringList{u"abcd1234"_s, u"abcd1234-0"_s}
                                             << QStringList{u"abcd1234"_s, u"abcd1234-"_s};
  }
  void IdsAreShownShort() {
    QFETCH(QStringList, ids);
    QFETCH(QStringList, shown);
    QStringList got;
    // ShortId needs the whole list beside the id, as the length depends on what the other ids
    // share with it.
    for (const QString& id : ids) got << ShortId(id, ids);
    QCOMPARE(got, shown);
    // Each shown id names its own id again.
    for (qsizetype i = 0; i < ids.size(); ++i) {
      // Forms shorter than the least prefix are not looked up again here; in these rows that is
      // "f" alone.
      if (shown[i].size() < kLeastIdPrefix) continue;
      QString error;
      QCOMPARE(ResolveId(shown[i], ids, u"alert rule"_s, &error), std::optional(ids[i]));
    }
  }

  // korvane-cli lists rules by their short ids and removes one by a unique prefix; a prefix
  // too short or shared is refused (3) with one line, and nothing is removed.
  void ARuleIsRemovedByAUniquePrefix_data() { AddBackends(); }
  void ARuleIsRemovedByAUniquePrefix() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    const QString store = StoreText(location);
    const QStringList ids{u"abcd1234-0000-4000-8000-000000000001"_s,
                          u"abcd5678-0000-4000-8000-000000000002"_s,
                          u"ef012345-0000-4000-8000-000000000003"_s};
    {
      TStoreDatabase database(location);
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      // The rules are written straight to the store because the ids must be known beforehand for
      // the prefixes below to be shared or unique. A server-down rule needs no further value.
      for (const QString& id : ids) {
        TAlertRule rule;
        rule.id = id;
        rule.kind = TAlertRuleKind::ServerDown;
        QVERIFY2(database.AddAlertRule(rule, &error), qPrintable(error));
      }
    }
    const TCliResult listed = RunCli(store, {u"alerts"_s, u"rule"_s, u"list"_s});
    QCOMPARE(listed.code, kExitDone);
    QStringList shown;
    // The id is the first column, and two blanks end it. The output's last newline leaves an empty
    // piece after the split, which is skipped.
    for (const QByteArray& line : listed.out.split('\n'))
      if (!line.isEmpty()) shown << QString::fromUtf8(line.left(line.indexOf("  ")));
    // Sorting keeps the order in which the rules are listed out of this check.
    shown.sort();
    QCOMPARE(shown, (QStringList{u"abcd1234"_s, u"abcd5678"_s, u"ef012345"_s}));

    // A failed check inside this lambda returns only from the lambda. The test would run on, so
    // each call is followed by a look at currentTestFailed().
    const auto refused = [&](const QString& given, const QString& says) {
      const TCliResult result = RunCli(store, {u"alerts"_s, u"rule"_s, u"remove"_s, given});
      QCOMPARE(result.code, kExitRefused);
      QVERIFY(result.out.isEmpty());
      const QStringList lines = QString::fromUtf8(result.err).split(u'\n', Qt::SkipEmptyParts);
      QCOMPARE(lines.size(), 1);
      QVERIFY2(lines[0].contains(says), qPrintable(lines[0]));
    };
    refused(u"abc"_s, u"no alert rule abc (a shortened id needs 4 characters or more)"_s);
    if (QTest::currentTestFailed()) return;
    // The expected text ends at the bracket, so the order of the ids named after it does not
    // matter.
    refused(u"abcd"_s, u"abcd is ambiguous: it starts 2 alert rules ("_s);
    if (QTest::currentTestFailed()) return;
    // Both refusals must have left the store alone, so all three rules are still listed.
    QCOMPARE(JsonLines(RunCli(store, {u"alerts"_s, u"rule"_s, u"list"_s, u"--json"_s}).out).size(),
             3);

    // The prefix is given in upper case, and the answer names the rule by its short id, not by the
    // text that was typed.
    const TCliResult removed = RunCli(store, {u"alerts"_s, u"rule"_s, u"remove"_s, u"ABCD5"_s});
    QVERIFY2(removed.code == kExitDone, removed.err.constData());
    QCOMPARE(removed.out, QByteArray("alert rule abcd5678 removed\n"));
    // The other abcd one is now the only one: four characters take it.
    QCOMPARE(RunCli(store, {u"alerts"_s, u"rule"_s, u"remove"_s, u"abcd"_s}).code, kExitDone);
    const QList<QJsonObject> left =
        JsonLines(RunCli(store, {u"alerts"_s, u"rule"_s, u"list"_s, u"--json"_s}).out);
    QCOMPARE(left.size(), 1);
    // JSON output carries the whole id, unlike the text listing above, so it is compared with the
    // full one.
    QCOMPARE(left[0].value(u"id"_s).toString(), ids[2]);
  }
};

QTEST_GUILESS_MAIN(TAlertCliTest)
#include "tst_alertcli.moc"
