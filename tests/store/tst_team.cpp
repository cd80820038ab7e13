/*
 * Starts a PostgreSQL server, has one login make a team's store on it, grants the other logins a
 * role each and then checks what every role can and cannot do. The server, store and roles are set
 * up once and shared by the tests, so rows use keys and ids of their own where a clash would
 * matter, and a changed ban limit is put back. Running the same rule through the client and
 * through psql shows whether the database itself keeps it. Two tests make further databases on the
 * same server, for a store without tables and for stores of an older schema.
 */
#include "storetesting.h"

#include "cli/exitcodes.h"
#include "store/storesql.h"
#include "support/clirunner.h"
#include "support/pgserver.h"
#include "support/testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// A team on one PostgreSQL store: four people and a watcher, each a login of their own. What
// each may do is decided by the database: every case is run through korvane-cli and through
// psql as that login. Only the logins are made by the superuser; the store is made by its
// owner, a login with CREATEROLE and nothing more.

namespace {
const QString kOwner = u"team_owner"_s;  // owns the store's tables
const QString kViewer = u"vera"_s;
const QString kModerator = u"mona"_s;
const QString kAdmin = u"adam"_s;
const QString kOwnerPerson = u"olga"_s;  // granted the owner role
const QString kWatcher = u"walt"_s;
const QString kCheater = u"203.0.113.9"_s;

// SQL text, not a number: the server works it out in milliseconds when the statement runs. now()
// stands still within a transaction, so a ban whose start and end both use it lasts exactly the
// time added.
const QString kNowMs = u"CAST(EXTRACT(EPOCH FROM now()) * 1000 AS BIGINT)"_s;

// Takes the end of the ban as SQL: "NULL" makes a permanent ban, kNowMs + " + 3600000" one of an
// hour. Each call of the statement makes a new ban_id, so it can be run by several logins on the
// same key.
QString BanSql(const QString& expires) {
  return u"INSERT INTO fleet_bans (ban_id, key_hash, scope, reason, operator_name, banned_at, "
         u"expires_at) VALUES (gen_random_uuid()::text, '%1', 'all', 'r', 'someone', %2, %3)"_s.arg(
             Key(0xb0), kNowMs, expires);
}

// A (role, action) case: what korvane-cli runs (none: no command does it) and what psql runs.
struct TAction {
  // Used in the row's label, but also compared with "alert rule" when the watcher's rows are
  // picked, so renaming that action changes which rows run.
  const char* name;
  QStringList cli;
  QString sql;
  QStringList allowed;  // the logins it is allowed to
};

// The table of rights. Viewer, moderator, admin and owner form a ladder, where each is allowed
// what the one before it is and more; the watcher stands beside it, with reading, recording and
// leases but no bans, rules or jobs. The same INSERT runs for several logins, so ids are generated
// instead of written out. The "team ban-limit" row sets 24 hours, the value a new store starts
// with (86400 seconds), so it does not disturb the tests that follow.
QList<TAction> Actions() {
  const QString key = Key(0xa0);
  return {
      {"read bans",
       {u"fleet-bans"_s},
       u"SELECT count(*) FROM fleet_bans"_s,
       {kViewer, kModerator, kAdmin, kOwnerPerson, kWatcher}},
      {"read audit",
       {u"audit"_s},
       u"SELECT count(*) FROM audit_log"_s,
       {kViewer, kModerator, kAdmin, kOwnerPerson, kWatcher}},
      {"read schedules",
       {u"schedule"_s, u"list"_s},
       u"SELECT count(*) FROM schedule_jobs"_s,
       {kViewer, kModerator, kAdmin, kOwnerPerson, kWatcher}},
      {"read addresses",
       {},
       u"SELECT address FROM player_addresses"_s,
       {kAdmin, kOwnerPerson, kWatcher}},
      {"record audit",
       {},
       u"INSERT INTO audit_log VALUES (gen_random_uuid()::text, 0, 's', 'x', 'kick 1', '', '', "
       u"'')"_s,
       {kModerator, kAdmin, kOwnerPerson, kWatcher}},
      {"fleet ban 1h",
       {u"fleet-ban"_s, key, u"--scope"_s, u"all"_s, u"--for"_s, u"1h"_s, u"--reason"_s, u"r"_s},
       BanSql(kNowMs + u" + 3600000"_s),
       {kModerator, kAdmin, kOwnerPerson}},
      {"fleet ban permanent",
       {u"fleet-ban"_s, key, u"--scope"_s, u"all"_s, u"--reason"_s, u"r"_s},
       BanSql(u"NULL"_s),
       {kAdmin, kOwnerPerson}},
      {"alert rule",
       {u"alerts"_s, u"rule"_s, u"add"_s, u"down"_s},
       u"INSERT INTO alert_rules VALUES (gen_random_uuid()::text, 'down', '', '', 0, 0, 'x', "
       u"0)"_s,
       {kAdmin, kOwnerPerson}},
      {"webhooks",
       {u"alerts"_s, u"webhook"_s, u"list"_s},
       u"SELECT url FROM webhooks"_s,
       {kAdmin, kOwnerPerson, kWatcher}},
      {"schedule job",
       {u"schedule"_s, u"add"_s, u"--every"_s, u"15m"_s, u"--command"_s, u"exec x"_s},
       u"INSERT INTO schedule_jobs (every_minutes, at_minute, days, time_zone, warn_minutes, "
       u"warn_text, run_condition, min_players, server, group_name, command, grace_minutes, "
       u"missed, since_ms, operator_name, created_at) VALUES (15, -1, 127, 'UTC', '', '', "
       u"'always', 0, '', '', 'exec x', 5, 'collapse', 0, 'x', 0)"_s,
       {kAdmin, kOwnerPerson}},
      {"team list",
       {u"team"_s, u"list"_s},
       u"SELECT * FROM korvane_team_members()"_s,
       {kOwnerPerson}},
      {"team ban-limit",
       {u"team"_s, u"ban-limit"_s, u"24h"_s},
       u"UPDATE team_settings SET moderator_ban_limit_seconds = 86400"_s,
       {kOwnerPerson}},
      {"lease",
       {},
       u"INSERT INTO server_leases VALUES (gen_random_uuid()::text, 'h', 0, 0)"_s,
       {kOwnerPerson, kWatcher}},
  };
}
}  // namespace

