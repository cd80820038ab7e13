/*
 * Checks how saved connections are kept in the numbered [connectionN] sections of settings.ini,
 * and how their passwords are scrambled there. Most cases seed the file, open it as a
 * TSettingsIni, put a TSavedConnections on top and compare the slot numbers, lists and choices it
 * gives; several then open the file a second time to see what really reached the disk. Save
 * answers with the slot it used, or -1 when it stored nothing, and LastError tells a failed write
 * from a plain refusal. The scramble cases call Encrypt and Decrypt directly, without a file.
 */
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Takes no group, so a connection built here looks like one from the connect dialog; a case that
// needs a group sets it afterwards.
TSavedConnection Connection(const QString& name, const QString& address, const QString& port,
                            const QString& password) {
  return TSavedConnection{name, address, port, password, QString()};
}

}  // namespace

class TSavedConnectionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test function and again for each data row. The new folder
  // replaces the old one, which is deleted with its files, so no case sees another's settings.ini.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }

  void Scramble_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("scrambled");
    const QString key = u"0123456789ABCDE"_s;  // low four bits 0..9, then 1..5
    QTest::newRow("empty") << QString() << key << QString();
    QTest::newRow("one character") << u"A"_s << key << u"A"_s;
    // 'A' is 0x41; XOR with the key's low bits 0, 1, 2, 3, 4 gives 0x41, 0x40, 0x43, 0x42, 0x45,
    // which reads A@CBE.
    QTest::newRow("key positions") << u"AAAAA"_s << key << u"A@CBE"_s;
    // The 16th character takes the key's first character again.
    QTest::newRow("longer than the key") << u"AAAAAAAAAAAAAAAAA"_s << key << u"A@CBEDGFIH@CBEDA@"_s;
    // Only the low four bits may change: with 0x0F as key, 0xFF becomes 0xF0, 0x7F becomes 0x70
    // and the blank 0x20 becomes 0x2F, a slash.
    QTest::newRow("high bits kept")
        << u"\u00FF\u007F "_s << u"\u000F\u000F\u000F"_s << u"\u00F0\u0070/"_s;
  }

  void Scramble() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, scrambled);
    QCOMPARE(Encrypt(text, key), scrambled);
    QCOMPARE(Decrypt(scrambled, key), text);
    QCOMPARE(Decrypt(Encrypt(text, key), key), text);
  }

  void DefaultKey() {
    QCOMPARE(DefaultScrambleKey().size(), 15);
    // A key whose low bits were all zero would store passwords in the clear.
    const QString password = u"rconsecret12345"_s;
    // The password is as long as the key, 15 characters, so the loop tests each key position once.
    // A key character with low bits 0 would leave its password character unchanged.
    const QString stored = Encrypt(password, DefaultScrambleKey());
    for (qsizetype i = 0; i < password.size(); ++i) QVERIFY(stored[i] != password[i]);
  }

  void FirstSaveOverwriteAndAppend() {
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    QCOMPARE(saved.Names(), QStringList());
    QCOMPARE(saved.LastConnection(), -1);

    // With no file yet, the first save takes slot 0 and also records it as LastConnection.
    QCOMPARE(saved.Save(Connection(u"Home"_s, u"10.0.0.1"_s, u"4711"_s, u"pw1"_s)), 0);
    const QByteArray first = ReadFile(Path());
    QVERIFY(first.contains("[connection0]\nconnname=Home\nipaddress=10.0.0.1\nport=4711\n"));
    QVERIFY(!first.contains("pw1"));
    QVERIFY(first.contains("[settings]\nLastConnection=0\n"));

    QCOMPARE(saved.Save(Connection(u"Clan"_s, u"clan.example"_s, u"4712"_s, u"pw2"_s)), 1);
    QCOMPARE(saved.LastConnection(), 1);
    // A known name overwrites its own slot instead of adding a third, and LastConnection goes back
    // from 1 to 0.
    QCOMPARE(saved.Save(Connection(u"Home"_s, u"10.0.0.9"_s, u"4799"_s, u"pw3"_s)), 0);

    // What the next start of the program sees.
    TSettingsIni reopened(Path());
    // The first ini is still alive here, so a save that was held back until its destruction would
    // be missing from this second reading.
    TSavedConnections again(reopened);
    QCOMPARE(again.LastConnection(), 0);
    QCOMPARE(again.List(), (QList<TSavedConnection>{
                               Connection(u"Home"_s, u"10.0.0.9"_s, u"4799"_s, u"pw3"_s),
                               Connection(u"Clan"_s, u"clan.example"_s, u"4712"_s, u"pw2"_s)}));
    QCOMPARE(again.Find(u"Clan"_s), 1);
    const TConnectChoices choices = again.Choices();
    QCOMPARE(choices.names, (QStringList{u"Home"_s, u"Clan"_s}));
    QCOMPARE(choices.selected, 0);
    QCOMPARE(choices.connection, Connection(u"Home"_s, u"10.0.0.9"_s, u"4799"_s, u"pw3"_s));
  }

  // A hand-written Group= is read, and a save from the connect dialog (no group) keeps it.
  void GroupReadAndKeptOnSave() {
    WriteFile(Path(), "[connection0]\nconnname=Alpha\nipaddress=a\nport=1\nGroup=EU\n"
                      "[connection1]\nconnname=Bravo\nipaddress=b\nport=2\n");
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    QCOMPARE(saved.Slot(0).group, u"EU"_s);
    QCOMPARE(saved.Slot(1).group, QString());
    // The empty group must not blank the stored one: the address changes to a2 while EU stays.
    QCOMPARE(saved.Save(Connection(u"Alpha"_s, u"a2"_s, u"1"_s, u"pw"_s)), 0);
    // A group that is set does get written, even where the section had none.
    TSavedConnection bravo = Connection(u"Bravo"_s, u"b"_s, u"2"_s, u"pw"_s);
    bravo.group = u"US"_s;
    QCOMPARE(saved.Save(bravo), 1);
    TSettingsIni reopened(Path());
    const QList<TSavedConnection> list = TSavedConnections(reopened).List();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].address, u"a2"_s);
    QCOMPARE(list[0].group, u"EU"_s);
    QCOMPARE(list[1], bravo);
  }

  void NamesDifferingInCase() {
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    QCOMPARE(saved.Save(Connection(u"Home"_s, u"a"_s, u"1"_s, u"x"_s)), 0);
    // Names are matched exactly, so a different case takes a new slot and leaves Home's address
    // alone.
    QCOMPARE(saved.Save(Connection(u"HOME"_s, u"b"_s, u"2"_s, u"y"_s)), 1);
    QCOMPARE(saved.Save(Connection(u"home"_s, u"c"_s, u"3"_s, u"z"_s)), 2);
    QCOMPARE(saved.Names(), (QStringList{u"Home"_s, u"HOME"_s, u"home"_s}));
    QCOMPARE(saved.Find(u"HOME"_s), 1);
    QCOMPARE(saved.Find(u"hOME"_s), -1);
    QCOMPARE(saved.Slot(0).address, u"a"_s);
  }

  void FreeSlotInTheMiddle_data() {
    QTest::addColumn<QByteArray>("slot1");
    QTest::newRow("section removed") << QByteArray();
    // A section with an empty name counts as free even though other keys remain in it; the later
    // save must replace the old address.
    QTest::newRow("name emptied") << "[connection1]\nconnname=\nipaddress=old\n"_ba;
  }

  void FreeSlotInTheMiddle() {
    QFETCH(QByteArray, slot1);
    WriteFile(Path(), "[Settings]\nLastConnection=2\n[connection0]\nconnname=A\n"_ba +
                                   slot1 + "[connection2]\nconnname=C\nipaddress=c.example\n"_ba);
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    // The slot after the gap is hidden, and the last-used one is not listed: nothing selected,
    // the fields still come from its section.
    QCOMPARE(saved.Names(), QStringList{u"A"_s});
    QCOMPARE(saved.Find(u"C"_s), -1);
    // LastConnection is 2, but the list ends before slot 1. The name comes back empty, while the
    // address is still read from [connection2].
    TConnectChoices choices = saved.Choices();
    QCOMPARE(choices.selected, -1);
    QCOMPARE(choices.connection, Connection(QString(), u"c.example"_s, QString(), QString()));

    // The new name fills the gap at slot 1 rather than going after slot 2, which makes C visible
    // in the list again.
    QCOMPARE(saved.Save(Connection(u"B"_s, u"b.example"_s, u"1"_s, u"p"_s)), 1);
    QCOMPARE(saved.Names(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    QCOMPARE(saved.Slot(1), Connection(u"B"_s, u"b.example"_s, u"1"_s, u"p"_s));
    choices = saved.Choices();
    QCOMPARE(choices.selected, 1);
  }

  void NothingSaved() {
    WriteFile(Path(), "[connection0]\nconnname=A\n[connection1]\nconnname=B\n"_ba);
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    // An empty name is refused without an error text, so a caller cannot take an empty LastError
    // as proof of a save.
    QCOMPARE(saved.Save(Connection(QString(), u"a"_s, u"1"_s, u"p"_s)), -1);
    QVERIFY(saved.LastError().isEmpty());
    // The dialog listed one entry before another connect filled slot 1: slots 0..1 are taken.
    QCOMPARE(saved.Save(Connection(u"C"_s, u"c"_s, u"1"_s, u"p"_s), 1), -1);
    QVERIFY(saved.LastError().isEmpty());
    QCOMPARE(ReadFile(Path()), "[connection0]\nconnname=A\n[connection1]\nconnname=B\n"_ba);
    // The same limit of 1 does allow slot 1 here, because B already owns it and is overwritten,
    // not added.
    QCOMPARE(saved.Save(Connection(u"B"_s, u"b"_s, u"2"_s, u"q"_s), 1), 1);
  }

  void LastConnectionNotListed_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("minus one") << "[Settings]\nLastConnection=-1\n"_ba;
    // Slot 7 has no section, so the fields stay empty too, unlike a hidden slot whose section
    // still exists.
    QTest::newRow("beyond the list") << "[Settings]\nLastConnection=7\n"_ba;
    QTest::newRow("a word") << "[Settings]\nLastConnection=first\n"_ba;
  }

  void LastConnectionNotListed() {
    QFETCH(QByteArray, settings);
    WriteFile(Path(), settings + "[connection0]\nconnname=A\nipaddress=a\n"_ba);
    TSettingsIni ini(Path());
    const TConnectChoices choices = TSavedConnections(ini).Choices();
    QCOMPARE(choices.names, QStringList{u"A"_s});
    QCOMPARE(choices.selected, -1);
    QCOMPARE(choices.connection, TSavedConnection());
  }

  void ScrambledPasswordSurvivesTheFile_data() {
    QTest::addColumn<QString>("stored");
    // Chosen as they land in the file; the password typed is whatever scrambles to them.
    QTest::newRow("blanks at both ends") << u"  pass word  "_s;
    QTest::newRow("quotes at both ends") << u"\"quoted\""_s;
    QTest::newRow("quote and blank") << u"\" a=b [c] \""_s;
    QTest::newRow("equals and brackets") << u"=[x]=;#"_s;
    QTest::newRow("delete character") << u"\u007F\u007Fa\u007F"_s;
    QTest::newRow("section-like") << u"[Settings]"_s;
  }

  void ScrambledPasswordSurvivesTheFile() {
    QFETCH(QString, stored);
    // Scrambling is its own inverse, so unscrambling the wanted file text yields a password that
    // Save turns back into exactly that text.
    const QString password = Decrypt(stored, DefaultScrambleKey());
    {
      TSettingsIni ini(Path());
      TSavedConnections saved(ini);
      QCOMPARE(saved.Save(Connection(u"S"_s, u"h"_s, u"1"_s, password)), 0);
    }
    TSettingsIni reopened(Path());
    // Compares the raw scrambled text first, so trimmed blanks or stripped quotes show up here and
    // not just as a wrong password.
    QCOMPARE(reopened.ReadString(u"connection0"_s, u"password"_s, QString()), stored);
    QCOMPARE(TSavedConnections(reopened).Slot(0).password, password);
    // A neighbouring key must still read correctly, which fails if the odd password text breaks up
    // the section.
    QCOMPARE(reopened.ReadString(u"connection0"_s, u"ipaddress"_s, QString()), u"h"_s);
  }

  void ScrambleKeySetting() {
    const QString key = u"ABCDEFGHIJKLMNO"_s;
    WriteFile(Path(), "[Settings]\nScrambleKey=ABCDEFGHIJKLMNO\n"_ba);
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    // GenKey takes the ScrambleKey setting when there is one and falls back to DefaultScrambleKey
    // once it is erased.
    QCOMPARE(saved.GenKey(), key);
    QCOMPARE(saved.Save(Connection(u"S"_s, u"h"_s, u"1"_s, u"secret"_s)), 0);
    QCOMPARE(ini.ReadString(u"connection0"_s, u"password"_s, QString()), Encrypt(u"secret"_s, key));
    QCOMPARE(saved.Slot(0).password, u"secret"_s);

    // The key is taken afresh: a password stored under another key no longer unscrambles.
    QVERIFY(ini.WriteString(u"Settings"_s, u"ScrambleKey"_s, u"ZYXWVUTSRQPONML"_s));
    // The first letter shows why: 's' (0x73) was stored under 'A' (low bits 1) as 0x72, and 'Z'
    // (low bits 10) turns that into 0x78, an 'x'.
    QVERIFY(saved.Slot(0).password != u"secret"_s);
    QVERIFY(ini.EraseKey(u"Settings"_s, u"ScrambleKey"_s));
    QCOMPARE(saved.GenKey(), DefaultScrambleKey());
    // Saving again is needed after a key change, since the slot still holds text scrambled under
    // the earlier key.
    QCOMPARE(saved.Save(Connection(u"S"_s, u"h"_s, u"1"_s, u"secret"_s)), 0);
    QCOMPARE(saved.Slot(0).password, u"secret"_s);
    // The built-in key is never written back.
    QVERIFY(!ReadFile(Path()).contains("ScrambleKey"));
  }

  void ErrorsNeverHoldThePassword_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("file write-protected") << u"hunter2secret"_s << true;
    // Scrambles to a line feed, which the store cannot hold.
    QTest::newRow("unstorable after scrambling")
        << QString(QChar(u'\n' ^ (DefaultScrambleKey()[0].unicode() & 0x0F))) + u"hunter2secret"_s
        << false;
  }

  void ErrorsNeverHoldThePassword() {
    QFETCH(QString, password);
    QFETCH(bool, readOnly);
    WriteFile(Path(), "[Settings]\nchatname=x\n"_ba);
    if (readOnly) QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner));
    TSettingsIni ini(Path());
    TSavedConnections saved(ini);
    // Both rows must fail with an error text; without one the checks below would have nothing to
    // search.
    QCOMPARE(saved.Save(Connection(u"S"_s, u"h"_s, u"1"_s, password)), -1);
    QVERIFY(!saved.LastError().isEmpty());
    const QString scrambled = Encrypt(password, saved.GenKey());
    // Both layers are searched, as the ini may word its own error around the value it was given.
    for (const QString& error : {saved.LastError(), ini.LastError()}) {
      QVERIFY2(!error.contains(u"hunter2"_s), qPrintable(error));
      // Starts at the second character because the first may be the line feed, which a message
      // could show in another form; six characters are enough to spot a leaked piece.
      QVERIFY2(!error.contains(scrambled.mid(1, 6)), qPrintable(error));
    }
    // Gives write permission back so the temporary folder can be removed on systems that refuse to
    // delete a read-only file.
    if (readOnly) QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner));
  }

 private:
  // Needs init() to have run, as m_dir is null before that.
  QString Path() const { return m_dir->filePath(u"settings.ini"_s); }

  std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TSavedConnectionsTest)
#include "tst_savedconnections.moc"
