#include "cli/exitcodes.h"
#include "store/storepassword.h"
#include "support/backends.h"
#include "support/clirunner.h"
#include "support/keyringsession.h"
#include "support/pgserver.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// A team store login's password kept like a server's: in a real Secret Service (run inside
// tests/support/keyring-session.sh unlocked), never in settings.ini; PGPASSWORD and a password
// file keep working. Standard input is never a terminal here.

namespace {
const QString kLogin = u"kr_owner"_s;
}  // namespace

class TStoreKeyringTest : public QObject {
  Q_OBJECT

  TPgServer m_pg;
  TStoreLocation m_store;
  QTemporaryDir m_config;  // XDG_CONFIG_HOME: korvane/settings.ini

  QString SettingsPath() const { return m_config.filePath(u"korvane/settings.ini"_s); }

  // korvane-cli with its password from nowhere but what `run` adds.
  TCliResult Cli(const QStringList& args, TCliRun run = {}) {
    run.configHome = m_config.path();
    // libpq's own sources count only where a test gives them.
    for (const QString& name : {u"PGPASSWORD"_s, u"PGPASSFILE"_s})
      if (!run.environment.contains(name)) run.unset << name;
    run.environment.insert(u"HOME"_s, m_config.path());
    return RunCli(StoreText(m_store), args, run);
  }

  void KeepsThePassword(const TCliResult& result) const {
    for (const QByteArray& text : {result.out, result.err})
      QVERIFY2(!text.contains(m_pg.Password().toUtf8()), "the password was written out");
  }

 private Q_SLOTS:
  void initTestCase() {
    QString error;
    QVERIFY2(m_pg.Start(&error), qPrintable(error));
    QVERIFY2(m_pg.CreateLogin(kLogin, u"CREATEROLE"_s, &error), qPrintable(error));
    QVERIFY2(m_pg.NewDatabase(&m_store, &error, kLogin), qPrintable(error));
    QVERIFY(m_config.isValid() && QDir(m_config.path()).mkpath(u"korvane"_s));
    WriteFile(SettingsPath(), "[Settings]\nOperatorName=ann\n");
  }

  // Without a password from anywhere the store cannot be opened; a wrong one typed is refused
  // and nothing is kept; the right one is kept in the keyring and every run finds it there.
  void ThePasswordIsKeptInTheKeyring() {
    const TCliResult none = Cli({u"team"_s, u"whoami"_s});
    QCOMPARE(none.code, kExitConnection);

    TCliRun wrong;
    wrong.input = "not-it\n";
    const TCliResult refused = Cli({u"team"_s, u"password"_s}, wrong);
    QCOMPARE(refused.code, kExitConnection);
    QVERIFY2(refused.err.contains("password authentication failed"), refused.err.constData());
    QCOMPARE(KeyringSession::Lookup(StorePasswordSecretId(m_store)), std::nullopt);

    TCliRun typed;
    typed.input = m_pg.Password().toUtf8() + '\n';
    const TCliResult kept = Cli({u"team"_s, u"password"_s}, typed);
    QVERIFY2(kept.code == kExitDone, kept.err.constData());
    KeepsThePassword(kept);
    QCOMPARE(KeyringSession::Lookup(StorePasswordSecretId(m_store)), m_pg.Password());
    const QByteArray settings = ReadFile(SettingsPath());
    QVERIFY2(settings.contains("[Store]\nPasswordInKeyring=1"), settings.constData());
    QVERIFY(!settings.contains(m_pg.Password().toUtf8()));

    const TCliResult found = Cli({u"team"_s, u"whoami"_s});
    QVERIFY2(found.code == kExitDone, found.err.constData());
    QVERIFY(found.out.startsWith("Team store: kr_owner (owner)"));
    KeepsThePassword(found);

    const TCliResult forgotten = Cli({u"team"_s, u"password"_s, u"remove"_s});
    QCOMPARE(forgotten.code, kExitDone);
    QCOMPARE(KeyringSession::Lookup(StorePasswordSecretId(m_store)), std::nullopt);
    QVERIFY(ReadFile(SettingsPath()).contains("PasswordInKeyring=0"));
    QCOMPARE(Cli({u"team"_s, u"whoami"_s}).code, kExitConnection);
  }

  // libpq's own sources, as before: PGPASSWORD, and a password file.
  void PgPasswordAndAPasswordFileKeepWorking() {
    TCliRun environment;
    environment.environment.insert(u"PGPASSWORD"_s, m_pg.Password());
    const TCliResult whoami = Cli({u"team"_s, u"whoami"_s}, environment);
    QVERIFY2(whoami.code == kExitDone, whoami.err.constData());
    const QString file = m_config.filePath(u"pgpass"_s);
    WriteFile(file,
              u"127.0.0.1:%1:*:%2:%3\n"_s.arg(m_store.port).arg(kLogin, m_pg.Password()).toUtf8());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    TCliRun passfile;
    passfile.configHome = m_config.path();
    passfile.unset = {u"PGPASSWORD"_s};
    passfile.environment.insert(u"PGPASSFILE"_s, file);
    const TCliResult result = RunCli(StoreText(m_store), {u"team"_s, u"whoami"_s}, passfile);
    QVERIFY2(result.code == kExitDone, result.err.constData());
  }
};

QTEST_GUILESS_MAIN(TStoreKeyringTest)
#include "tst_storekeyring.moc"
