// The program's own files when they are damaged, unreadable or unwritable, and saves that are
// cut off: each fault gives one error box, the program goes on, and nothing already there is
// lost, neither the file nor what the controls show.

#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "filesaves.h"
#include "messages/announcements.h"
#include "messages/messagestab.h"
#include "players/playerstab.h"
#include "serversettings/settingsprofile.h"
#include "serversettings/settingstab.h"
#include "support/appfixture.h"
#include "support/testfiles.h"
#include "uisupport/listbox.h"

#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <unistd.h>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

enum class TFault { Garbage, LongLine, Folder, DeepNesting };
enum class TBlock { ReadOnlyFile, ReadOnlyFolder, FullDisk };
enum class TTarget { SettingsAtClose, SavedConnection, Profile, Announcements };

constexpr uid_t kNobody = 65534;
const QString kPassword = u"Secr3t!pw"_s;
const QString kWelcome = u"Welcome to the server. Play fair and have fun!"_s;

// Bytes of every value, line ends and NULs among them, behind a header no reader takes for
// a number, an INI line or XML.
QByteArray Garbage() {
  QByteArray data("\x89PNG\r\n\x1a\n", 8);
  quint32 state = 2463534242u;
  for (int i = 0; i < 64 * 1024; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data += char(state & 0xFF);
  }
  return data;
}

// 10 MB without a line end.
QByteArray LongLine() {
  return QByteArray(10 * 1024 * 1024, 'x');
}

// The four categories, then an element we do not read, nested far deeper than any stack.
QByteArray DeeplyNestedMenu() {
  constexpr int kDepth = 100000;
  QByteArray xml =
      "<MENU><ENTRY CAPTION=\"Server\"><ENTRY CAPTION=\"Hello\"/></ENTRY>"
      "<ENTRY CAPTION=\"Warn\"/><ENTRY CAPTION=\"Kick\"/><ENTRY CAPTION=\"Ban\"/>";
  xml.reserve(xml.size() + kDepth * 7);
  for (int i = 0; i < kDepth; ++i) xml += "<NOTE>";
  for (int i = 0; i < kDepth; ++i) xml += "</NOTE>";
  return xml + "</MENU>";
}

// Puts the fault where the file belongs; a folder gets a file of its own inside.
void Plant(const QString& path, TFault fault) {
  QFile::remove(path);
  switch (fault) {
    case TFault::Garbage:
      return WriteFile(path, Garbage());
    case TFault::LongLine:
      return WriteFile(path, LongLine());
    case TFault::DeepNesting:
      return WriteFile(path, DeeplyNestedMenu());
    case TFault::Folder:
      QVERIFY(QDir().mkpath(path));
      return WriteFile(QDir(path).filePath(u"inside.txt"_s), "kept");
  }
}

// What the path holds, folder or file, to compare before and after.
QByteArray Snapshot(const QString& path) {
  if (QFileInfo(path).isDir())
    return "folder:" + ReadFile(QDir(path).filePath(u"inside.txt"_s), "<unreadable>");
  return ReadFile(path, "<unreadable>");
}

QStringList WithPath(QStringList texts, const QString& path) {
  for (QString& text : texts) text.replace(u"%1"_s, path);
  return texts;
}

