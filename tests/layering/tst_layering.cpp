// The folders of src/ are layers: docs/ARCHITECTURE.md says in one table which folder may
// include which, and this test holds every include of src/ against it.

#include "support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Folder -> the folders it may include.
using TLayerTable = QMap<QString, QSet<QString>>;

struct TInclude {
  QString from;   // the including file's folder
  QString to;     // the included file's folder
  QString where;  // "folder/file:line"
};

QString Cell(QString text) {
  return text.remove(u'`').trimmed();
}

// The first table below the heading "## Layers": `| folder | may include |`, the folders a row
// may include separated by commas, "-" or nothing for none.
std::optional<TLayerTable> ReadLayerTable(const QString& markdown, QString* error) {
  const QStringList lines = markdown.split(u'\n');
  qsizetype at = lines.indexOf(u"## Layers"_s);
  if (at < 0) {
    *error = u"no \"## Layers\" heading"_s;
    return std::nullopt;
  }
  while (++at < lines.size() && !lines[at].startsWith(u'|')) {
  }
  TLayerTable table;
  // The header row and the row of dashes come first.
  for (qsizetype row = at + 2; row < lines.size() && lines[row].startsWith(u'|'); ++row) {
    const QStringList cells = lines[row].split(u'|');
    if (cells.size() < 4) {
      *error = u"a row without two cells: "_s + lines[row];
      return std::nullopt;
    }
    QSet<QString> allowed;
    for (const QString& name : cells[2].split(u',')) {
      const QString folder = Cell(name);
      if (!folder.isEmpty() && folder != u"-"_s) allowed.insert(folder);
    }
    table.insert(Cell(cells[1]), allowed);
  }
  if (table.isEmpty()) *error = u"no rows under \"## Layers\""_s;
  return table.isEmpty() ? std::nullopt : std::optional<TLayerTable>(table);
}

// Every `#include "folder/..."` of a source file and every `<header>folder/...</header>` of a
// Designer form that names another folder of src.
QList<TInclude> CrossFolderIncludes(const QDir& src, const QStringList& folders) {
  static const QRegularExpression kInclude(
      u"^\\s*#\\s*include\\s+\"([^\"/]+)/|<header>([^<\"/]+)/"_s);
  QList<TInclude> includes;
  QDirIterator files(src.path(), {u"*.h"_s, u"*.cpp"_s, u"*.ui"_s}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = src.relativeFilePath(files.next());
    const QString from = path.section(u'/', 0, 0);
    const QStringList lines = QString::fromUtf8(ReadFile(src.filePath(path))).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QRegularExpressionMatch match = kInclude.match(lines[i]);
      if (!match.hasMatch()) continue;
      const QString to = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
      if (to != from && folders.contains(to))
        includes.append({from, to, path + u':' + QString::number(i + 1)});
    }
  }
  return includes;
}

