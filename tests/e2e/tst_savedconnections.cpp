#include "app/connectform.h"
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "support/appfixture.h"
#include "support/testfiles.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

namespace {

// Nothing listens there: the attempt fails at once, which the saving does not care about.
const QString kClosedPort = u"1"_s;

struct TTyped {
  QString name;
  QString address;
  QString port;
  QString password;
};

// What the file holds: the slot's name, address, port and the stored (scrambled) password.
TSavedConnection StoredSlot(const QString& path, int slot) {
  const TSettingsIni ini(path);
  const QString section = u"connection"_s + QString::number(slot);
  return {ini.ReadString(section, u"connname"_s, QString()),
          ini.ReadString(section, u"ipaddress"_s, QString()),
          ini.ReadString(section, u"port"_s, QString()),
          ini.ReadString(section, u"password"_s, QString()),
          {}};
}

int StoredLastConnection(const QString& path) {
  return TSettingsIni(path).ReadInteger(u"Settings"_s, u"LastConnection"_s, -1);
}

}  // namespace

class TSavedConnectionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TAppFixture> m_app;

  QString SettingsFile() const { return m_app->ProgramFile(u"settings.ini"_s); }
  TConnectForm* Dialog() const { return m_app->mainForm->ConnectForm(); }
  QComboBox* Servers() const { return m_app->Find<QComboBox>("ServerComboBox"); }
  QString Field(const char* name) const { return m_app->Find<QLineEdit>(name)->text(); }

  // Starts the program on a settings.ini of this content (none when empty).
  void Start(const QByteArray& settings = {}) {
    m_app = std::make_unique<TAppFixture>();
    if (!settings.isEmpty()) WriteFile(SettingsFile(), settings);
    QVERIFY(m_app->Start());
  }

  // Opens the dialog afresh, as the Connect button does, without its modal loop.
  void Reopen() {
    Dialog()->hide();
    Dialog()->show();
  }

  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < Servers()->count(); ++i) names.append(Servers()->itemText(i));
    return names;
  }

  void Connect(const TTyped& typed) {
    Reopen();
    Servers()->setEditText(typed.name);
    m_app->Connect(typed.address, typed.port, typed.password);
  }

  // The dialog shows this connection (the password compared without printing it).
  void Shows(const QString& name, const QString& address, const QString& port,
             const QString& password) {
    QCOMPARE(Servers()->currentText(), name);
    QCOMPARE(Field("IPEdit"), address);
    QCOMPARE(Field("PortEdit"), port);
    QVERIFY2(Field("PasswordEdit") == password, "another password is shown");
  }

 private Q_SLOTS:
  void cleanup() { m_app.reset(); }

  void FirstSaveAndReopen() {
    Start();
    Reopen();
    QCOMPARE(Names(), QStringList());
    Shows(QString(), QString(), QString(), QString());
    Connect({u"Home"_s, u"127.0.0.1"_s, kClosedPort, u"pass word"_s});

    const TSavedConnection stored = StoredSlot(SettingsFile(), 0);
    QCOMPARE(stored.name, u"Home"_s);
    QCOMPARE(stored.address, u"127.0.0.1"_s);
    QCOMPARE(stored.port, kClosedPort);
    QVERIFY2(stored.password != u"pass word"_s, "stored in the clear");
    QVERIFY2(Decrypt(stored.password, DefaultScrambleKey()) == u"pass word"_s,
             "the stored password does not unscramble");
    QCOMPARE(StoredLastConnection(SettingsFile()), 0);
    // The file holds passwords: its owner's alone. The built-in key is not written to it.
    QCOMPARE(QFile::permissions(SettingsFile()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!TSettingsIni(SettingsFile()).ValueExists(u"Settings"_s, u"ScrambleKey"_s));

    // Typing over it and opening again shows the saved connection, unscrambled.
    m_app->FillConnectDialog(u"x"_s, u"2"_s, u"y"_s);
    Reopen();
    QCOMPARE(Names(), QStringList{u"Home"_s});
    QCOMPARE(Servers()->currentIndex(), 0);
    Shows(u"Home"_s, u"127.0.0.1"_s, kClosedPort, u"pass word"_s);
  }

  void OverwriteByNameAndCase() {
    Start();
    Connect({u"Home"_s, u"127.0.0.1"_s, kClosedPort, u"one"_s});
    Connect({u"Club"_s, u"127.0.0.2"_s, kClosedPort, u"two"_s});
    QCOMPARE(StoredLastConnection(SettingsFile()), 1);
    // Names that differ only in case are different servers.
    Connect({u"home"_s, u"127.0.0.3"_s, kClosedPort, u"three"_s});
    QCOMPARE(StoredLastConnection(SettingsFile()), 2);
    // The same name again overwrites its slot with what is typed now.
    Connect({u"Home"_s, u"127.0.0.4"_s, kClosedPort, u"four"_s});
    QCOMPARE(StoredLastConnection(SettingsFile()), 0);
    QCOMPARE(StoredSlot(SettingsFile(), 0).address, u"127.0.0.4"_s);
    QCOMPARE(StoredSlot(SettingsFile(), 3).name, QString());

    Reopen();
    QCOMPARE(Names(), (QStringList{u"Home"_s, u"Club"_s, u"home"_s}));
    Shows(u"Home"_s, u"127.0.0.4"_s, kClosedPort, u"four"_s);
    // An empty name connects but saves nothing.
    Connect({QString(), u"127.0.0.5"_s, kClosedPort, u"five"_s});
    QCOMPARE(StoredLastConnection(SettingsFile()), 0);
    QCOMPARE(StoredSlot(SettingsFile(), 3).name, QString());
  }

  void ChoosingASavedServerFillsTheFields() {
    Start();
    Connect({u"Home"_s, u"127.0.0.1"_s, u"4711"_s, u"one"_s});
    Connect({u"Club"_s, u"127.0.0.2"_s, u"4712"_s, u"two"_s});
    Reopen();
    Shows(u"Club"_s, u"127.0.0.2"_s, u"4712"_s, u"two"_s);
    Servers()->setFocus();
    QTest::keyClick(Servers(), Qt::Key_Up);
    Shows(u"Home"_s, u"127.0.0.1"_s, u"4711"_s, u"one"_s);
    QTest::keyClick(Servers(), Qt::Key_Down);
    Shows(u"Club"_s, u"127.0.0.2"_s, u"4712"_s, u"two"_s);
  }

  void FreeSlotInTheMiddle() {
    Start(
        "[connection0]\nconnname=A\nipaddress=10.0.0.1\nport=1\npassword=\n"
        "[connection2]\nconnname=C\nipaddress=10.0.0.3\nport=3\npassword=\n"
        "[Settings]\nLastConnection=2\n");
    Reopen();
    // C is hidden behind the gap, so the last-used slot is not listed: nothing selected, and
    // the fields come from its section all the same.
    QCOMPARE(Names(), QStringList{u"A"_s});
    QCOMPARE(Servers()->currentIndex(), -1);
    Shows(QString(), u"10.0.0.3"_s, u"3"_s, QString());
    Connect({u"N"_s, u"10.0.0.2"_s, kClosedPort, QString()});
    QCOMPARE(StoredSlot(SettingsFile(), 1).name, u"N"_s);
    QCOMPARE(StoredLastConnection(SettingsFile()), 1);
    Reopen();
    QCOMPARE(Names(), (QStringList{u"A"_s, u"N"_s, u"C"_s}));
  }

  // Scrambled, the password holds blanks at both ends, quotes, '=', '[' and 0x7F; the file
  // gives it back as it was.
  void AwkwardScrambledPassword() {
    const QString key = u"ABCDEFGHIJKLMNO"_s;
    const QString scrambled = u" \"a=b[c\x7F\" "_s;
    const QString password = Scramble(scrambled, key);
    Start("[Settings]\nScrambleKey=" + key.toLatin1() + "\n");
    Connect({u"Odd"_s, u"127.0.0.1"_s, kClosedPort, password});
    QVERIFY2(StoredSlot(SettingsFile(), 0).password == scrambled,
             "the file does not hold the scrambled password as it is");
    Reopen();
    Shows(u"Odd"_s, u"127.0.0.1"_s, kClosedPort, password);
    // Neither form of the password reaches the log or an error box.
    for (const QString& line : m_app->Log() + m_app->dialogs.errors)
      QVERIFY(!line.contains(password) && !line.contains(scrambled));
  }
};

QTEST_MAIN(TSavedConnectionsTest)
#include "tst_savedconnections.moc"
