// The Servers panel over a real fleet logged in to korvane-sim's servers, and the dock in the
// main window.
#include "app/connectform.h"
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/serverspanel.h"
#include "fleet/sparklinedelegate.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "support/simprocess.h"
#include "support/testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 15000;
constexpr int kPlayers = 5;

struct TServerEntry {
  QString name;
  QString group;
};

// Saved connections to the simulator's servers, in order, and short times for the fleet.
void WriteSettings(TAppSettings& settings, const TSimProcess& sim,
                   const QList<TServerEntry>& servers, bool connectAtStart = true) {
  TSavedConnections saved(settings.Ini());
  for (int i = 0; i < servers.size(); ++i) {
    const int slot =
        saved.Save({servers[i].name, u"127.0.0.1"_s, QString::number(sim.Ports().at(i)),
                    sim.Password(), servers[i].group});
    QVERIFY2(slot >= 0, qPrintable(saved.LastError()));
  }
  // The passwords stay in the file: a test's bus leads to no keyring, and these cases are not
  // the keyring's.
  QVERIFY(settings.SetText(TAppSetting::SavePasswordsIn, QString::fromUtf16(kPasswordsInFile)));
  QVERIFY(settings.SetInteger(TAppSetting::FleetPollSeconds, 1));
  QVERIFY(settings.SetInteger(TAppSetting::ReconnectDelayMs, 300));
  QVERIFY(settings.SetInteger(TAppSetting::FleetConnectAtStart, connectAtStart ? 1 : 0));
}

// A fleet over the simulator's three servers with the panel that shows it.
struct TPanelFixture {
  TSimProcess sim;
  QTemporaryDir dir;
  TAppSettings settings;
  std::unique_ptr<TSharedStore> store;
  std::unique_ptr<TServerFleet> fleet;
  std::unique_ptr<TServersPanel> panel;

  // beforePanel runs when the fleet exists and the panel does not yet.
  bool Start(const QList<TServerEntry>& servers, const std::function<void()>& beforePanel = {}) {
    if (!sim.Start(
            {u"--servers"_s, u"3"_s, u"--control"_s, u"--players"_s, QString::number(kPlayers)})) {
      qWarning() << sim.ErrorText();
      return false;
    }
    settings.Open(QDir(dir.path()).filePath(u"settings.ini"_s));
    WriteSettings(settings, sim, servers);
    if (QTest::currentTestFailed()) return false;
    store = std::make_unique<TSharedStore>(TSharedStore::Sources({}, settings, dir.path()));
    fleet = std::make_unique<TServerFleet>(store.get());
    fleet->Load(settings);
    if (beforePanel) beforePanel();
    panel = std::make_unique<TServersPanel>(*fleet);
    fleet->ConnectAll();
    if (fleet->Count() == servers.size()) return true;
    qWarning() << "the fleet has" << fleet->Count() << "servers of" << servers.size();
    return false;
  }

  TServersModel& Model() { return panel->Model(); }
  QAbstractItemModel& View() { return *panel->View().model(); }

  bool AllUp() {
    return QTest::qWaitFor(
        [&] {
          for (int i = 0; i < fleet->Count(); ++i) {
            const TServerStatus& status = fleet->Status(i);
            if (!status.Up() || status.players < 0 || status.maxPlayers < 0 ||
                status.map.isEmpty() || status.replyMs < 0)
              return false;
          }
          return panel->SummaryText().startsWith(u"%1 up - 0 down"_s.arg(fleet->Count()));
        },
        kWaitMs);
  }