// Qt Test calls initTestCase first and skips the other tests if it fails; the rest run in the
// order they are declared, on this one object. As() turns a login into a location, and Cli() and
// Psql() run a command or a statement as that login.
class TTeamTest : public QObject {
  Q_OBJECT

  TPgServer m_pg;
  TStoreLocation m_store;  // the team's store, as its owner opens it
  QTemporaryDir m_config;  // a settings.ini naming another operator

  // Works on a copy, so m_store keeps its own user. A location without a database name counts as
  // "none given" and is replaced by the team's store, which is what lets callers leave the
  // argument out.
  TStoreLocation As(const QString& login, TStoreLocation location = {}) const {
    if (location.database.isEmpty()) location = m_store;
    location.user = login;
    return location;
  }
  // Every run is pointed at m_config for its settings, so once initTestCase has written the forged
  // OperatorName there, each command sees it.
  TCliResult Cli(const QString& login, const QStringList& args,
                 const TStoreLocation& location = {}) {
    TCliRun run;
    run.configHome = m_config.path();
    return RunCli(StoreText(As(login, location)), args, run);
  }
  // Returns psql's exit code, 0 for success, and puts what it printed in output. Of the location
  // only the database name is used: the login is passed separately and the server is m_pg.
  int Psql(const QString& login, const QString& sql, QString* output,
           const TStoreLocation& location = {}) {
    return m_pg.Psql(login, (location.database.isEmpty() ? m_store : location).database, sql,
                     output);
  }
  // A refusal as psql shows it: a grant's (42501) or the rules' (42K01).
  static bool Refused(const QString& output) {
    // Matching the SQLSTATE keeps other failures out: a statement with a misspelt column also
    // fails, but with another code.
    return output.contains(u"ERROR:  42501:"_s) || output.contains(u"ERROR:  42K01:"_s);
  }
  // Trimming takes off the final newline, so a message can be compared whole, and a newline still
  // found in it means a second line.
  static QString Err(const TCliResult& result) { return QString::fromUtf8(result.err).trimmed(); }

 private Q_SLOTS:
  // The order matters: logins must exist before a role can be granted to them, and the store must
  // have been made before there is a team to grant roles in.
  void initTestCase() {
    QString error;
    QVERIFY2(m_pg.Start(&error), qPrintable(error));
    // Granting a team role means granting a database role, which a login that is no superuser
    // needs CREATEROLE for.
    QVERIFY2(m_pg.CreateLogin(kOwner, u"CREATEROLE"_s, &error), qPrintable(error));
    for (const QString& login : {kViewer, kModerator, kAdmin, kOwnerPerson, kWatcher})
      QVERIFY2(m_pg.CreateLogin(login, {}, &error), qPrintable(error));
    QVERIFY2(m_pg.NewDatabase(&m_store, &error, kOwner), qPrintable(error));
    // The owner makes the store; an owner's commands give the roles.
    const TCliResult made = Cli(kOwner, {u"team"_s, u"whoami"_s});
    // This first command finds an empty database, makes the store in it and then answers. The
    // limit of 24 hours in the answer is the one the store starts with.
    QVERIFY2(made.code == kExitDone, made.err.constData());
    QCOMPARE(QString::fromUtf8(made.out).trimmed(),
             u"Team store: team_owner (owner), owns the store; moderators ban for at most "
             u"24 hours"_s);
    const QList<std::pair<QString, QString>> roles = {{kViewer, u"viewer"_s},
                                                      {kModerator, u"moderator"_s},
                                                      {kAdmin, u"admin"_s},
                                                      {kOwnerPerson, u"owner"_s},
                                                      {kWatcher, u"watcher"_s}};
    for (const auto& [login, role] : roles) {
      // Granted by the store's owner, since nobody holds the owner role before this loop has run.
      const TCliResult granted = Cli(kOwner, {u"team"_s, u"grant"_s, login, role});
      QVERIFY2(granted.code == kExitDone, granted.err.constData());
    }
    // Written after the roles are given. The name in it should count for nothing when a member of
    // the team acts, and AForgedAuthorIsOverruled looks for it.
    QVERIFY(m_config.isValid() && QDir(m_config.path()).mkpath(u"korvane"_s));
    WriteFile(m_config.filePath(u"korvane/settings.ini"_s),
              "[Settings]\nOperatorName=Mallory the Forger\n");
  }