// A small tmpfs over a folder for as long as the object lives: a disk that can be made
// read-only or full even for root, who ignores permission bits.
class TScratchDisk {
 public:
  TScratchDisk(const QString& path, int kilobytes) : m_path(path) {
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
    m_mounted =
        ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
  }
  ~TScratchDisk() {
    if (m_mounted) ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
  }
  TScratchDisk(const TScratchDisk&) = delete;
  TScratchDisk& operator=(const TScratchDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  bool MakeReadOnly() {
    return ::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   nullptr) == 0;
  }
  // Takes every free block; true once a write has been refused for want of space.
  bool Fill() {
    const int fd = ::open(QDir(m_path).filePath(u"filler"_s).toLocal8Bit().constData(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const QByteArray block(4096, 'f');
    bool full = false;
    for (int i = 0; i < 1 << 20 && !full; ++i) {
      full = ::write(fd, block.constData(), block.size()) < 0 && errno == ENOSPC;
      if (!full && i > 0 && ::write(fd, block.constData(), 1) < 0) full = errno == ENOSPC;
    }
    ::close(fd);
    return full;
  }

 private:
  QString m_path;
  bool m_mounted = false;
};

// LSAN_OPTIONS with its suppressions file copied into `folder`: the one a sanitized build
// names lies in the checkout, which user nobody may not be able to read.
QString LeakOptionsIn(const QString& folder) {
  QStringList options = qEnvironmentVariable("LSAN_OPTIONS").split(u':', Qt::SkipEmptyParts);
  for (QString& option : options) {
    if (!option.startsWith(u"suppressions="_s)) continue;
    const QString copy = QDir(folder).filePath(u"lsan.supp"_s);
    QFile::copy(option.mid(13), copy);
    option = u"suppressions="_s + copy;
  }
  return options.join(u':');
}

// The start-up in a process of its own, as user nobody when we are root. Lines it printed.
QStringList RunToolAsNobody(const QStringList& arguments) {
  QProcess tool;
  QString program = QString::fromUtf8(KORVANE_FILE_TOOL);
  // The checkout may lie in a folder only its owner can enter (a clone under /root or
  // mktemp -d), so nobody runs a copy of the tool from a folder anyone may enter.
  QTemporaryDir toolDir;
  if (::geteuid() == 0) {
    if (!toolDir.isValid() || !QFile::setPermissions(toolDir.path(), QFile::Permissions(0x7755)))
      return {u"no folder for the tool"_s};
    program = QDir(toolDir.path()).filePath(u"korvane-filetool"_s);
    if (!QFile::copy(QString::fromUtf8(KORVANE_FILE_TOOL), program) ||
        !QFile::setPermissions(program, QFile::Permissions(0x7755)))
      return {u"cannot copy the tool to "_s + program};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(u"LSAN_OPTIONS"_s))
      environment.insert(u"LSAN_OPTIONS"_s, LeakOptionsIn(toolDir.path()));
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(toolDir.path());
    tool.setChildProcessModifier([] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(3);
    });
  }
  tool.start(program, arguments);
  if (!tool.waitForFinished(60000)) {
    tool.kill();
    tool.waitForFinished();
    return {u"timed out"_s};
  }
  if (tool.exitCode() != 0)
    return {u"exit %1: %2"_s.arg(tool.exitCode())
                .arg(QString::fromLocal8Bit(tool.readAllStandardError()))};
  return QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

bool OpenToEveryone(const QString& folder) {
  return QFile::setPermissions(folder, QFile::Permissions(0x7777));
}

QString ScrambledPassword() {
  return Scramble(kPassword, DefaultScrambleKey());
}

}  // namespace

Q_DECLARE_METATYPE(TFault)
Q_DECLARE_METATYPE(TBlock)
Q_DECLARE_METATYPE(TTarget)

class TFilesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void BadFileAtStartUp_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<QStringList>("errors");       // %1 is the file's path
    QTest::addColumn<QStringList>("closeErrors");  // shown when the window closes
    const QStringList none;
    const QString notANumber =
        u"Invalid numeric input: the column count in %1 is not a whole number."_s;
    // maps.dat is lines of opaque text: any bytes make entries.
    QTest::newRow("maps.dat garbage") << u"maps.dat"_s << TFault::Garbage << none << none;
    QTest::newRow("maps.dat 10 MB line") << u"maps.dat"_s << TFault::LongLine << none << none;
    QTest::newRow("maps.dat folder") << u"maps.dat"_s << TFault::Folder
                                     << QStringList{u"file to open is a directory."_s} << none;
    QTest::newRow("servermessages.dat garbage")
        << u"servermessages.dat"_s << TFault::Garbage << QStringList{notANumber} << none;
    QTest::newRow("servermessages.dat 10 MB line")
        << u"servermessages.dat"_s << TFault::LongLine << QStringList{notANumber} << none;
    QTest::newRow("servermessages.dat folder")
        << u"servermessages.dat"_s << TFault::Folder
        << QStringList{u"file to open is a directory."_s} << none;
    QTest::newRow("menu.xml garbage")
        << u"menu.xml"_s << TFault::Garbage
        << QStringList{u"%1 is not a valid XML file (line 1, column 1): Encountered incorrectly "
                       u"encoded content."_s}
        << none;
    QTest::newRow("menu.xml 10 MB line")
        << u"menu.xml"_s << TFault::LongLine
        << QStringList{u"%1 is not a valid XML file (line 1, column 1): Start tag expected."_s}
        << none;
    QTest::newRow("menu.xml folder")
        << u"menu.xml"_s << TFault::Folder
        << QStringList{u"Unable to read %1: file to open is a directory."_s} << none;
    QTest::newRow("menu.xml nested 100000 deep")
        << u"menu.xml"_s << TFault::DeepNesting << none << none;
    // settings.ini reads as an INI file whatever it holds; what it holds is kept.
    QTest::newRow("settings.ini garbage") << u"settings.ini"_s << TFault::Garbage << none << none;
    QTest::newRow("settings.ini 10 MB line")
        << u"settings.ini"_s << TFault::LongLine << none << none;
    QTest::newRow("settings.ini folder")
        << u"settings.ini"_s << TFault::Folder << none << QStringList{u"Unable to write to %1."_s};
  }

  void BadFileAtStartUp() {
    QFETCH(QString, file);
    QFETCH(TFault, fault);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, closeErrors);
    TAppFixture app;
    const bool inProgramFolder = file == u"settings.ini" || file == u"menu.xml";
    const QString path = inProgramFolder ? app.ProgramFile(file) : app.WorkingFile(file);
    Plant(path, fault);
    const QByteArray before = Snapshot(path);

    QVERIFY(app.Start());
    QCOMPARE(app.dialogs.errors, WithPath(errors, path));
    // The other files are read as usual, and the defaults stand for the damaged one.
    auto* localMaps = app.Find<TListBox>("LocalMapsListBox");
    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    QMenu* menu = app.mainForm->findChild<TPlayersTab*>()->MainMenu();
    if (file != u"maps.dat") QCOMPARE(localMaps->Count(), 61);
    if (file == u"maps.dat" && fault == TFault::LongLine) QCOMPARE(localMaps->Count(), 1);
    if (file != u"servermessages.dat") QCOMPARE(grid->item(0, 0)->text(), kWelcome);
    if (file == u"servermessages.dat") QCOMPARE(grid->rowCount(), 20);
    if (file != u"menu.xml" || fault == TFault::DeepNesting)
      QVERIFY(menu->actions().size() >= 4);
    else
      QCOMPARE(menu->actions().size(), 2);  // only the separator and "Player History"
    if (file == u"settings.ini") {
      QCOMPARE(app.Find<QSpinBox>("DelaySpinEdit")->value(), 60);
      QCOMPARE(app.Find<QLineEdit>("UsernameEdit")->text(), QString());
    }

    app.dialogs.errors.clear();
    app.mainForm->close();
    QCOMPARE(app.dialogs.errors, WithPath(closeErrors, path));
    const QByteArray after = Snapshot(path);
    if (file == u"settings.ini" && fault != TFault::Folder) {
      // The preferences were added after what was there, with its first line's line ends.
      QVERIFY(after.startsWith(before));
      const QByteArray eol = before.left(before.indexOf('\n') + 1).endsWith("\r\n") ? "\r\n" : "\n";
      QVERIFY(after.endsWith("[Settings]" + eol + "delay=60" + eol + "chatname=" + eol));
    } else {
      QVERIFY(after == before);
    }
  }

  // Root reads every file whatever its permission bits, so the start-up runs as nobody.
  void UnreadableFileAtStartUp_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("output");  // the tool's lines; %1 is the file's path
    QTest::newRow("maps.dat") << u"maps.dat"_s
                              << QStringList{u"error Permission denied."_s, u"running"_s};
    QTest::newRow("servermessages.dat")
        << u"servermessages.dat"_s << QStringList{u"error Permission denied."_s, u"running"_s};
    QTest::newRow("menu.xml") << u"menu.xml"_s
                              << QStringList{u"error Unable to read %1: Permission denied."_s,
                                             u"running"_s};
    QTest::newRow("settings.ini") << u"settings.ini"_s
                                  << QStringList{u"running"_s,
                                                 u"close error Unable to write to %1."_s};
  }

  void UnreadableFileAtStartUp() {
    QFETCH(QString, file);
    QFETCH(QStringList, output);
    TAppFixture app;
    const bool inProgramFolder = file == u"settings.ini" || file == u"menu.xml";
    const QString path = inProgramFolder ? app.ProgramFile(file) : app.WorkingFile(file);
    if (file == u"settings.ini") {
      TSettingsIni ini(path);
      QVERIFY(ini.WriteString(u"Settings"_s, u"chatname"_s, u"Old"_s));
      QVERIFY(TSavedConnections(ini).Save({u"Game"_s, u"10.0.0.1"_s, u"4711"_s, kPassword, {}}) >=
              0);
    }
    QVERIFY(OpenToEveryone(app.programDir.path()) && OpenToEveryone(app.workingDir.path()));
    for (const QString& shipped : {app.ProgramFile(u"menu.xml"_s), app.WorkingFile(u"maps.dat"_s),
                                   app.WorkingFile(u"servermessages.dat"_s)})
      QVERIFY(QFile::setPermissions(shipped, QFile::Permissions(0x6644)));
    QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
    const QByteArray before = ReadFile(path, "<unreadable>");

    const QStringList got =
        RunToolAsNobody({u"startup"_s, app.programDir.path(), app.workingDir.path()});
    QCOMPARE(got, WithPath(output, path));
    QVERIFY(ReadFile(path, "<unreadable>") == before);
    for (const QString& line : got) QVERIFY(!line.contains(kPassword));
  }

  void BadProfileLoad_data() {
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<bool>("asNobody");       // unreadable by permission
    QTest::addColumn<QStringList>("errors");  // %1 is the file's path
    QTest::addColumn<bool>("editsKept");
    // A file without the section is read as one with no keys: the edits are emptied.
    QTest::newRow("garbage") << TFault::Garbage << false << QStringList() << false;
    QTest::newRow("10 MB line") << TFault::LongLine << false << QStringList() << false;
    QTest::newRow("folder") << TFault::Folder << false
                            << QStringList{u"Unable to read %1: file to open is a directory."_s}
                            << true;
    QTest::newRow("no permission")
        << TFault::Garbage << true << QStringList{u"Unable to read %1: Permission denied."_s}
        << true;
  }

  void BadProfileLoad() {
    QFETCH(TFault, fault);
    QFETCH(bool, asNobody);
    QFETCH(QStringList, errors);
    QFETCH(bool, editsKept);
    TAppFixture app;
    const QString path = app.ProgramFile(u"Broken.con"_s);
    Plant(path, fault);
    const QByteArray before = Snapshot(path);
    if (asNobody) {
      QVERIFY(OpenToEveryone(app.programDir.path()));
      QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
      QCOMPARE(RunToolAsNobody({u"profile"_s, path}),
               WithPath(QStringList{u"error "_s + errors.value(0)}, path));
      return;
    }
    QVERIFY(app.Start());
    auto* tab = app.mainForm->findChild<TSettingsTab*>();
    tab->Edit(0)->setText(u"15"_s);
    const TSettingsCatalogue::TValues shown = tab->Values();
    app.dialogs.fileAnswers = {path};
    app.Click("LoadProfileButton");
    // A large file is read in the background.
    QTRY_VERIFY_WITH_TIMEOUT(!tab->LoadingProfile(), 30000);
    QCOMPARE(app.dialogs.errors, WithPath(errors, path));
    if (editsKept) {
      QCOMPARE(tab->Values(), shown);
    } else {
      QCOMPARE(tab->Edit(0)->text(), QString());
    }
    QVERIFY(Snapshot(path) == before);
  }

  void UnwritableSave_data() {
    QTest::addColumn<TBlock>("block");
    QTest::addColumn<TTarget>("target");
    QTest::addColumn<QString>("error");  // %1 is the file's path
    const QString unableToWrite = u"Unable to write to %1."_s;
    const struct {
      const char* name;
      TBlock block;
      QString announcementsError;
    } blocks[] = {
        {"read-only file", TBlock::ReadOnlyFile, u"Existing file %1 is not writable."_s},
        {"read-only folder", TBlock::ReadOnlyFolder, u"Existing file %1 is not writable."_s},
        {"full disk", TBlock::FullDisk, u"No space left on device."_s},
    };
    for (const auto& block : blocks) {
      QTest::addRow("%s: settings at close", block.name)
          << block.block << TTarget::SettingsAtClose << unableToWrite;
      QTest::addRow("%s: saved connection", block.name)
          << block.block << TTarget::SavedConnection << unableToWrite;
      QTest::addRow("%s: profile", block.name) << block.block << TTarget::Profile << unableToWrite;
      QTest::addRow("%s: servermessages.dat", block.name)
          << block.block << TTarget::Announcements << block.announcementsError;
    }
  }

  void UnwritableSave() {
    QFETCH(TBlock, block);
    QFETCH(TTarget, target);
    QFETCH(QString, error);
    TAppFixture app;
    // Folders on a disk of their own, where read-only and full hold for root too.
    std::unique_ptr<TScratchDisk> programDisk;
    std::unique_ptr<TScratchDisk> workingDisk;
    if (block != TBlock::ReadOnlyFile) {
      programDisk = std::make_unique<TScratchDisk>(app.programDir.path(), 512);
      workingDisk = std::make_unique<TScratchDisk>(app.workingDir.path(), 512);
      if (!programDisk->Mounted() || !workingDisk->Mounted())
        QSKIP("needs a tmpfs mount (root with mount rights) to make a folder read-only or full");
      QVERIFY(QFile::copy(QString::fromUtf8(KORVANE_SHIPPED_DATA "/menu.xml"),
                          app.ProgramFile(u"menu.xml"_s)));
      QVERIFY(QFile::copy(QString::fromUtf8(KORVANE_SHIPPED_DATA "/maps.dat"),
                          app.WorkingFile(u"maps.dat"_s)));
      QVERIFY(QFile::copy(QString::fromUtf8(KORVANE_SHIPPED_DATA "/servermessages.dat"),
                          app.WorkingFile(u"servermessages.dat"_s)));
    }
    const QString settingsPath = app.ProgramFile(u"settings.ini"_s);
    const QString profilePath = app.ProgramFile(u"ServerProfile.con"_s);
    {
      TSettingsIni ini(settingsPath);
      QVERIFY(ini.WriteInteger(u"Settings"_s, u"delay"_s, 45));
      QVERIFY(ini.WriteString(u"Settings"_s, u"chatname"_s, u"Old"_s));
      QVERIFY(TSavedConnections(ini).Save({u"Game"_s, u"10.0.0.1"_s, u"4711"_s, kPassword, {}}) >=
              0);
      WriteFile(profilePath, "[ServerSettings]\nStartDelay=30\nFreeView=1\n");
    }
    QVERIFY(app.Start());

    // What the user has in the controls when saving.
    auto* delay = app.Find<QSpinBox>("DelaySpinEdit");
    auto* chatName = app.Find<QLineEdit>("UsernameEdit");
    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    auto* settings = app.mainForm->findChild<TSettingsTab*>();
    delay->setValue(90);
    chatName->setText(u"New"_s);
    grid->item(0, 0)->setText(u"Changed"_s);
    settings->Edit(0)->setText(u"77"_s);
    const TSettingsCatalogue::TValues values = settings->Values();

    QString path;
    switch (target) {
      case TTarget::SettingsAtClose:
      case TTarget::SavedConnection:
        path = settingsPath;
        break;
      case TTarget::Profile:
        path = profilePath;
        break;
      case TTarget::Announcements:
        path = app.WorkingFile(u"servermessages.dat"_s);
        break;
    }
    const QByteArray before = ReadFile(path, "<unreadable>");
    switch (block) {
      case TBlock::ReadOnlyFile:
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
      case TBlock::ReadOnlyFolder:
        QVERIFY(programDisk->MakeReadOnly() && workingDisk->MakeReadOnly());
        break;
      case TBlock::FullDisk:
        QVERIFY(programDisk->Fill() && workingDisk->Fill());
        break;
    }

    switch (target) {
      case TTarget::SettingsAtClose:
        app.mainForm->close();
        break;
      case TTarget::SavedConnection:
        // Shown without its modal loop: it lists the saved connections as it opens.
        app.Find<QDialog>("TConnectForm")->show();
        app.Find<QComboBox>("ServerComboBox")->setEditText(u"Other"_s);
        app.Connect(u"127.0.0.1"_s, u"1"_s, kPassword + u"2"_s);
        break;
      case TTarget::Profile:
        app.dialogs.fileAnswers = {profilePath};
        app.Click("SaveProfileButton");
        break;
      case TTarget::Announcements:
        app.Click("SaveButton");
        break;
    }

    QCOMPARE(app.dialogs.errors, QStringList{QString(error).replace(u"%1"_s, path)});
    QVERIFY(ReadFile(path, "<unreadable>") == before);
    QCOMPARE(delay->value(), 90);
    QCOMPARE(chatName->text(), u"New"_s);
    QCOMPARE(grid->item(0, 0)->text(), u"Changed"_s);
    QCOMPARE(settings->Values(), values);
    for (const QString& shown : app.dialogs.errors) {
      QVERIFY(!shown.contains(kPassword));
      QVERIFY(!shown.contains(ScrambledPassword()));
    }
    for (const QString& line : app.Log()) QVERIFY(!line.contains(kPassword));
  }

  // A save killed at any moment leaves the previous content or the new one, whole.
  void KilledSaveLeavesWholeFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("size");
    QTest::newRow("settings.ini") << u"settings"_s << u"settings.ini"_s << 2000000;
    QTest::newRow("servermessages.dat") << u"announcements"_s << u"servermessages.dat"_s << 100000;
    QTest::newRow("profile") << u"profile"_s << u"ServerProfile.con"_s << 50000;
  }

  void KilledSaveLeavesWholeFile() {
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // Each content the file may hold: before the helper's first save, and its two.
    QList<QByteArray> whole;
    for (const QChar fill : {u'o', u'a', u'b'}) {
      QVERIFY(SaveOnce(kind, path, size, fill));
      whole.append(ReadFile(path, "<unreadable>"));
    }
    QVERIFY(SaveOnce(kind, path, size, u'o'));

    constexpr int kRuns = 12;
    for (int run = 0; run < kRuns; ++run) {
      QProcess tool;
      tool.start(QString::fromUtf8(KORVANE_FILE_TOOL),
                 {u"save"_s, kind, path, QString::number(size)});
      QVERIFY(tool.waitForStarted());
      // Killed at a different point of the loop each run, after the first save at the earliest.
      QVERIFY(tool.waitForReadyRead(30000));
      QCOMPARE(tool.readLine().trimmed(), QByteArray("saved"));
      QThread::msleep(run * 7 % 40);
      ::kill(pid_t(tool.processId()), SIGKILL);
      QVERIFY(tool.waitForFinished(10000));
      QCOMPARE(tool.exitStatus(), QProcess::CrashExit);

      const QByteArray now = ReadFile(path, "<unreadable>");
      if (kind == u"profile") {
        // Each key reaches the file as it is written: any key may hold any of the three,
        // but every key is there and whole.
        QCOMPARE(now.size(), whole[0].size());
        const TSettingsIni ini(path);
        QCOMPARE(int(ini.ReadSection(TSettingsProfile::kSection).size()),
                 int(TSettingsCatalogue::kCount));
        for (const QString& key : ini.ReadSection(TSettingsProfile::kSection)) {
          const QString value = ini.ReadString(TSettingsProfile::kSection, key, QString());
          QVERIFY2(value == QString(size, u'o') || value == QString(size, u'a') ||
                       value == QString(size, u'b'),
                   qPrintable(key));
        }
      } else {
        QVERIFY2(whole.contains(now), qPrintable(u"run %1: %2 bytes"_s.arg(run).arg(now.size())));
      }
      // A save cut off may leave its temporary file behind, with the file's own permissions:
      // settings.ini's (passwords) are never readable by others.
      QDirIterator leftovers(dir.path(), QDir::Files);
      while (leftovers.hasNext()) {
        const QFileInfo left(leftovers.next());
        if (left.fileName() == file) continue;
        if (file == u"settings.ini"_s)
          QVERIFY2(!(left.permissions() & (QFile::ReadGroup | QFile::ReadOther)),
                   qPrintable(left.fileName()));
        QFile::remove(left.filePath());
      }
    }
  }
};

QTEST_MAIN(TFilesTest)
#include "tst_files.moc"
