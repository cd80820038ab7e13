/*
 * Checks how TAppSettings reads settings.ini and writes it back. The table-driven tests put a
 * row's ini text in a fresh folder through TSettingsFile, open it and compare the typed getters,
 * so they cover the defaults and the handling of odd values. The last three tests open a file
 * directly, since they need a signal spy, a second reader or permissions set before Open. In each
 * case the file has to be in place before Open is called.
 */
#include "config/appsettings.h"
#include "support/testfiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// settings.ini holding ini (none: no file) and the settings read from it.
struct TSettingsFile {
  // Declared before settings so that it is destroyed after it: the folder is still there while the
  // settings object goes away.
  QTemporaryDir dir;
  TAppSettings settings;

  // Empty text writes no file, so Open gets a path where nothing exists yet.
  explicit TSettingsFile(const QByteArray& ini) {
    if (!ini.isEmpty()) WriteFile(Path(), ini);
    settings.Open(Path());
  }
  QString Path() const { return dir.filePath(u"settings.ini"_s); }
};

class TAppSettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void StoredValues_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("chatName");
    QTest::addColumn<bool>("punkBuster");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("storedColour");
    QTest::newRow("missing file") << QByteArray() << 60 << QString() << false << false << 0 << 0;
    // The keys are spelled in mixed case here and the next row changes the case again, section
    // name included, so lookups must ignore case.
    QTest::newRow("all set") << QByteArray(
                                    "[Settings]\ndelay=30\nchatname=Ops\nPunkbusterKicks=1\n"
                                    "AlwaysOnTop=1\nMessageColour=1\n")
                             << 30 << u"Ops"_s << true << true << 1 << 1;
    // Flags are on exactly when the file says 1; a hand-written 2 is Orange but shows as 2.
    QTest::newRow("twos") << QByteArray(
                                 "[settings]\nPUNKBUSTERKICKS=2\nalwaysontop=2\n"
                                 "messagecolour=2\n")
                          << 60 << QString() << false << false << 0 << 2;
    // Text where a number belongs counts as missing: the delay falls back to 60 and both views of
    // the colour to 0.
    QTest::newRow("words") << QByteArray("[Settings]\ndelay=soon\nMessageColour=green\n") << 60
                           << QString() << false << false << 0 << 0;
  }

  void StoredValues() {
    QFETCH(QByteArray, ini);
    QFETCH(int, delay);
    QFETCH(QString, chatName);
    QFETCH(bool, punkBuster);
    QFETCH(bool, onTop);
    QFETCH(int, colour);
    QFETCH(int, storedColour);
    TSettingsFile file(ini);
    const TAppSettings& settings = file.settings;
    QCOMPARE(settings.Integer(TAppSetting::Delay), delay);
    QCOMPARE(settings.Text(TAppSetting::ChatName), chatName);
    QCOMPARE(settings.Flag(TAppSetting::PunkbusterKicks), punkBuster);
    QCOMPARE(settings.Flag(TAppSetting::AlwaysOnTop), onTop);
    QCOMPARE(settings.Integer(TAppSetting::MessageColour), colour);
    // Integer gives the value in effect and StoredInteger the number in the file. They part in the
    // row with twos, where a stored 2 takes effect as 0.
    QCOMPARE(settings.StoredInteger(TAppSetting::MessageColour), storedColour);
    QVERIFY(!QFile::exists(file.Path()) || !ini.isEmpty());  // reading never creates the file
  }

  void PasswordsIn_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("keyring");
    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("keyring") << QByteArray("[Settings]\nSavePasswordsIn=keyring\n") << true;
    QTest::newRow("file") << QByteArray("[Settings]\nSavePasswordsIn=file\n") << false;
    // Blanks around the value and its capital letter are ignored, so a hand edit still selects the
    // file.
    QTest::newRow("file by hand") << QByteArray("[settings]\nsavepasswordsin= File \n") << false;
    // Anything else keeps them safe.
    QTest::newRow("unknown") << QByteArray("[Settings]\nSavePasswordsIn=disk\n") << true;
  }

  void PasswordsIn() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, keyring);
    // The temporary TSettingsFile, folder included, lives until the whole comparison is done.
    QCOMPARE(TSettingsFile(ini).settings.PasswordsInKeyring(), keyring);
  }

  // The fleet's keys: on and 10 s unless the file says otherwise.
  void FleetKeys_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("connectAtStart");
    QTest::addColumn<int>("pollSeconds");
    QTest::newRow("missing") << QByteArray("[Settings]\n") << true << 10;
    QTest::newRow("set") << QByteArray("[Settings]\nFleetConnectAtStart=0\nFleetPollSeconds=3\n")
                         << false << 3;
  }

  void FleetKeys() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, connectAtStart);
    QFETCH(int, pollSeconds);
    TSettingsFile file(ini);
    const TAppSettings& settings = file.settings;
    QCOMPARE(settings.Flag(TAppSetting::FleetConnectAtStart), connectAtStart);
    QCOMPARE(settings.Integer(TAppSetting::FleetPollSeconds), pollSeconds);
  }

  // The watcher's ban keys: off and 100 unless [Watch] says otherwise.
  void WatchBanKeys_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("push");
    QTest::addColumn<int>("cap");
    QTest::newRow("missing") << QByteArray("[Settings]\n") << false << 100;
    // These keys stand in [Watch], unlike the others tested here, which are in [Settings].
    QTest::newRow("set") << QByteArray("[Watch]\nPushNativeBans=1\nNativeBanCap=5\n") << true << 5;
  }

  void WatchBanKeys() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, push);
    QFETCH(int, cap);
    TSettingsFile file(ini);
    QCOMPARE(file.settings.Flag(TAppSetting::PushNativeBans), push);
    QCOMPARE(file.settings.Integer(TAppSetting::NativeBanCap), cap);
  }

  void AWriteReachesTheFileAndIsAnnounced() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    TAppSettings settings;
    settings.Open(path);
    // Attached after Open, so the count below is that of the two writes alone.
    QSignalSpy changed(&settings, &TAppSettings::Changed);
    QVERIFY(settings.SetFlag(TAppSetting::AlwaysOnTop, true));
    // The outer and doubled blanks must survive the trip through the file.
    QVERIFY(settings.SetText(TAppSetting::ChatName, u" two  blanks "_s));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0][0].value<TAppSetting>(), TAppSetting::AlwaysOnTop);
    // A second object has to get the values from the file; asking the first could merely show what
    // it holds in memory.
    TAppSettings reread;
    reread.Open(path);
    QVERIFY(reread.Flag(TAppSetting::AlwaysOnTop));
    QCOMPARE(reread.Text(TAppSetting::ChatName), u" two  blanks "_s);
  }

  void AFileOthersCouldReadBecomesTheOwnersAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteFile(path, "[connection0]\nconnname=x\n");
    QVERIFY(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    TAppSettings settings;
    settings.Open(path);
    // On Unix, Qt reports the current user's rights next to the owner's. They are masked out, so
    // that what remains is the owner's read and write and nothing for group or others.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
  }

  void AFailedWriteChangesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteFile(path, "[Settings]\nAlwaysOnTop=0\n");
    // Without write permission even for the owner, the setters below have to fail. The mode is set
    // before Open, so the object meets the file in this state.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    TAppSettings settings;
    settings.Open(path);
    QSignalSpy changed(&settings, &TAppSettings::Changed);
    QVERIFY(!settings.SetFlag(TAppSetting::AlwaysOnTop, true));
    QVERIFY(!settings.SetText(TAppSetting::ChatName, u"x"_s));
    // After a refused write the getters must still give what the file says, 0 for the flag and
    // nothing for the name, and no listener may be told of a change.
    QVERIFY(!settings.Flag(TAppSetting::AlwaysOnTop));
    QCOMPARE(settings.Text(TAppSetting::ChatName), QString());
    QCOMPARE(changed.size(), 0);
  }
};

QTEST_GUILESS_MAIN(TAppSettingsTest)
#include "tst_appsettings.moc"
