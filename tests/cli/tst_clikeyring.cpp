#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "config/savedpasswords.h"
#include "config/settingsini.h"
#include "support/clirunner.h"
#include "support/keyringsession.h"
#include "support/simprocess.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// korvane-cli with saved passwords in a real Secret Service (run inside
// tests/support/keyring-session.sh unlocked). Its standard input is never a terminal here.

namespace {

const QString kPassword = u"cli keyring pass"_s;
const QString kMaps = u"0: \"strike_at_karkand\" gpm_cq 64"_s;

}  // namespace

class TCliKeyringTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  TSimProcess m_sim;
  QString m_path;
  QString m_secretId;

  QStringList Args(const QStringList& more) const {
    return QStringList{u"--servers"_s, m_path, u"--server"_s, u"alpha"_s} + more;
  }

  // No output of a run holds the password or the secret id.
  void KeepsSecrets(const TCliResult& result) const {
    for (const QString& text : {QString::fromUtf8(result.out), QString::fromUtf8(result.err)}) {
      QVERIFY2(!text.contains(kPassword), "the password was written out");
      QVERIFY2(!text.contains(m_secretId), "the secret id was written out");
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(m_sim.Start({u"--password"_s, kPassword}), qPrintable(m_sim.ErrorText()));
    m_path = QDir(m_dir.path()).filePath(u"settings.ini"_s);
    WriteFile(m_path, "[connection0]\nconnname=alpha\nipaddress=127.0.0.1\nport=" +
                          QByteArray::number(m_sim.Port()) + "\npassword=\"" +
                          Encrypt(kPassword, DefaultScrambleKey()).toLatin1() + "\"\n");
    // Moved to the keyring as the window moves it.
    TAppSettings settings;
    settings.Open(m_path);
    TSavedPasswords passwords(settings);
    std::optional<bool> placed;
    passwords.Place(0, [&placed](bool ok) { placed = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(placed.has_value(), 10000);
    QVERIFY(*placed);
    m_secretId = TSavedConnections(settings.Ini()).Slot(0).secretId;
    QVERIFY(!m_secretId.isEmpty());
    QCOMPARE(TSettingsIni(m_path).ReadString(u"connection0"_s, u"password"_s, u"-"_s), QString());
  }

  void ReadsTheSavedPassword() {
    const TCliResult result = RunCli(Args({u"maps"_s}));
    QCOMPARE(result.code, 0);
    QVERIFY2(QString::fromUtf8(result.out).split(u'\n').contains(kMaps),
             (result.out + result.err).constData());
    KeepsSecrets(result);
    const TCliResult json = RunCli(Args({u"--json"_s, u"maps"_s}));
    QCOMPARE(json.code, 0);
    KeepsSecrets(json);
  }

  // A deleted entry: said once, and the other sources follow.
  void DeletedEntry() {
    QVERIFY(KeyringSession::Clear(m_secretId));
    const TCliResult none = RunCli(Args({u"maps"_s}));
    QCOMPARE(none.code, 4);
    QVERIFY2(
        QString::fromUtf8(none.err).contains(u"alpha: the system keyring has no saved password"_s),
        none.err.constData());
    KeepsSecrets(none);
    const TCliResult fromEnvironment = RunCli(Args({u"maps"_s}), WithPassword(kPassword));
    QCOMPARE(fromEnvironment.code, 0);
  }

  // Without a terminal a locked keyring is never asked to prompt: the run goes on at once
  // with the other sources.
  void LockedWithoutTerminal() {
    TPasswordVault vault;
    std::optional<TVaultResult> written;
    vault.Write(m_secretId, u"alpha"_s, kPassword, this,
                [&written](const TVaultResult& r) { written = r; });
    QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 10000);
    QVERIFY(written->Ok());
    QVERIFY(KeyringSession::Lock());
    const TCliResult result = RunCli(Args({u"maps"_s}), WithPassword(kPassword));
    QCOMPARE(result.code, 0);
    QVERIFY2(QString::fromUtf8(result.err).contains(u"locked, and without a terminal"_s),
             result.err.constData());
    KeepsSecrets(result);
  }
};

QTEST_MAIN(TCliKeyringTest)
#include "tst_clikeyring.moc"