// The folders that hold files: git keeps no empty folder, so neither does a layer.
QStringList Folders(const QDir& src) {
  QStringList folders;
  for (const QString& folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    if (QDirIterator(src.filePath(folder), QDir::Files, QDirIterator::Subdirectories).hasNext())
      folders.append(folder);
  return folders;
}

// One circle of the graph as "a -> b -> a", or empty when there is none.
QString FindCircle(const QMap<QString, QSet<QString>>& edges) {
  QMap<QString, int> state;  // 1 on the current path, 2 done
  QStringList path;
  QString circle;
  std::function<bool(const QString&)> visit = [&](const QString& folder) {
    state[folder] = 1;
    path.append(folder);
    QStringList next = edges.value(folder).values();
    next.sort();
    for (const QString& to : next) {
      if (state.value(to) == 1) {
        circle = (path.mid(path.indexOf(to)) << to).join(u" -> "_s);
        return true;
      }
      if (state.value(to) == 0 && visit(to)) return true;
    }
    path.removeLast();
    state[folder] = 2;
    return false;
  };
  for (auto it = edges.begin(); it != edges.end(); ++it)
    if (state.value(it.key()) == 0 && visit(it.key())) return circle;
  return QString();
}

// What is wrong with the tree under src against the table: includes the table does not
// allow, folders it does not name, and a circle between folders.
QStringList LayerFaults(const QDir& src, const TLayerTable& table) {
  QStringList faults;
  const QStringList folders = Folders(src);
  for (const QString& folder : folders)
    if (!table.contains(folder)) faults.append(u"folder not in the table: "_s + folder);
  QMap<QString, QSet<QString>> edges;
  for (const TInclude& include : CrossFolderIncludes(src, folders)) {
    edges[include.from].insert(include.to);
    if (table.contains(include.from) && !table[include.from].contains(include.to))
      faults.append(include.where + u": "_s + include.from + u" may not include "_s + include.to);
  }
  if (const QString circle = FindCircle(edges); !circle.isEmpty())
    faults.append(u"circle: "_s + circle);
  if (const QString circle = FindCircle(table); !circle.isEmpty())
    faults.append(u"the table has a circle: "_s + circle);
  return faults;
}

// What the table allows beyond what the code uses: an edge no include follows, and a row for
// a folder src does not have. Each line says how to put the table right.
QStringList TableSurplus(const QDir& src, const TLayerTable& table) {
  QStringList faults;
  const QStringList folders = Folders(src);
  QMap<QString, QSet<QString>> used;
  for (const TInclude& include : CrossFolderIncludes(src, folders))
    used[include.from].insert(include.to);
  for (auto row = table.begin(); row != table.end(); ++row) {
    if (!folders.contains(row.key())) {
      faults.append(u"no folder src/%1: take its row out of the layer table"_s.arg(row.key()));
      continue;
    }
    QStringList unused;
    for (const QString& to : row.value())
      if (!used.value(row.key()).contains(to)) unused.append(to);
    unused.sort();
    for (const QString& to : unused)
      faults.append(
          u"unused edge %1 -> %2: no file of src/%1 includes %2; take `%2` out of "
          u"the row of `%1` in the layer table"_s.arg(row.key(), to));
  }
  return faults;
}

// Writes each "path|content" of files under root.
bool Plant(const QString& root, const QStringList& files) {
  for (const QString& file : files) {
    const QString path = QDir(root).filePath(file.section(u'|', 0, 0));
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    WriteFile(path, file.section(u'|', 1).toUtf8());
  }
  return true;
}

const QString kSourceDir = QString::fromUtf8(KORVANE_SOURCE_DIR);

const QString kTable =
    u"# x\n\n## Layers\n\nText.\n\n| folder | may include |\n|---|---|\n"
    "| `app` | `feature`, `core` |\n| `feature` | `core` |\n| `core` | - |\n\n## Next\n"_s;

// Plants the current row's "files" and compares what check finds against kTable with its
// "faults".
void CheckPlanted(QStringList (*check)(const QDir&, const TLayerTable&)) {
  QFETCH(QStringList, files);
  QFETCH(QStringList, faults);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QVERIFY(Plant(dir.path(), files));
  QString error;
  const auto table = ReadLayerTable(kTable, &error);
  QVERIFY(table);
  QCOMPARE(check(QDir(dir.path()), *table), faults);
}

}  // namespace

class TLayeringTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void SourcesKeepTheLayerTable() {
    QString error;
    const auto table = ReadLayerTable(
        QString::fromUtf8(ReadFile(kSourceDir + u"/docs/ARCHITECTURE.md"_s)), &error);
    QVERIFY2(table, qPrintable(error));
    const QDir src(kSourceDir + u"/src"_s);
    QVERIFY(Folders(src).contains(u"rcon"_s));
    const QStringList faults = LayerFaults(src, *table) + TableSurplus(src, *table);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
  }

  void ReadsTheTable() {
    QString error;
    const auto table = ReadLayerTable(kTable, &error);
    QVERIFY2(table, qPrintable(error));
    QCOMPARE(table->keys(), (QStringList{u"app"_s, u"core"_s, u"feature"_s}));
    QCOMPARE((*table)[u"app"_s], (QSet<QString>{u"feature"_s, u"core"_s}));
    QVERIFY((*table)[u"core"_s].isEmpty());
    QVERIFY(!ReadLayerTable(u"# no table\n"_s, &error));
  }

  // A tree of three folders laid out as a case asks, checked against kTable.
  void Faults_data() {
    QTest::addColumn<QStringList>("files");  // "path|content"
    QTest::addColumn<QStringList>("faults");
    const QString ok = u"app/main.cpp|#include \"feature/page.h\"\n#include \"core/wire.h\"\n"_s;
    QTest::newRow("allowed") << QStringList{ok, u"feature/page.h|#include \"core/wire.h\""_s,
                                            u"core/wire.h|#include <QString>"_s}
                             << QStringList();
    QTest::newRow("upwards") << QStringList{ok, u"core/wire.h|\n\n#include \"feature/page.h\""_s,
                                            u"feature/page.h|"_s}
                             << QStringList{u"core/wire.h:3: core may not include feature"_s};
    QTest::newRow("a form's custom widget")
        << QStringList{ok, u"feature/page.h|"_s, u"core/box.ui|<header>app/main.h</header>"_s}
        << QStringList{u"core/box.ui:1: core may not include app"_s,
                       u"circle: app -> core -> app"_s};
    QTest::newRow("circle") << QStringList{u"app/a.cpp|#include \"feature/b.h\""_s,
                                           u"feature/b.h|#include \"app/a.h\""_s, u"core/c.h|"_s}
                            << QStringList{u"feature/b.h:1: feature may not include app"_s,
                                           u"circle: app -> feature -> app"_s};
    QTest::newRow("folder not in the table")
        << QStringList{u"app/a.cpp|"_s, u"feature/b.h|"_s, u"core/c.h|"_s, u"extra/d.h|"_s}
        << QStringList{u"folder not in the table: extra"_s};
    QTest::newRow("system and own-folder includes")
        << QStringList{u"core/a.cpp|#include \"core/a.h\"\n#include <feature/x.h>"_s, u"app/x.h|"_s,
                       u"feature/y.h|"_s}
        << QStringList();
  }

  void Faults() { CheckPlanted(LayerFaults); }

  // A tree laid out as a case asks, against kTable: what the table allows and nothing uses.
  void Surplus_data() {
    QTest::addColumn<QStringList>("files");  // "path|content"
    QTest::addColumn<QStringList>("faults");
    const QString app = u"app/main.cpp|#include \"feature/page.h\"\n#include \"core/wire.h\"\n"_s;
    const QString feature = u"feature/page.h|#include \"core/wire.h\""_s;
    const QString core = u"core/wire.h|"_s;
    QTest::newRow("every edge used") << QStringList{app, feature, core} << QStringList();
    QTest::newRow("a form's custom widget uses its edge")
        << QStringList{app, u"feature/box.ui|<header>core/wire.h</header>"_s, core}
        << QStringList();
    QTest::newRow("one edge unused")
        << QStringList{app, u"feature/page.h|#include <QString>"_s, core}
        << QStringList{
               u"unused edge feature -> core: no file of src/feature includes core; take "
               u"`core` out of the row of `feature` in the layer table"_s};
    QTest::newRow("system and own-folder includes use no edge")
        << QStringList{u"app/main.cpp|#include <feature/page.h>\n#include \"app/main.h\""_s,
                       feature, core}
        << QStringList{
               u"unused edge app -> core: no file of src/app includes core; take `core` "
               u"out of the row of `app` in the layer table"_s,
               u"unused edge app -> feature: no file of src/app includes feature; take "
               u"`feature` out of the row of `app` in the layer table"_s};
    QTest::newRow("a row for a folder src lacks")
        << QStringList{u"app/main.cpp|#include \"core/wire.h\""_s, core}
        << QStringList{
               u"unused edge app -> feature: no file of src/app includes feature; take "
               u"`feature` out of the row of `app` in the layer table"_s,
               u"no folder src/feature: take its row out of the layer table"_s};
  }

  void Surplus() { CheckPlanted(TableSurplus); }

  void TableWithACircle() {
    TLayerTable table{{u"a"_s, {u"b"_s}}, {u"b"_s, {u"a"_s}}};
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"a"_s) && QDir(dir.path()).mkpath(u"b"_s));
    QCOMPARE(LayerFaults(QDir(dir.path()), table),
             QStringList{u"the table has a circle: a -> b -> a"_s});
  }
};

QTEST_GUILESS_MAIN(TLayeringTest)
#include "tst_layering.moc"