  // The row of a server by name, anywhere in the view's tree.
  QModelIndex Row(const QString& name, int column = TServersModel::Name) {
    const QModelIndexList found =
        View().match(View().index(0, TServersModel::Name), Qt::DisplayRole, name, 1,
                     Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first().siblingAtColumn(column);
  }
  QString Text(const QString& name, int column) { return Row(name, column).data().toString(); }

  // The names as the view lists them, depth first.
  QStringList Names(const QModelIndex& parent = {}) {
    QStringList names;
    for (int row = 0; row < View().rowCount(parent); ++row) {
      const QModelIndex index = View().index(row, TServersModel::Name, parent);
      names.append(index.data().toString());
      names.append(Names(index.siblingAtColumn(0)));
    }
    return names;
  }
};

int Logins(const QStringList& transcript) {
  return int(std::count_if(transcript.begin(), transcript.end(),
                           [](const QString& line) { return line.startsWith(u"\\x02login "_s); }));
}

// Nothing listens on the port: a connection to it is refused.
bool Refuses(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(u"127.0.0.1"_s, port);
  return !socket.waitForConnected(1000) &&
         socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// The window over the first `saved` of the simulator's servers, shown.
TMainForm* StartWindow(TAppFixture& app, const TSimProcess& sim, int saved, bool connectAtStart) {
  {
    TAppSettings settings;
    settings.Open(app.ProgramFile(u"settings.ini"_s));
    WriteSettings(
        settings, sim,
        QList<TServerEntry>{{u"alpha"_s, {}}, {u"bravo"_s, {}}, {u"charlie"_s, {}}}.first(saved),
        connectAtStart);
  }
  if (QTest::currentTestFailed()) return nullptr;
  TMainForm* form = app.Start();
  if (!form) return nullptr;
  form->show();
  return QTest::qWaitForWindowExposed(form) ? form : nullptr;
}

const QList<TServerEntry> kGrouped{
    {u"alpha"_s, u"eu"_s}, {u"bravo"_s, u"eu"_s}, {u"charlie"_s, {}}};
}  // namespace

class TServersPanelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void RowsGroupsAndSummary() {
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped));
    QVERIFY(fixture.AllUp());
    // The group first, its servers under it, the ungrouped server at the top level.
    QCOMPARE(fixture.Names(), (QStringList{u"charlie"_s, u"eu"_s, u"alpha"_s, u"bravo"_s}));
    QCOMPARE(fixture.View().rowCount(fixture.Row(u"eu"_s, 0)), 2);
    const int maxPlayers = fixture.fleet->Status(0).maxPlayers;
    for (int i = 0; i < 3; ++i) {
      const TServerStatus& status = fixture.fleet->Status(i);
      QCOMPARE(status.players, kPlayers);
      QCOMPARE(fixture.Text(status.name, TServersModel::State), u"up"_s);
      QCOMPARE(fixture.Text(status.name, TServersModel::Address),
               u"127.0.0.1:%1"_s.arg(fixture.sim.Ports().at(i)));
      QCOMPARE(fixture.Text(status.name, TServersModel::Players),
               u"%1/%2"_s.arg(kPlayers).arg(status.maxPlayers));
      QCOMPARE(fixture.Text(status.name, TServersModel::Map), status.map);
      QVERIFY(QRegularExpression(u"^\\d+ ms$"_s)
                  .match(fixture.Text(status.name, TServersModel::Reply))
                  .hasMatch());
      QVERIFY(QRegularExpression(u"^\\d+ s$"_s)
                  .match(fixture.Text(status.name, TServersModel::Age))
                  .hasMatch());
    }
    QCOMPARE(fixture.Text(u"eu"_s, TServersModel::State), u"2 up - 0 down"_s);
    QCOMPARE(fixture.Text(u"eu"_s, TServersModel::Players),
             u"%1/%2"_s.arg(2 * kPlayers).arg(2 * maxPlayers));
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.panel->SummaryText(),
        u"3 up - 0 down - %1/%2 players"_s.arg(3 * kPlayers).arg(3 * maxPlayers), kWaitMs);
  }

  // Who watches each server, as korvane-watch's leases in the store say: the holder and how
  // long it has held it, "expired" for a lease that ran out, nothing for a server without one.
  void WatchedByShowsTheLeases() {
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped));
    TPlayerStore* store = fixture.store->Open();
    QVERIFY(store);
    TStoreDatabase database(store->Location());
    QString error;
    QVERIFY2(database.Open(&error), qPrintable(error));
    QCOMPARE(database.TakeLeases(u"w1"_s, {u"alpha"_s}, 60000, &error), QStringList{u"alpha"_s});
    QCOMPARE(database.TakeLeases(u"w2"_s, {u"bravo"_s}, 0, &error), QStringList{u"bravo"_s});
    QCOMPARE(fixture.View().headerData(TServersModel::WatchedBy, Qt::Horizontal).toString(),
             u"Watched by"_s);
    fixture.Model().ReadLeasesFrom(fixture.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(u"^w1 \\(\\d+ s\\)$"_s)
                                 .match(fixture.Text(u"alpha"_s, TServersModel::WatchedBy))
                                 .hasMatch(),
                             kWaitMs);
    QCOMPARE(fixture.Text(u"bravo"_s, TServersModel::WatchedBy), u"w2 (expired)"_s);
    QCOMPARE(fixture.Text(u"charlie"_s, TServersModel::WatchedBy), QString());
  }

  // The Population column: each server's last 24 hours from the store's samples, hour by
  // hour, drawn by its delegate; a group's servers summed; a server without samples nothing.
  void PopulationColumnShowsTheLastDay() {
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped));
    TPlayerStore* store = fixture.store->Open();
    QVERIFY(store);
    TStoreDatabase database(store->Location());
    QString error;
    QVERIFY2(database.Open(&error), qPrintable(error));
    QVERIFY(database.WritePopulationSample({u"alpha"_s, 12, 64, true}, &error));
    QVERIFY(database.WritePopulationSample({u"bravo"_s, 5, 32, true}, &error));
    QCOMPARE(fixture.View().headerData(TServersModel::Population, Qt::Horizontal).toString(),
             u"Last 24 h"_s);
    QVERIFY(qobject_cast<TSparklineDelegate*>(
        fixture.panel->View().itemDelegateForColumn(TServersModel::Population)));
    fixture.Model().ReadPopulationFrom(fixture.store.get());
    auto line = [&](const QString& name) {
      return fixture.Row(name, TServersModel::Population)
          .data(TServersModel::kSparklineRole)
          .value<TSparkline>();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!line(u"alpha"_s).IsEmpty(), kWaitMs);
    for (const auto& [name, players, top] :
         {std::tuple{u"alpha"_s, 12.0, 64.0}, std::tuple{u"bravo"_s, 5.0, 32.0},
          std::tuple{u"eu"_s, 17.0, 96.0}}) {
      const TSparkline drawn = line(name);
      QCOMPARE(drawn.values.size(), TServersModel::kSparklineHours);
      // The hour under way is the last; the hours before have no samples.
      QCOMPARE(drawn.values.back(), players);
      QCOMPARE(std::count_if(drawn.values.cbegin(), drawn.values.cend(),
                             [](double value) { return std::isnan(value); }),
               TServersModel::kSparklineHours - 1);
      QCOMPARE(drawn.top, top);
      QVERIFY(!drawn.down.contains(true));
    }
    QVERIFY(line(u"charlie"_s).IsEmpty());
    // It sorts by the day's mean, and its tooltip says it.
    QVERIFY(fixture.Row(u"alpha"_s, TServersModel::Population)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(u"12.0 players on average"_s));
  }

  // A server that goes down shows why, and "-" where its counts were: what it knew last is in
  // the tooltip with its time, never in the row as if live.
  void DownServerShowsItsStateNotItsCounts_data() {
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QString>("state");
    QTest::newRow("stopped") << QStringList{u"server 1 stop"_s}
                             << u"^(reconnecting( in \\d+ s)?|connecting|offline)$"_s;
    QTest::newRow("refused") << QStringList{u"server 1 password other"_s, u"server 1 restart"_s}
                             << u"^refused$"_s;
  }

  void DownServerShowsItsStateNotItsCounts() {
    QFETCH(QStringList, control);
    QFETCH(QString, state);
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped));
    QVERIFY(fixture.AllUp());
    const TServerStatus known = fixture.fleet->Status(1);
    QCOMPARE(known.name, u"bravo"_s);
    for (const QString& line : control) QVERIFY(fixture.sim.Control(line));
    const QRegularExpression expected(state);
    QTRY_VERIFY_WITH_TIMEOUT(
        expected.match(fixture.Text(u"bravo"_s, TServersModel::State)).hasMatch(), kWaitMs);
    for (int column :
         {TServersModel::Players, TServersModel::Map, TServersModel::Reply, TServersModel::Age})
      QCOMPARE(fixture.Text(u"bravo"_s, column), u"-"_s);
    const TServerStatus& now = fixture.fleet->Status(1);
    QVERIFY(now.dataAt.isValid());
    const QString tooltip = fixture.Row(u"bravo"_s).data(Qt::ToolTipRole).toString();
    QVERIFY2(tooltip.contains(u"last known: %1/%2 players, %3 at %4"_s.arg(now.players)
                                  .arg(now.maxPlayers)
                                  .arg(now.map, now.dataAt.toLocalTime().toString(u"HH:mm:ss"_s))),
             qPrintable(tooltip));
    QCOMPARE(now.players, known.players);
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.panel->SummaryText(),
        u"2 up - 1 down - %1/%2 players"_s.arg(2 * kPlayers).arg(2 * known.maxPlayers), kWaitMs);
    QCOMPARE(fixture.Text(u"eu"_s, TServersModel::State), u"1 up - 1 down"_s);
    QCOMPARE(fixture.Text(u"eu"_s, TServersModel::Players),
             u"%1/%2"_s.arg(kPlayers).arg(known.maxPlayers));
    // Its neighbours are unaffected.
    QCOMPARE(fixture.Text(u"alpha"_s, TServersModel::State), u"up"_s);
    QCOMPARE(fixture.Text(u"charlie"_s, TServersModel::Players),
             u"%1/%2"_s.arg(kPlayers).arg(known.maxPlayers));
  }

  // At start, a server that does not listen is tried again and again, its row counting down
  // to the next try, and comes in by itself once it listens; one that refuses the password is
  // tried once and stays refused while the other is tried.
  void DownAtStartComesBackRefusedStops() {
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped, [&] {
      // Control lines are carried out in order: once bravo refuses, charlie's password changed.
      QVERIFY(fixture.sim.Control(u"server 2 password other"_s));
      QVERIFY(fixture.sim.Control(u"server 1 stop"_s));
      QVERIFY(QTest::qWaitFor([&] { return Refuses(fixture.sim.Ports().at(1)); }, kWaitMs));
    }));
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy tries(&fixture.fleet->Session(1), &TServerSession::Connecting);
    const QRegularExpression countdown(u"^reconnecting in \\d+ s$"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        countdown.match(fixture.Text(u"bravo"_s, TServersModel::State)).hasMatch(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Text(u"charlie"_s, TServersModel::State), u"refused"_s,
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Text(u"alpha"_s, TServersModel::State), u"up"_s, kWaitMs);
    // Bravo is tried a few times (0.3 s, then 0.6 s, then 1.2 s apart).
    QTRY_VERIFY_WITH_TIMEOUT(tries.size() >= 3, kWaitMs);
    QVERIFY(QRegularExpression(u"^(reconnecting( in \\d+ s)?|connecting)$"_s)
                .match(fixture.Text(u"bravo"_s, TServersModel::State))
                .hasMatch());
    QVERIFY(fixture.sim.Control(u"server 1 listen"_s));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Text(u"bravo"_s, TServersModel::State), u"up"_s, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Text(u"bravo"_s, TServersModel::Players),
                              u"%1/%2"_s.arg(kPlayers).arg(fixture.fleet->Status(1).maxPlayers),
                              kWaitMs);
    QCOMPARE(Logins(fixture.sim.Transcript(1)), 1);
    // Charlie's one login stayed the only one.
    QCOMPARE(fixture.Text(u"charlie"_s, TServersModel::State), u"refused"_s);
    QCOMPARE(fixture.fleet->Status(2).reconnectAtMs, -1);
    QCOMPARE(Logins(fixture.sim.Transcript(2)), 1);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.panel->SummaryText().startsWith(u"2 up - 1 down"_s), kWaitMs);
  }

  void FilterMatchesNameAddressAndMap_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("none") << QString()
                          << QStringList{u"charlie"_s, u"eu"_s, u"alpha"_s, u"bravo"_s};
    QTest::newRow("name, any case") << u"BRAV"_s << QStringList{u"eu"_s, u"bravo"_s};
    QTest::newRow("ungrouped name") << u"char"_s << QStringList{u"charlie"_s};
    QTest::newRow("address") << u"127.0.0.1:"_s
                             << QStringList{u"charlie"_s, u"eu"_s, u"alpha"_s, u"bravo"_s};
    QTest::newRow("nothing") << u"zzz"_s << QStringList{};
  }

  void FilterMatchesNameAddressAndMap() {
    QFETCH(QString, filter);
    QFETCH(QStringList, names);
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped));
    fixture.panel->findChild<QLineEdit*>(u"ServersFilterEdit"_s)->setText(filter);
    QCOMPARE(fixture.Names(), names);
  }

  void FilterFollowsPortAndMap() {
    TPanelFixture fixture;
    QVERIFY(fixture.Start(kGrouped));
    QVERIFY(fixture.AllUp());
    auto* edit = fixture.panel->findChild<QLineEdit*>(u"ServersFilterEdit"_s);
    edit->setText(u":%1"_s.arg(fixture.sim.Ports().at(2)));
    QCOMPARE(fixture.Names(), QStringList{u"charlie"_s});
    // Every server plays a map; its name, in other case, finds the server.
    const QString map = fixture.fleet->Status(0).map;
    edit->setText(map.toUpper());
    QVERIFY(fixture.Names().contains(u"alpha"_s));
    QVERIFY(fixture.Names().contains(u"eu"_s));
    // A server that is down shows no map, so its last one finds it no more.
    QVERIFY(fixture.sim.Control(u"server 0 stop"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.Names().contains(u"alpha"_s), kWaitMs);
  }

  // A status change is a dataChanged of its row, later, on the panel's timer; never a reset,
  // a removal or an insertion.
  void UpdatesComeAsDataChangedOnly() {
    TPanelFixture fixture;
    // Around the model's own handler of each status change: no row changes within it, the
    // timer collects them.
    int statusChanges = 0;
    int changesWithin = 0;
    qsizetype before = 0;
    std::unique_ptr<QSignalSpy> changed;
    QVERIFY(fixture.Start(kGrouped, [&] {
      connect(fixture.fleet.get(), &TServerFleet::StatusChanged, this,
              [&] { before = changed ? changed->size() : 0; });
    }));
    TServersModel& model = fixture.Model();
    changed = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::dataChanged);
    connect(fixture.fleet.get(), &TServerFleet::StatusChanged, this, [&] {
      ++statusChanges;
      changesWithin += int(changed->size() - before);
    });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy viewRemoved(&fixture.View(), &QAbstractItemModel::rowsRemoved);
    QVERIFY(fixture.AllUp());
    QVERIFY(fixture.sim.Control(u"server 2 stop"_s));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Text(u"charlie"_s, TServersModel::Players), u"-"_s, kWaitMs);
    QVERIFY(fixture.sim.Control(u"server 2 listen"_s));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Text(u"charlie"_s, TServersModel::State), u"up"_s, kWaitMs);
    QVERIFY(!changed->isEmpty());
    QVERIFY(statusChanges > 0);
    QCOMPARE(changesWithin, 0);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(viewRemoved.size(), 0);
    // Each change names whole rows of one server or group, first column to last.
    for (const QList<QVariant>& args : std::as_const(*changed)) {
      const auto first = args.at(0).value<QModelIndex>();
      const auto last = args.at(1).value<QModelIndex>();
      QCOMPARE(first.row(), last.row());
      QCOMPARE(first.column(), 0);
      QCOMPARE(last.column(), TServersModel::ColumnCount - 1);
    }
  }

  // Equal values keep the names in order, whichever way a column sorts, and a refresh with
  // the same counts moves nothing.
  void SortIsStableOnEqualCounts() {
    TPanelFixture fixture;
    QVERIFY(fixture.Start({{u"charlie"_s, {}}, {u"alpha"_s, {}}, {u"bravo"_s, {}}}));
    QVERIFY(fixture.AllUp());
    QTreeView& view = fixture.panel->View();
    const QStringList byName{u"alpha"_s, u"bravo"_s, u"charlie"_s};
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      view.sortByColumn(TServersModel::Players, order);
      QCOMPARE(fixture.Names(), byName);
      view.sortByColumn(TServersModel::State, order);
      QCOMPARE(fixture.Names(), byName);
    }
    view.sortByColumn(TServersModel::Players, Qt::DescendingOrder);
    QSignalSpy changed(&fixture.Model(), &QAbstractItemModel::dataChanged);
    // Some updates of every row later, with the same counts, nothing moved.
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 6, kWaitMs);
    QCOMPARE(fixture.Names(), byName);
    // A server that goes down (alpha, on the second port) has no count: it goes below those
    // that have one.
    QVERIFY(fixture.sim.Control(u"server 1 stop"_s));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Names(), (QStringList{u"bravo"_s, u"charlie"_s, u"alpha"_s}),
                              kWaitMs);
  }

  void NamesTheReconnectionCountdown_data() {
    QTest::addColumn<qint64>("inMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("8 s") << qint64(8000) << u"reconnecting in 8 s"_s;
    QTest::newRow("part of a second") << qint64(300) << u"reconnecting in 1 s"_s;
    QTest::newRow("due") << qint64(0) << u"reconnecting"_s;
  }

  void NamesTheReconnectionCountdown() {
    QFETCH(qint64, inMs);
    QFETCH(QString, text);
    TServerStatus status;
    status.state = TServerSession::TState::Reconnecting;
    const qint64 now = 1'000'000;
    status.reconnectAtMs = now + inMs;
    QCOMPARE(TServersModel::StateText(status, now), text);
  }

  void AgeInSecondsThenMinutes_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << qint64(-1) << QString();
    QTest::newRow("0 s") << qint64(0) << u"0 s"_s;
    QTest::newRow("59 s") << qint64(59) << u"59 s"_s;
    QTest::newRow("1 min") << qint64(60) << u"1 min"_s;
    QTest::newRow("2 min") << qint64(179) << u"2 min"_s;
    QTest::newRow("1 h") << qint64(3600) << u"1 h"_s;
    QTest::newRow("2 d") << qint64(2 * 86400 + 5) << u"2 d"_s;
  }

  void AgeInSecondsThenMinutes() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(TServersModel::AgeText(seconds), text);
  }

  // The dock in the window: made and shown with two saved servers or more; with fewer, made
  // only when the View menu's Servers (Ctrl+Shift+S) asks for it, which toggles it from then on.
  // The View menu is there either way.
  void DockInTheWindow_data() {
    QTest::addColumn<int>("saved");
    QTest::addColumn<bool>("connectAtStart");
    QTest::addColumn<bool>("shown");
    QTest::newRow("none") << 0 << true << false;
    QTest::newRow("one") << 1 << true << false;
    QTest::newRow("three") << 3 << true << true;
    QTest::newRow("three, not connecting") << 3 << false << true;
  }

  void DockInTheWindow() {
    QFETCH(int, saved);
    QFETCH(bool, connectAtStart);
    QFETCH(bool, shown);
    TSimProcess sim;
    QVERIFY(sim.Start({u"--servers"_s, u"3"_s}));
    TAppFixture app;
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      WriteSettings(
          settings, sim,
          QList<TServerEntry>{{u"alpha"_s, {}}, {u"bravo"_s, {}}, {u"charlie"_s, {}}}.first(saved),
          connectAtStart);
    }
    TMainForm* form = app.Start();
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* menuBar = qobject_cast<QMenuBar*>(form->menuWidget());
    QVERIFY(menuBar);
    QCOMPARE(menuBar->actions().size(), 1);
    QAction* toggle = form->ServersAction();
    QCOMPARE(toggle->text(), u"Servers"_s);
    QCOMPARE(toggle->shortcut(), QKeySequence(u"Ctrl+Shift+S"_s));
    QVERIFY(menuBar->actions().first()->menu()->actions().contains(toggle));
    QCOMPARE(form->minimumHeight(), 619 + menuBar->sizeHint().height());
    if (!shown) {
      // Nothing of many servers is built for one.
      QVERIFY(!form->findChild<QDockWidget*>(u"ServersDock"_s));
      QVERIFY(!form->Fleet());
      QCOMPARE(form->size(), QSize(798, 619 + menuBar->sizeHint().height()));
      form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(form));
      QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    }
    auto* dock = app.Find<QDockWidget>("ServersDock");
    QVERIFY(dock);
    QCOMPARE(form->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QVERIFY(dock->isVisibleTo(form));
    QVERIFY(dock->isAncestorOf(app.Find("ServersView")));
    QVERIFY(dock->isAncestorOf(app.Find("ServersFilterEdit")));
    QVERIFY(dock->isAncestorOf(app.Find("ServersSummaryLabel")));
    QCOMPARE(form->Fleet()->Count(), saved);
    // The tabs keep their room beside the panel.
    QVERIFY(form->width() >= 798 + dock->minimumSizeHint().width());
    // At its smallest, beside the panel and under the menu, every tab has the room it needs.
    form->resize(form->minimumSize());
    auto* pages = app.Find<QTabWidget>("PageControl");
    QTRY_COMPARE(form->size(), form->minimumSize());
    QTRY_VERIFY(pages->width() >= pages->minimumSizeHint().width());
    QTRY_VERIFY(pages->height() >= pages->minimumSizeHint().height());
    // The keys, as the user presses them in the window.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!dock->isVisibleTo(form));
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(dock->isVisibleTo(form));
    toggle->trigger();
    QVERIFY(!dock->isVisibleTo(form));
    toggle->trigger();
    QVERIFY(dock->isVisibleTo(form));

    auto* summary = app.Find<QLabel>("ServersSummaryLabel");
    if (saved >= 2 && connectAtStart) {
      QTRY_VERIFY_WITH_TIMEOUT(summary->text().startsWith(u"3 up - 0 down - "_s), kWaitMs);
    } else {
      // With one saved server or none, or when told not to, nothing connects by itself.
      QTest::qWait(1000);
      QCOMPARE(sim.Transcript(0), QStringList());
      QCOMPARE(summary->text(), u"0 up - %1 down - 0/0 players"_s.arg(saved));
      QCOMPARE(app.Log(), QStringList());
      QCOMPARE(form->StatusText(), QString());
    }
  }

  // A second server saved through the connect dialog brings the Servers panel at once: the
  // window follows it, and the server just saved is current and connected once.
  void SecondSavedServerBringsThePanel() {
    TSimProcess sim;
    QVERIFY2(sim.Start({u"--servers"_s, u"2"_s}), qPrintable(sim.ErrorText()));
    TAppFixture app;
    TMainForm* form = StartWindow(app, sim, 1, true);
    QVERIFY(form);
    QVERIFY(!form->findChild<QDockWidget*>(u"ServersDock"_s));
    QVERIFY(!form->Fleet());

    form->ConnectForm()->FormActivate();
    auto* combo = app.Find<QComboBox>("ServerComboBox");
    combo->setCurrentIndex(-1);
    combo->setEditText(u"bravo"_s);
    app.Connect(u"127.0.0.1"_s, QString::number(sim.Ports().at(1)), sim.Password());

    auto* dock = app.Find<QDockWidget>("ServersDock");
    QVERIFY(dock);
    QVERIFY(dock->isVisibleTo(form));
    QVERIFY(form->Fleet());
    QCOMPARE(form->Fleet()->Count(), 2);
    QCOMPARE(form->Fleet()->Find(u"bravo"_s), 1);
    QCOMPARE(&form->CurrentSession(), &form->Fleet()->Session(1));
    QCOMPARE(form->ServersPanel()->CurrentServer(), 1);
    QCOMPARE(app.Find<QLabel>("CurrentServerPanel")->text(), u"bravo"_s);
    QTRY_VERIFY_WITH_TIMEOUT(form->Fleet()->Status(1).Up(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), u"Connected to 127.0.0.1"_s, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        app.Find<QLabel>("ServersSummaryLabel")->text().startsWith(u"2 up - 0 down"_s), kWaitMs);
    // Saved, and connected once: by the dialog, not again by the fleet's start.
    QCOMPARE(TSavedConnections(form->Settings().Ini()).Names(),
             (QStringList{u"alpha"_s, u"bravo"_s}));
    QCOMPARE(Logins(sim.Transcript(1)), 1);
    QCOMPARE(Logins(sim.Transcript(0)), 1);
  }

  // A column width the user drags is written to settings.ini under [Columns] and is the
  // column's width on the next start; the columns the user left alone are not written.
  void DraggedColumnWidthsAreKeptAcrossStarts() {
    TSimProcess sim;
    QVERIFY2(sim.Start({u"--servers"_s, u"3"_s}), qPrintable(sim.ErrorText()));
    TAppFixture app;
    QVERIFY(StartWindow(app, sim, 3, false));
    QHeaderView* header = app.Find<QTreeView>("ServersView")->header();
    QCOMPARE(header->model()->headerData(TServersModel::State, Qt::Horizontal).toString(),
             u"State"_s);
    const int dragged = header->sectionSize(TServersModel::State) + 37;
    const int mapWidth = header->sectionSize(TServersModel::Map);
    // What a drag of the divider does.
    header->resizeSection(TServersModel::State, dragged);
    const QString file = app.ProgramFile(u"settings.ini"_s);
    const QByteArray kept = "[Columns]\nServers=State=" + QByteArray::number(dragged) + "\n";
    QTRY_VERIFY2_WITH_TIMEOUT(ReadFile(file).contains(kept), ReadFile(file).constData(), kWaitMs);
    QVERIFY(!ReadFile(file).contains("Map="));

    app.mainForm.reset();
    QVERIFY(app.Start());
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    header = app.Find<QTreeView>("ServersView")->header();
    QCOMPARE(header->sectionSize(TServersModel::State), dragged);
    QTest::qWait(1200);
    QCOMPARE(header->sectionSize(TServersModel::State), dragged);
    QCOMPARE(header->sectionSize(TServersModel::Map), mapWidth);
    QVERIFY(ReadFile(file).contains(kept));
  }
};

QTEST_MAIN(TServersPanelTest)
#include "tst_serverspanel.moc"