  // Every action, as each login: korvane-cli exits 0 or 6 with one line, and psql is held to
  // the same rule.
  void EachRoleMayDoWhatItsRowSays_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QStringList>("cli");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("allowed");
    for (const TAction& action : Actions())
      for (const QString& login : {kViewer, kModerator, kAdmin, kOwnerPerson, kWatcher}) {
        // The watcher's rows: what it does, and a few things it must not.
        if (login == kWatcher && action.cli.size() > 1 && !action.allowed.contains(kWatcher) &&
            QString::fromLatin1(action.name) != u"alert rule"_s)
          continue;
        QTest::addRow("%s: %s", qPrintable(login), action.name)
            << login << action.cli << action.sql << action.allowed.contains(login);
      }
  }
  void EachRoleMayDoWhatItsRowSays() {
    QFETCH(QString, login);
    QFETCH(QStringList, cli);
    QFETCH(QString, sql);
    QFETCH(bool, allowed);
    // An action without a command is checked through psql alone.
    if (!cli.isEmpty()) {
      const TCliResult result = Cli(login, cli);
      // A refusal by role has an exit code of its own, so a lost connection or a bad argument
      // cannot pass for one.
      QVERIFY2(result.code == (allowed ? kExitDone : kExitRoleRefused),
               qPrintable(u"exit %1: %2"_s.arg(result.code).arg(Err(result))));
      if (!allowed) {
        QVERIFY2(Err(result).startsWith(u"korvane-cli: Refused by the team store: "_s),
                 qPrintable(Err(result)));
        QCOMPARE(Err(result).count(u'\n'), 0);
        // The database's own error line must not show through; the user gets the client's wording.
        QVERIFY(!Err(result).contains(u"ERROR"_s));
      }
    }
    QString output;
    // Runs whatever the command did, so a right that is held back only by korvane-cli would be
    // found out here.
    const int code = Psql(login, sql, &output);
    if (allowed) {
      QVERIFY2(code == 0, qPrintable(output));
    } else {
      // A failure alone is not enough: it must be a refusal, or a mistake in the row's SQL would
      // look like a right withheld.
      QVERIFY2(code != 0 && Refused(output), qPrintable(output));
    }
  }

  // The author is the login, whatever a client writes: overruled on insert and on a close,
  // and korvane-cli's OperatorName does not count on a team's store.
  void AForgedAuthorIsOverruled() {
    QString output;
    // The insert succeeds although it names olga: a forged author is replaced, not turned down.
    // The query that follows finds mona.
    QCOMPARE(
        Psql(kModerator,
             u"INSERT INTO audit_log VALUES ('forged-1', 0, 's', 'olga', 'kick 3', '', '', '')"_s,
             &output),
        0);
    QCOMPARE(TPeek(As(kAdmin))
                 .Value(u"SELECT operator_name FROM audit_log WHERE entry_id = 'forged-1'"_s),
             kModerator);
    QCOMPARE(Psql(kModerator,
                  u"INSERT INTO ban_ledger VALUES ('ledger-1', 'k', 's', 'perm', 'r', 'olga', 1, "
                  u"NULL, NULL)"_s,
                  &output),
             0);
    // Closed by another login than the one that made the entry, so the two columns can be told
    // apart: the row should read "mona adam", the author left as it was and the closer taken from
    // the login, with olga in neither.
    QCOMPARE(Psql(kAdmin,
                  u"UPDATE ban_ledger SET closed_at = 2, closed_by = 'olga' WHERE entry_id = "
                  u"'ledger-1'"_s,
                  &output),
             0);
    QCOMPARE(
        TPeek(As(kAdmin))
            .Column(u"SELECT operator_name || ' ' || closed_by FROM ban_ledger WHERE entry_id = "
                    u"'ledger-1'"_s),
        QStringList{u"mona adam"_s});
    // An author column is no one's to change afterwards.
    QVERIFY(Psql(kAdmin, u"UPDATE ban_ledger SET operator_name = 'olga'"_s, &output) != 0 &&
            Refused(output));

    const TCliResult banned =
        Cli(kModerator, {u"--json"_s, u"fleet-ban"_s, Key(0xf0), u"--scope"_s, u"all"_s, u"--for"_s,
                         u"2h"_s, u"--reason"_s, u"forged"_s});
    // The settings name another operator, yet the ban is reported under the login.
    QCOMPARE(banned.code, kExitDone);
    QCOMPARE(JsonLines(banned.out).value(0).value(u"operator"_s).toString(), kModerator);
    // The store's own login is not held by the rules (it could change its tables anyway): a
    // store of one login keeps the author it is given.
    const TCliResult own = Cli(kOwner, {u"--json"_s, u"fleet-ban"_s, Key(0xf1), u"--scope"_s,
                                        u"all"_s, u"--reason"_s, u"own"_s});
    // Here the name from settings.ini does come through, because this login owns the tables.
    QCOMPARE(own.code, kExitDone);
    QCOMPARE(JsonLines(own.out).value(0).value(u"operator"_s).toString(), u"Mallory the Forger"_s);
  }

  // The moderators' limit is the store's: 24 hours at first, then what an owner sets.
  void AModeratorBansWithinTheTeamsLimit_data() {
    QTest::addColumn<QString>("limit");  // set by an owner first; empty: as it is
    QTest::addColumn<QString>("longest");
    QTest::addColumn<QString>("tooLong");
    QTest::addColumn<QString>("says");
    // An empty limit leaves the store as it is, so this row tests the value a new store starts
    // with.
    QTest::newRow("24 hours") << QString() << u"24h"_s << u"25h"_s << u"24 hours"_s;
    QTest::newRow("set to 12 hours") << u"12h"_s << u"12h"_s << u"13h"_s << u"12 hours"_s;
    // 90 minutes is no whole number of hours, so the message has to give minutes, where 12h is
    // given as "12 hours".
    QTest::newRow("set to 90 minutes") << u"90m"_s << u"90m"_s << u"91m"_s << u"90 minutes"_s;
  }
  void AModeratorBansWithinTheTeamsLimit() {
    QFETCH(QString, limit);
    QFETCH(QString, longest);
    QFETCH(QString, tooLong);
    QFETCH(QString, says);
    if (!limit.isEmpty()) {
      // The moderator tries first and is refused: the limit cannot be raised by those it binds.
      // Then an owner sets it.
      QCOMPARE(Cli(kModerator, {u"team"_s, u"ban-limit"_s, limit}).code, kExitRoleRefused);
      QCOMPARE(Cli(kOwnerPerson, {u"team"_s, u"ban-limit"_s, limit}).code, kExitDone);
    }
    // Uses the same key each time; a further ban on a key that is already banned is accepted, so
    // the calls do not get in each other's way.
    const auto ban = [&](const QString& time) {
      return Cli(kModerator, {u"fleet-ban"_s, Key(0xc0), u"--scope"_s, u"all"_s, u"--for"_s, time,
                              u"--reason"_s, u"limit"_s});
    };
    const TCliResult refused = ban(tooLong);
    QCOMPARE(refused.code, kExitRoleRefused);
    QCOMPARE(Err(refused),
             u"korvane-cli: Refused by the team store: a moderator may ban for at most "_s + says);
    QString output;
    // For "25h" this gives 90000 seconds, added below as 90000000 milliseconds; for "91m" it is
    // 5460 seconds, or 5460000 milliseconds.
    const qint64 seconds = *ParseSeconds(tooLong);
    QVERIFY(Psql(kModerator, BanSql(kNowMs + u" + %1"_s.arg(seconds * 1000)), &output) != 0);
    // The database's message carries the same words as the client's refusal above, after its code
    // 42K01.
    QVERIFY2(output.contains(u"42K01: a moderator may ban for at most "_s + says),
             qPrintable(output));
    // The limit itself is still allowed: with 24 hours set, 24h passes and 25h does not.
    QCOMPARE(ban(longest).code, kExitDone);
    // An admin's are as long as he likes.
    QCOMPARE(Cli(kAdmin, {u"fleet-ban"_s, Key(0xc0), u"--scope"_s, u"all"_s, u"--for"_s, u"30d"_s,
                          u"--reason"_s, u"long"_s})
                 .code,
             kExitDone);
    // Puts the limit back for the tests that follow; AnOwnerManagesTheTeam expects 86400 seconds.
    QCOMPARE(Cli(kOwnerPerson, {u"team"_s, u"ban-limit"_s, u"24h"_s}).code, kExitDone);
  }

  // A lower rank never ends what a higher one did; each case on a key of its own.
  void RevocationFollowsRank_data() {
    // Each row names who bans, who tries to revoke, and the words of the refusal. Equal rank is
    // not enough for a moderator, who may revoke their own bans but not those of another
    // moderator, whereas an owner may revoke an admin's.
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("revoker");
    QTest::addColumn<QString>("refusal");  // empty: revoked
    QTest::newRow("moderator, own") << kModerator << kModerator << QString();
    QTest::newRow("moderator, another moderator's") << kModerator << u"mod2"_s
                                                    << u"a moderator may revoke only their own "
                                                       u"fleet bans"_s;
    QTest::newRow("moderator, admin's")
        << kAdmin << kModerator << u"a moderator may revoke only their own fleet bans"_s;
    QTest::newRow("admin, own") << kAdmin << kAdmin << QString();
    QTest::newRow("admin, moderator's") << kModerator << kAdmin << QString();
    QTest::newRow("admin, owner's") << kOwnerPerson << kAdmin
                                    << u"an admin may revoke only their own fleet bans and "
                                       u"moderators'"_s;
    QTest::newRow("owner, admin's") << kAdmin << kOwnerPerson << QString();
    // Below moderator the message differs: it says which role is needed and names the login and
    // the role it has.
    QTest::newRow("viewer, moderator's")
        << kModerator << kViewer << u"revoking fleet bans needs a moderator (vera is a viewer)"_s;
  }
  void RevocationFollowsRank() {
    QFETCH(QString, author);
    QFETCH(QString, revoker);
    QFETCH(QString, refusal);
    // Static, so it goes on counting from row to row: the first row gets Key(0x301), the second
    // Key(0x302). With a shared key, fleet-unban could meet bans left by earlier rows.
    static int next = 0x300;
    const QString key = Key(++next);
    // This second moderator is not among the logins made in initTestCase. One row names it, so it
    // is created and granted once, when that row runs.
    if (revoker == u"mod2"_s) {
      QString error;
      QVERIFY2(m_pg.CreateLogin(revoker, {}, &error), qPrintable(error));
      QCOMPARE(Cli(kOwnerPerson, {u"team"_s, u"grant"_s, revoker, u"moderator"_s}).code, kExitDone);
    }
    QCOMPARE(Cli(author, {u"fleet-ban"_s, key, u"--scope"_s, u"all"_s, u"--for"_s, u"1h"_s,
                          u"--reason"_s, u"rank"_s})
                 .code,
             kExitDone);
    const TCliResult result = Cli(revoker, {u"--json"_s, u"fleet-unban"_s, key});
    if (refusal.isEmpty()) {
      QVERIFY2(result.code == kExitDone, result.err.constData());
      // The key is this row's own and has one ban, so exactly one is revoked.
      QCOMPARE(JsonLines(result.out).value(0).value(u"revoked"_s).toInt(), 1);
    } else {
      QCOMPARE(result.code, kExitRoleRefused);
      QCOMPARE(Err(result), u"korvane-cli: Refused by the team store: "_s + refusal);
    }
    // psql is held to it too: the ban is still there to revoke, or was revoked.
    QString output;
    // After a successful fleet-unban the revocation is already there, and ON CONFLICT DO NOTHING
    // lets the insert end with code 0 without adding a second. After a refusal there is none yet,
    // so the insert is a real attempt and must be turned down.
    const int code = Psql(revoker,
                          u"INSERT INTO fleet_ban_revocations SELECT ban_id, 0, 'x' FROM "
                          u"fleet_bans WHERE key_hash = '%1' ON CONFLICT DO NOTHING"_s.arg(key),
                          &output);
    QVERIFY2(refusal.isEmpty() ? code == 0 : code != 0 && Refused(output), qPrintable(output));
    // Looks at the outcome after both attempts: one revocation if the revoker was entitled to it,
    // none if either way had let a refused one through.
    QCOMPARE(TPeek(As(kAdmin))
                 .Value(u"SELECT count(*) FROM fleet_ban_revocations r JOIN "
                        u"fleet_bans b USING (ban_id) WHERE b.key_hash = '%1'"_s.arg(key)),
             refusal.isEmpty() ? u"1"_s : u"0"_s);
  }

  // Addresses are an admin's: a viewer's and a moderator's history has none and does not fail,
  // while a moderator still records them (through the owner's function).
  void OnlyAdminsReadAddresses_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("sees");
    QTest::newRow("viewer") << kViewer << false;
    QTest::newRow("moderator") << kModerator << false;
    QTest::newRow("admin") << kAdmin << true;
    QTest::newRow("owner") << kOwnerPerson << true;
  }
  void OnlyAdminsReadAddresses() {
    QFETCH(QString, login);
    QFETCH(bool, sees);
    {
      // In a block of its own, so the moderator's store object is gone before the commands below
      // read what it wrote.
      TStoreDatabase moderator(As(kModerator));
      QString error;
      QVERIFY2(moderator.Open(&error), qPrintable(error));
      // Runs again for each row with the same player, name and address. The checks below still
      // expect one name and at most one address, so repeats must not pile up.
      QVERIFY2(
          moderator.Write({List(u"alpha"_s, At(0), {{Key(0xad), u"Sneaky"_s, kCheater + u":1"_s}})},
                          &error),
          qPrintable(error));
    }
    // The player is searched for by name and by key, the two ways that work for every role.
    for (const QString& text : {u"Sneaky"_s, Key(0xad)}) {
      const TCliResult result = Cli(login, {u"--json"_s, u"history"_s, text});
      QVERIFY2(result.code == kExitDone, result.err.constData());
      const QList<QJsonObject> players = JsonLines(result.out);
      QCOMPARE(players.size(), 1);
      QCOMPARE(players[0].value(u"names"_s).toArray().size(), 1);
      // toArray() gives an empty array for a missing field too, so this passes whether the field
      // is left out or empty.
      QCOMPARE(players[0].value(u"addresses"_s).toArray().size(), sees ? 1 : 0);
      // Searches the raw output, so the address may not turn up under another field either.
      QCOMPARE(result.out.contains(kCheater.toUtf8()), sees);
    }
    // Nor is one found by it.
    const TCliResult byAddress = Cli(login, {u"--json"_s, u"history"_s, kCheater});
    // For a viewer or moderator the search by address succeeds and finds nothing. An error here
    // would tell them more than an empty answer does.
    QCOMPARE(byAddress.code, kExitDone);
    QCOMPARE(JsonLines(byAddress.out).size(), sees ? 1 : 0);
  }

  // The team is an owner's: granted, listed and revoked; a login name is an identifier, never
  // SQL, and a login that is not there is said so.
  void AnOwnerManagesTheTeam() {
    QString error;
    // The apostrophe would end an SQL string if the name were pasted in unquoted, so every command
    // on this login also tests the quoting.
    const QString odd = u"o'neil"_s;
    QVERIFY2(m_pg.CreateLogin(odd, {}, &error), qPrintable(error));
    // An admin, one rank below owner, cannot grant even the lowest role.
    QCOMPARE(Cli(kAdmin, {u"team"_s, u"grant"_s, odd, u"viewer"_s}).code, kExitRoleRefused);
    const TCliResult granted =
        Cli(kOwnerPerson, {u"--json"_s, u"team"_s, u"grant"_s, odd, u"moderator"_s});
    QVERIFY2(granted.code == kExitDone, granted.err.constData());
    // The whole object is compared, so a field added to the answer has to be added here. The limit
    // is 24 * 3600 = 86400 seconds, as long as earlier tests have put it back.
    const QJsonObject whoami{{u"login"_s, odd},
                             {u"role"_s, u"moderator"_s},
                             {u"storeOwner"_s, false},
                             {u"moderatorBanLimitSeconds"_s, 86400}};
    QCOMPARE(JsonLines(Cli(odd, {u"--json"_s, u"team"_s, u"whoami"_s}).out),
             QList<QJsonObject>{whoami});
    // A new role takes the place of the old.
    QCOMPARE(Cli(kOwnerPerson, {u"team"_s, u"grant"_s, odd, u"admin"_s}).code, kExitDone);
    const TCliResult listed = Cli(kOwnerPerson, {u"--json"_s, u"team"_s, u"list"_s});
    QCOMPARE(listed.code, kExitDone);
    QStringList members;
    for (const QJsonObject& member : JsonLines(listed.out))
      members << member.value(u"login"_s).toString() + u' ' + member.value(u"role"_s).toString();
    // Looks for three members and does not compare the whole list, because other tests add logins,
    // such as mod2, to the same team. The store's owner is listed as an owner without having been
    // granted the role.
    QVERIFY2(members.contains(odd + u" admin"_s) && members.contains(kOwner + u" owner"_s) &&
                 members.contains(kWatcher + u" watcher"_s),
             qPrintable(members.join(u", "_s)));
    // Takes away the role but leaves the login, which can still connect and is told that it holds
    // none.
    QCOMPARE(Cli(kOwnerPerson, {u"team"_s, u"revoke"_s, odd}).code, kExitDone);
    const TCliResult none = Cli(odd, {u"fleet-bans"_s});
    QCOMPARE(none.code, kExitRoleRefused);
    QCOMPARE(Err(none),
             u"korvane-cli: Refused by the team store: o'neil holds no role in the team store; an "
             u"owner grants one"_s);

    const TCliResult nobody = Cli(kOwnerPerson, {u"team"_s, u"grant"_s, u"zed"_s, u"viewer"_s});
    // An unknown login is a plain refusal, with another exit code than a role that does not reach
    // far enough.
    QCOMPARE(nobody.code, kExitRefused);
    QCOMPARE(Err(nobody),
             u"korvane-cli: there is no login zed: the database's administrator "
             u"creates it (createuser)"_s);
    QString output;
    // Calls the function directly, past the client's own handling. The name holds a double quote,
    // which would end a quoted identifier; the error "there is no login" shows that the whole text
    // was looked up as a name.
    QVERIFY(Psql(kOwnerPerson,
                 u"SELECT korvane_team_grant('x\"; DROP TABLE fleet_bans; --', 'viewer')"_s,
                 &output) != 0);
    QVERIFY2(output.contains(u"there is no login"_s), qPrintable(output));
    // A role outside the team's five is turned down, even for an owner.
    QVERIFY(Psql(kOwnerPerson, u"SELECT korvane_team_grant('vera', 'superuser')"_s, &output) != 0);
    // to_regclass gives NULL for a table that does not exist, so "true" means that the DROP TABLE
    // in the name was never run.
    QCOMPARE(TPeek(As(kAdmin)).Value(u"SELECT to_regclass('fleet_bans') IS NOT NULL"_s), u"true"_s);
    // The store's owner holds its rights by owning it.
    QCOMPARE(Cli(kOwnerPerson, {u"team"_s, u"revoke"_s, kOwner}).out,
             QByteArray("team_owner held no role\n"));
  }

  // A login that does not own the store never makes or changes a table: it opens a store that
  // is there as it is, and is told clearly what it cannot do.
  void OnlyTheOwnerMakesOrUpgradesTheStore() {
    const TCliResult current = Cli(kAdmin, {u"team"_s, u"whoami"_s});
    QCOMPARE(current.code, kExitDone);
    // Compares the part before the first semicolon, which leaves the ban limit out of it.
    QCOMPARE(QString::fromUtf8(current.out).section(u';', 0, 0), u"Team store: adam (admin)"_s);

    // A second database on the same server: logins and roles belong to the server and hold here
    // too, but this database has no tables.
    TStoreLocation empty;
    QString error;
    QVERIFY2(m_pg.NewDatabase(&empty, &error, kOwner), qPrintable(error));
    const TCliResult none = Cli(kAdmin, {u"fleet-bans"_s}, empty);
    // Counts as a failed connection, not as a refusal by role, because the store cannot even be
    // opened.
    QCOMPARE(none.code, kExitConnection);
    QVERIFY2(Err(none).contains(u"holds no player store yet, and this login cannot make it"_s),
             none.err.constData());

    {
      // Builds a store of schema version 9 by hand, as its owner: the version is recorded, then
      // the migrations 1 to 9 are run in order, each building on the tables the ones before it
      // left.
      TPeek owner(As(kOwner, empty));
      QVERIFY(owner.Exec(u"CREATE TABLE store_version (version INTEGER NOT NULL)"_s));
      QVERIFY(owner.Exec(u"INSERT INTO store_version VALUES (9)"_s));
      for (int version = 1; version <= 9; ++version)
        for (const QString& statement : StoreMigration(version, TStoreKind::PostgreSQL))
          QVERIFY2(owner.Exec(statement), qPrintable(statement));
      // New tables give other logins no rights. Without this grant adam could not read the version
      // and would get a different error from the one tested here. The role itself exists already,
      // as roles are shared by the whole server.
      QVERIFY(owner.Exec(u"GRANT SELECT ON ALL TABLES IN SCHEMA public TO korvane_viewer"_s));
    }
    const TCliResult old = Cli(kAdmin, {u"fleet-bans"_s}, empty);
    QCOMPARE(old.code, kExitConnection);
    QVERIFY2(Err(old).endsWith(u"has schema version 9 and this Korvane needs %1: its owner, "
                               u"team_owner, opens it once with this Korvane to upgrade it"_s.arg(
                                   kStoreSchemaVersion)),
             old.err.constData());
    // Still 9: the attempt by a login that is not the owner has left the store as it was.
    QCOMPARE(TPeek(As(kOwner, empty)).Value(u"SELECT max(version) FROM store_version"_s), u"9"_s);
  }

  // A store made before teams, by its one login: that login migrates it and becomes its owner;
  // every row keeps its author text, and what it made ranks as an owner's.
  void AStoreOfSchemaNineMigratesWithItsRows() {
    TStoreLocation old;
    QString error;
    QVERIFY2(m_pg.NewDatabase(&old, &error, kOwner), qPrintable(error));
    // Each of these gets exactly one row below, which is what the count after the migration relies
    // on.
    const QStringList tables = {u"audit_log"_s,   u"ban_ledger"_s,       u"fleet_bans"_s,
                                u"alert_rules"_s, u"webhooks"_s,         u"schedule_jobs"_s,
                                u"players"_s,     u"schedule_requests"_s};
    {
      TPeek owner(As(kOwner, old));
      QVERIFY(owner.Exec(u"CREATE TABLE store_version (version INTEGER NOT NULL)"_s));
      QVERIFY(owner.Exec(u"INSERT INTO store_version VALUES (9)"_s));
      for (int version = 1; version <= 9; ++version)
        for (const QString& statement : StoreMigration(version, TStoreKind::PostgreSQL))
          QVERIFY2(owner.Exec(statement), qPrintable(statement));
      // Most of these give values without naming columns, so they depend on the column order of
      // schema version 9. Key(0x99) is the ban that is revoked at the end.
      for (const QString& row : {
               u"INSERT INTO audit_log VALUES ('a1', 1, 's', 'ann', 'kick 3', '', '', 'ok')"_s,
               u"INSERT INTO ban_ledger VALUES ('l1', 'k', 's', 'perm', 'r', 'ann', 1, 2, 'bob')"_s,
               u"INSERT INTO fleet_bans VALUES ('b1', '%1', 'all', 'r', 'ann', 1, NULL)"_s.arg(
                   Key(0x99)),
               u"INSERT INTO alert_rules VALUES ('r1', 'down', '', '', 0, 0, 'ann', 1)"_s,
               u"INSERT INTO webhooks VALUES ('w1', 'https://example.invalid/t', 'json', 'ann', "
               u"1, NULL, NULL, 0)"_s,
               u"INSERT INTO schedule_jobs (job_id, every_minutes, at_minute, days, time_zone, "
               u"warn_minutes, warn_text, run_condition, min_players, server, group_name, "
               u"command, grace_minutes, missed, since_ms, operator_name, created_at) VALUES "
               u"(7, 15, -1, 127, 'UTC', '', '', 'always', 0, '', '', 'exec x', 5, 'collapse', "
               u"0, 'ann', 1)"_s,
               u"INSERT INTO schedule_requests VALUES (7, 5, 'ann')"_s,
               u"INSERT INTO players VALUES ('%1', 1, 2, 'Old', '1.2.3.4')"_s.arg(Key(0x99)),
           })
        QVERIFY2(owner.Exec(row), qPrintable(row));
    }
    // Any command that opens the store as its owner migrates it; whoami is enough.
    const TCliResult migrated = Cli(kOwner, {u"team"_s, u"whoami"_s}, old);
    QVERIFY2(migrated.code == kExitDone, migrated.err.constData());
    TPeek peek(As(kOwner, old));
    QCOMPARE(peek.Value(u"SELECT max(version) FROM store_version"_s),
             QString::number(kStoreSchemaVersion));
    // One row in each table, as before: nothing was lost or copied twice.
    for (const QString& table : tables)
      QCOMPARE(peek.Value(u"SELECT count(*) FROM "_s + table), u"1"_s);
    for (const QString& table : {u"audit_log"_s, u"fleet_bans"_s, u"alert_rules"_s, u"webhooks"_s,
                                 u"schedule_jobs"_s, u"schedule_requests"_s})
      QCOMPARE(peek.Value(u"SELECT operator_name FROM "_s + table), u"ann"_s);
    QCOMPARE(peek.Value(u"SELECT closed_by FROM ban_ledger"_s), u"bob"_s);
    // The text author stays "ann", but ann is no login the database knows. Rank is judged by these
    // two columns, which the migration fills with the store's owner, and that is why adam is
    // refused below.
    QCOMPARE(peek.Column(u"SELECT author_login || ' ' || author_role FROM fleet_bans"_s),
             QStringList{u"team_owner owner"_s});
    // The old job's author is the owner: korvane-watch still runs it.
    QCOMPARE(peek.Value(u"SELECT korvane_may_run(author_login) FROM schedule_jobs"_s), u"true"_s);
    // The owner's old ban is beyond an admin.
    const TCliResult unban = Cli(kAdmin, {u"fleet-unban"_s, Key(0x99)}, old);
    QCOMPARE(unban.code, kExitRoleRefused);
    // Olga can revoke it, as an owner may end an owner's ban. Her role was granted in the team's
    // first database and counts here too, since roles belong to the server.
    QCOMPARE(Cli(kOwnerPerson, {u"fleet-unban"_s, Key(0x99)}, old).code, kExitDone);
  }

  // A viewer's window records nothing, and the store says so once rather than retrying.
  void AViewerRecordsNothingAndIsToldOnce() {
    TPlayerStore store(As(kViewer), FastRetries());
    TNotices notices(store);
    // Three lists, so that a notice given for each refused write would show up as three lines.
    for (int i = 0; i < 3; ++i)
      store.RecordPlayerList(List(u"alpha"_s, At(i), {{Key(0x77), u"Seen"_s, u"1.1.1.1:1"_s}}));
    // The store works while the event loop runs, so the test polls until nothing is pending.
    // Refused events have to be dropped for this to reach 0; kept for another try, they would run
    // into the time limit.
    QTRY_COMPARE_WITH_TIMEOUT(store.PendingEvents(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(store.Identity().login, kViewer, kWaitMs);
    QCOMPARE(store.Identity().role, TTeamRole::Viewer);
    // Compares the complete list of notices, so a second one of any kind fails the test.
    QCOMPARE(notices.Lines(),
             QStringList{u"Refused by the team store: vera is a viewer, so what is seen and done "
                         u"here is not recorded"_s});
    // Read as an admin, to make sure that the player really is missing and not just hidden from
    // the viewer.
    QCOMPARE(TPeek(As(kAdmin))
                 .Value(u"SELECT count(*) FROM players WHERE key_hash = '%1'"_s.arg(Key(0x77))),
             u"0"_s);
  }

 private:
  // Reads the last character as the unit: "25h" gives 25 * 3600 = 90000 and "91m" gives 91 * 60 =
  // 5460. Any unit other than h counts as minutes, and text that is no number gives 0. A value
  // always comes back, so the caller may dereference it unchecked.
  static std::optional<qint64> ParseSeconds(const QString& text) {
    const qint64 count = text.chopped(1).toLongLong();
    return text.endsWith(u'h') ? count * 3600 : count * 60;
  }
};

// Makes a QCoreApplication, which needs no display but supplies the event loop that the waiting
// checks run. The .moc file is included because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TTeamTest)
#include "tst_team.moc"
