#include "app/connectform.h"
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "fleet/serverfleet.h"
#include "support/appfixture.h"
#include "support/keyringsession.h"
#include "support/simprocess.h"
#include "support/testfiles.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>

using namespace Qt::StringLiterals;

// The program with its saved passwords in a real Secret Service (run inside
// tests/support/keyring-session.sh unlocked).

namespace {

constexpr int kKeyringBoundMs = 10000;
const QString kPassword = u"keyring pass"_s;

// One saved server per entry, passwords scrambled in the file as older versions left them.
QByteArray Saved(const QList<std::pair<QString, quint16>>& servers, const QString& password) {
  QByteArray ini = "[Settings]\nLastConnection=0\n";
  for (int slot = 0; slot < servers.size(); ++slot)
    ini += "\n[connection" + QByteArray::number(slot) +
           "]\nconnname=" + servers[slot].first.toLatin1() +
           "\nipaddress=127.0.0.1\nport=" + QByteArray::number(servers[slot].second) +
           "\npassword=\"" + Encrypt(password, DefaultScrambleKey()).toLatin1() + "\"\n";
  return ini;
}

}  // namespace

class TKeyringTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TAppFixture> m_app;

  QString SettingsFile() const { return m_app->ProgramFile(u"settings.ini"_s); }
  QString Stored(int slot, const QString& key) const {
    return TSettingsIni(SettingsFile())
        .ReadString(u"connection"_s + QString::number(slot), key, u"-"_s);
  }
  QString Field(const char* name) const { return m_app->Find<QLineEdit>(name)->text(); }
  QLabel* Hint() const { return m_app->Find<QLabel>("PasswordHintLabel"); }

  // Starts the program on this settings.ini and shows the window as main() does.
  void StartShown(const QByteArray& settings) {
    m_app = std::make_unique<TAppFixture>();
    WriteFile(SettingsFile(), settings);
    QVERIFY(m_app->Start());
    m_app->mainForm->show();
  }

  void MovedToKeyring(int slot) {
    QTRY_COMPARE_WITH_TIMEOUT(Stored(slot, u"PasswordStore"_s), u"keyring"_s, kKeyringBoundMs);
    QCOMPARE(Stored(slot, u"password"_s), QString());
  }

  void Reopen() {
    m_app->mainForm->ConnectForm()->hide();
    m_app->mainForm->ConnectForm()->show();
  }

 private Q_SLOTS:
  void cleanup() { m_app.reset(); }

  // The move starts once the window is shown, never before; then the dialog reads the
  // password from the keyring and the login with it succeeds.
  void MigrationThenLogin() {
    TSimProcess sim;
    QVERIFY2(sim.Start({u"--password"_s, kPassword}), qPrintable(sim.ErrorText()));
    m_app = std::make_unique<TAppFixture>();
    WriteFile(SettingsFile(), Saved({{u"Sim"_s, sim.Port()}, {u"Other"_s, 1}}, kPassword));
    const QByteArray before = ReadFile(SettingsFile());
    QVERIFY(m_app->Start());
    QTest::qWait(300);
    QCOMPARE(ReadFile(SettingsFile()), before);

    m_app->mainForm->show();
    MovedToKeyring(0);
    MovedToKeyring(1);
    QVERIFY(KeyringSession::Lookup(Stored(0, u"SecretId"_s)) == kPassword);
    for (const QString& line : m_app->Log())
      QVERIFY2(!line.contains(u"keyring"_s), qPrintable(line));

    Reopen();
    // It opens on the current row's server ("Other", first by name); the user picks Sim.
    auto* servers = m_app->Find<QComboBox>("ServerComboBox");
    QCOMPARE(servers->currentText(), u"Other"_s);
    const int simRow = servers->findText(u"Sim"_s);
    servers->setCurrentIndex(simRow);
    Q_EMIT servers->activated(simRow);
    QTRY_VERIFY_WITH_TIMEOUT(Field("PasswordEdit") == kPassword, kKeyringBoundMs);
    QVERIFY(Hint()->isHidden());
    m_app->Click("ConnectButton");
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->StatusText(), u"Connected to 127.0.0.1"_s,
                              kKeyringBoundMs);
    QVERIFY(m_app->Log().contains(u"Authentication successful"_s));
    // Connecting with the keyring's own password leaves the file's password blank.
    QCOMPARE(Stored(0, u"password"_s), QString());
    QCOMPARE(Stored(0, u"PasswordStore"_s), u"keyring"_s);
  }

  // The Servers panel's sessions log in with the passwords the keyring holds.
  void FleetLogsInWithKeyringPasswords() {
    TSimProcess sim;
    QVERIFY2(sim.Start({u"--servers"_s, u"2"_s, u"--password"_s, kPassword}),
             qPrintable(sim.ErrorText()));
    // Offline at start-up: the first start only moves the passwords.
    StartShown(Saved({{u"A"_s, sim.Ports()[0]}, {u"B"_s, sim.Ports()[1]}}, kPassword)
                   .replace("[Settings]\n", "[Settings]\nFleetConnectAtStart=0\n"));
    MovedToKeyring(0);
    MovedToKeyring(1);
    // Started again, nothing of the passwords is left in the file.
    StartShown(ReadFile(SettingsFile()));
    TServerFleet* fleet = m_app->mainForm->Fleet();
    QCOMPARE(fleet->Count(), 2);
    fleet->ConnectAll();
    QTRY_VERIFY_WITH_TIMEOUT(fleet->Status(0).Up() && fleet->Status(1).Up(), kKeyringBoundMs);
  }

  // Connect pressed before the keyring answered waits for the password.
  void ConnectWhileReading() {
    TSimProcess sim;
    QVERIFY2(sim.Start({u"--password"_s, kPassword}), qPrintable(sim.ErrorText()));
    StartShown(Saved({{u"Sim"_s, sim.Port()}}, kPassword));
    MovedToKeyring(0);
    Reopen();
    QCOMPARE(Field("PasswordEdit"), QString());
    m_app->Click("ConnectButton");
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->StatusText(), u"Connected to 127.0.0.1"_s,
                              kKeyringBoundMs);
  }

  // An entry deleted in a keyring manager: an empty field and a hint, nothing else changed.
  void DeletedEntry() {
    StartShown(Saved({{u"Home"_s, 4711}, {u"Club"_s, 4712}}, kPassword));
    MovedToKeyring(0);
    MovedToKeyring(1);
    QVERIFY(KeyringSession::Clear(Stored(1, u"SecretId"_s)));
    const QByteArray before = ReadFile(SettingsFile());

    Reopen();
    auto* servers = m_app->Find<QComboBox>("ServerComboBox");
    servers->setCurrentIndex(1);
    Q_EMIT servers->activated(1);
    QTRY_VERIFY_WITH_TIMEOUT(Hint()->isVisible() && Hint()->text().contains(u"no password"_s),
                             kKeyringBoundMs);
    QCOMPARE(Field("PasswordEdit"), QString());
    QCOMPARE(Field("PortEdit"), u"4712"_s);
    // The other one still reads.
    servers->setCurrentIndex(0);
    Q_EMIT servers->activated(0);
    QTRY_VERIFY_WITH_TIMEOUT(Field("PasswordEdit") == kPassword, kKeyringBoundMs);
    QVERIFY(Hint()->isHidden());
    QCOMPARE(ReadFile(SettingsFile()), before);

    // Typed again and connected: saved again, under the same id.
    const QString id = Stored(1, u"SecretId"_s);
    servers->setCurrentIndex(1);
    Q_EMIT servers->activated(1);
    QTRY_VERIFY_WITH_TIMEOUT(Hint()->text().contains(u"no password"_s), kKeyringBoundMs);
    m_app->Find<QLineEdit>("PasswordEdit")->setText(u"new one"_s);
    m_app->Click("ConnectButton");
    QTRY_VERIFY_WITH_TIMEOUT(KeyringSession::Lookup(id) == u"new one"_s, kKeyringBoundMs);
    MovedToKeyring(1);
    QCOMPARE(Stored(1, u"SecretId"_s), id);
  }

  // A connection saved from the dialog goes to the keyring; Options moves them all back.
  void SaveThenBackToTheFile() {
    StartShown("[Settings]\n");
    Reopen();
    m_app->Find<QComboBox>("ServerComboBox")->setEditText(u"New"_s);
    m_app->Connect(u"127.0.0.1"_s, u"1"_s, u"typed \"secret\""_s);
    MovedToKeyring(0);
    const QString id = Stored(0, u"SecretId"_s);
    QVERIFY(KeyringSession::Lookup(id) == u"typed \"secret\""_s);
    QVERIFY(KeyringSession::Describe(id).contains(u"label = Korvane: New (127.0.0.1:1)"_s));

    m_app->Find<QDialog>("TOptionsForm")->show();
    auto* file = m_app->Find<QRadioButton>("FileRadioButton");
    QVERIFY(m_app->Find<QRadioButton>("KeyringRadioButton")->isChecked());
    file->setChecked(true);
    m_app->Click("OptionsOKButton");
    QCOMPARE(TSettingsIni(SettingsFile()).ReadString(u"Settings"_s, u"SavePasswordsIn"_s, {}),
             u"file"_s);
    QTRY_COMPARE_WITH_TIMEOUT(Stored(0, u"PasswordStore"_s), u"file"_s, kKeyringBoundMs);
    QVERIFY(Decrypt(Stored(0, u"password"_s), DefaultScrambleKey()) == u"typed \"secret\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(!KeyringSession::Lookup(id).has_value(), kKeyringBoundMs);
    // Saved again now, it stays in the file.
    m_app->Connect(u"127.0.0.1"_s, u"1"_s, u"changed"_s);
    QCOMPARE(Stored(0, u"PasswordStore"_s), u"file"_s);
    QVERIFY(Decrypt(Stored(0, u"password"_s), DefaultScrambleKey()) == u"changed"_s);
    for (const QString& line : m_app->Log() + m_app->dialogs.errors)
      QVERIFY(!line.contains(u"secret"_s) && !line.contains(u"changed"_s) && !line.contains(id));
  }
};

QTEST_MAIN(TKeyringTest)
#include "tst_keyring.moc"
