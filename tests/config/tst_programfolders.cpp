#include "config/programfolders.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TProgramFoldersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void WhereTheFilesLive_data() {
    QTest::addColumn<QStringList>("besideExecutable");
    QTest::addColumn<bool>("installed");
    QTest::newRow("a copy with its settings") << QStringList{u"settings.ini"_s} << false;
    QTest::newRow("the build tree") << QStringList{u"menu.xml"_s} << false;
    QTest::newRow("installed") << QStringList{u"korvane-cli"_s} << true;
  }

  void WhereTheFilesLive() {
    QFETCH(QStringList, besideExecutable);
    QFETCH(bool, installed);
    QTemporaryDir root;
    const QDir dir(root.path());
    dir.mkpath(u"bin"_s);
    dir.mkpath(u"share/korvane"_s);
    dir.mkpath(u"work"_s);
    for (const QString& name : besideExecutable) WriteFile(dir.filePath(u"bin/"_s + name), "x");
    for (const char* name : kShippedDataFiles)
      WriteFile(dir.filePath(u"share/korvane/"_s + QString::fromLatin1(name)), name);
    const QString config = dir.filePath(u"home/.config/korvane"_s);

    QString error;
    const TProgramFolders folders =
        ResolveProgramFolders(dir.filePath(u"bin"_s), dir.filePath(u"work"_s),
                              dir.filePath(u"share/korvane"_s), config, &error);
    QCOMPARE(error, QString());
    QCOMPARE(folders.installed, installed);
    QCOMPARE(folders.programFolder, installed ? config : dir.filePath(u"bin"_s));
    QCOMPARE(folders.workingFolder, installed ? config : dir.filePath(u"work"_s));
    QCOMPARE(QDir(config).exists(), installed);
    if (installed) {
      for (const char* name : kShippedDataFiles)
        QCOMPARE(ReadFile(QDir(config).filePath(QString::fromLatin1(name))), QByteArray(name));
    }
  }

  void TheUsersOwnFilesAreKept() {
    QTemporaryDir root;
    const QDir dir(root.path());
    dir.mkpath(u"bin"_s);
    dir.mkpath(u"share"_s);
    dir.mkpath(u"config"_s);
    WriteFile(dir.filePath(u"share/maps.dat"_s), "shipped");
    WriteFile(dir.filePath(u"config/maps.dat"_s), "mine");
    QString error;
    ResolveProgramFolders(dir.filePath(u"bin"_s), root.path(), dir.filePath(u"share"_s),
                          dir.filePath(u"config"_s), &error);
    QCOMPARE(ReadFile(dir.filePath(u"config/maps.dat"_s)), QByteArray("mine"));
  }
};

QTEST_GUILESS_MAIN(TProgramFoldersTest)
#include "tst_programfolders.moc"
