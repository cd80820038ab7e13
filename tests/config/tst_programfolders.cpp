/*
 * Checks how ResolveProgramFolders chooses between the executable's own folder and a per-user
 * config folder by what lies beside the executable. The folders are built under a QTemporaryDir.
 * One case runs three layouts and compares the returned folders and the copied data files; the
 * other checks that a file the user already has survives.
 */
#include "config/programfolders.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TProgramFoldersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // settings.ini or menu.xml in bin marks a copy that runs in place; korvane-cli alone does not,
  // so that row expects an installed program.
  void WhereTheFilesLive_data() {
    QTest::addColumn<QStringList>("besideExecutable");
    QTest::addColumn<bool>("installed");
    QTest::newRow("a copy with its settings") << QStringList{u"settings.ini"_qs} << false;
    QTest::newRow("the build tree") << QStringList{u"menu.xml"_qs} << false;
    QTest::newRow("installed") << QStringList{u"korvane-cli"_qs} << true;
  }

  void WhereTheFilesLive() {
    QFETCH(QStringList, besideExecutable);
    QFETCH(bool, installed);
    QTemporaryDir root;
    const QDir dir(root.path());
    dir.mkpath(u"bin"_qs);
    dir.mkpath(u"share/korvane"_qs);
    dir.mkpath(u"work"_qs);
    for (const QString& name : besideExecutable) WriteFile(dir.filePath(u"bin/"_qs + name), "x");
    // Each file holds its own name as content, so the comparison at the end also notices swapped
    // files.
    for (const char* name : kShippedDataFiles)
      WriteFile(dir.filePath(u"share/korvane/"_qs + QString::fromLatin1(name)), name);
    // Not created here, nor is its parent: the installed row needs the whole path made, the others
    // need it left absent.
    const QString config = dir.filePath(u"home/.config/korvane"_qs);

    QString error;
    const TProgramFolders folders =
        ResolveProgramFolders(dir.filePath(u"bin"_qs), dir.filePath(u"work"_qs),
                              dir.filePath(u"share/korvane"_qs), config, &error);
    QCOMPARE(error, QString());
    QCOMPARE(folders.installed, installed);
    QCOMPARE(folders.programFolder, installed ? config : dir.filePath(u"bin"_qs));
    QCOMPARE(folders.workingFolder, installed ? config : dir.filePath(u"work"_qs));
    QCOMPARE(QDir(config).exists(), installed);
    if (installed) {
      for (const char* name : kShippedDataFiles)
        QCOMPARE(ReadFile(QDir(config).filePath(QString::fromLatin1(name))), QByteArray(name));
    }
  }

  void TheUsersOwnFilesAreKept() {
    QTemporaryDir root;
    const QDir dir(root.path());
    dir.mkpath(u"bin"_qs);
    dir.mkpath(u"share"_qs);
    dir.mkpath(u"config"_qs);
    WriteFile(dir.filePath(u"share/maps.dat"_qs), "shipped");
    // Same name, different content: a copy that overwrites would turn "mine" into "shipped".
    WriteFile(dir.filePath(u"config/maps.dat"_qs), "mine");
    QString error;
    ResolveProgramFolders(dir.filePath(u"bin"_qs), root.path(), dir.filePath(u"share"_qs),
                          dir.filePath(u"config"_qs), &error);
    QCOMPARE(ReadFile(dir.filePath(u"config/maps.dat"_qs)), QByteArray("mine"));
  }
};

QTEST_GUILESS_MAIN(TProgramFoldersTest)
#include "tst_programfolders.moc"
