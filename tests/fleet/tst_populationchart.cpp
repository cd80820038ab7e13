// The Population view over a store of known samples, offscreen: what it asks, and what its
// chart holds, read back from the series and the axes.

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/currentserver.h"
#include "fleet/populationchart.h"
#include "fleet/serverfleet.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/populationrecords.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "uisupport/chart.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The view's "now": half past ten, on a day the test knows.
const qint64 kNow = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC).toMSecsSinceEpoch();
// Two hours of alpha's minutes: 08:00 to 10:00 UTC, players 0 to 23 a five minutes, down
// from 08:30 to 08:40; bravo steady at 4 from 09:00.
const qint64 kFrom = kNow - 150 * kMinuteMs;
const qint64 kDownFrom = kFrom + 30 * kMinuteMs;

QString Text(const TPopulationPoint& p) {
  return u"%1 %2 %3 %4 %5 %6 %7"_s.arg(p.atMs)
      .arg(p.mean, 0, 'f', 3)
      .arg(p.low)
      .arg(p.high)
      .arg(p.maxPlayers)
      .arg(p.samples)
      .arg(p.downSamples);
}

// The stretches of an area's upper edge at its top.
QList<TChartSpan> SpansOf(const TChart::TSeriesData& area) {
  double top = 0;
  for (const QPointF& point : area.points) top = std::max(top, point.y());
  QList<TChartSpan> spans;
  for (qsizetype i = 1; i < area.points.size(); ++i)
    if (area.points[i - 1].y() == top && area.points[i].y() == top)
      spans.append({qint64(area.points[i - 1].x()), qint64(area.points[i].x())});
  return spans;
}

const TChart::TSeriesData* Find(const QList<TChart::TSeriesData>& series, const QString& name) {
  for (const TChart::TSeriesData& one : series)
    if (one.name == name) return &one;
  return nullptr;
}

// Saved servers alpha and bravo (group Europe) and charlie, a fleet over them that connects to
// nothing, a store with the known samples, and the view on the test's clock.
struct TViewFixture {
  TBackends backends;
  QTemporaryDir dir;
  TAppSettings settings;
  TStoreLocation location;
  std::unique_ptr<TServerFleet> fleet;
  TServerSession own;
  std::unique_ptr<TCurrentServer> current;
  std::unique_ptr<TPlayerStore> store;
  std::unique_ptr<TPopulationChart> view;

  bool Start() {
    settings.Open(QDir(dir.path()).filePath(u"settings.ini"_s));
    TSavedConnections saved(settings.Ini());
    for (const auto& [name, group] :
         {std::pair{u"alpha"_s, u"Europe"_s}, std::pair{u"bravo"_s, u"Europe"_s},
          std::pair{u"charlie"_s, QString()}})
      if (saved.Save({name, u"127.0.0.1"_s, u"4711"_s, {}, group}) < 0) return false;
    location = backends.NewStoreOrFail(u"sqlite"_s);
    {
      TStoreHand hand(location);
      QStringList rows;
      for (int m = 0; m < 120; ++m) {
        const qint64 at = kFrom + m * kMinuteMs;
        const bool down = at >= kDownFrom && at < kDownFrom + 10 * kMinuteMs;
        rows << u"('alpha', %1, %2, 64, %3)"_s.arg(at).arg(down ? 0 : m / 5).arg(down ? 0 : 1);
        if (m >= 60) rows << u"('bravo', %1, 4, 16, 1)"_s.arg(at);
      }
      if (!hand.Exec(u"INSERT INTO population_minutes VALUES "_s + rows.join(u','))) return false;
    }
    fleet = std::make_unique<TServerFleet>(nullptr);
    fleet->Load(settings);
    current = std::make_unique<TCurrentServer>(own);
    current->Follow(*fleet);
    current->SetCurrentIndex(0);
    store = std::make_unique<TPlayerStore>(location);
    view = std::make_unique<TPopulationChart>(*fleet, *current, *store, [] { return kNow; });
    view->resize(1000, 500);
    view->show();
    return QTest::qWaitForWindowExposed(view.get());
  }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    return view->findChild<T*>(QString::fromLatin1(name));
  }

  // Chooses the entry of a box and waits until the view has drawn its answer.
  bool Choose(const char* box, const QString& text) {
    auto* combo = Find<QComboBox>(box);
    const int index = combo->findText(text);
    if (index < 0) return false;
    QSignalSpy read(view.get(), &TPopulationChart::Read);
    combo->setCurrentIndex(index);
    return read.wait(kWaitMs);
  }
};
}  // namespace

class TPopulationChartTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // 24 hours of the current server: five-minute buckets on a day that ends with the hour,
  // players and the limit as lines, the ten minutes down shaded, peak and mean under it.
  void DayOfTheCurrentServer() {
    TViewFixture app;
    QVERIFY(app.Start());
    QTRY_VERIFY_WITH_TIMEOUT(app.view->Points().size() == 24, kWaitMs);
    const TPopulationQuery& query = app.view->Query();
    QCOMPARE(query.servers, QStringList{u"alpha"_s});
    const qint64 dayEnd = kNow - kNow % kHourMs + kHourMs;
    QCOMPARE(query.fromMs, dayEnd - kDayMs);
    QCOMPARE(query.toMs, dayEnd);
    QCOMPARE(query.stepMs, 5 * kMinuteMs);
    TChart& plot = app.view->Plot();
    QCOMPARE(plot.TimeRange(), (QPair<qint64, qint64>(dayEnd - kDayMs, dayEnd)));
    QCOMPARE(plot.ValueRange(), (QPair<double, double>(0, 80)));
    const QList<TChart::TSeriesData> series = plot.Series();
    const TChart::TSeriesData* players = Find(series, u"players"_s);
    const TChart::TSeriesData* limit = Find(series, u"player limit"_s);
    const TChart::TSeriesData* down = Find(series, u"down"_s);
    QVERIFY(players && limit && down);
    QCOMPARE(players->points.size(), 24);
    for (int i = 0; i < 24; ++i) {
      const qint64 bucket = kFrom + i * 5 * kMinuteMs;
      const bool wasDown = bucket >= kDownFrom && bucket < kDownFrom + 10 * kMinuteMs;
      QCOMPARE(players->points[i], QPointF(double(bucket + 150 * 1000), wasDown ? 0.0 : i));
      QCOMPARE(limit->points[i].y(), 64.0);
    }
    QCOMPARE(SpansOf(*down), (QList<TChartSpan>{{kDownFrom, kDownFrom + 10 * kMinuteMs}}));
    const auto* summary = app.Find<QLabel>("PopulationSummaryLabel");
    QVERIFY2(summary->text().startsWith(u"Peak 23 players"_s), qPrintable(summary->text()));
    QVERIFY2(summary->text().endsWith(u"down 10 min"_s), qPrintable(summary->text()));
    // What the pointer shows: the bucket's exact values.
    const QString at = app.view->PointText(kDownFrom + 7 * kMinuteMs);
    QVERIFY2(at.contains(u"0 players (0 to 0)"_s) && at.contains(u"down 5 of 5 sampled minutes"_s),
             qPrintable(at));
    QVERIFY2(app.view->PointText(kFrom + 62 * kMinuteMs).contains(u"12 players (12 to 12)"_s),
             qPrintable(app.view->PointText(kFrom + 62 * kMinuteMs)));
    QVERIFY(app.view->PointText(kFrom - kHourMs).endsWith(u"no samples"_s));
    QVERIFY(app.view->PointText(dayEnd + kMinuteMs).isEmpty());
  }

  // A group sums its servers; the year reads days; another current server is read at once.
  void GroupsRangesAndTheCurrentServer() {
    TViewFixture app;
    QVERIFY(app.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!app.view->Points().isEmpty(), kWaitMs);
    auto* scopes = app.Find<QComboBox>("PopulationScopeBox");
    QStringList entries;
    for (int i = 0; i < scopes->count(); ++i) entries << scopes->itemText(i);
    QCOMPARE(entries, (QStringList{u"Current server"_s, u"Group Europe"_s, u"All servers"_s}));

    QVERIFY(app.Choose("PopulationRangeBox", u"7 days"_s));
    QCOMPARE(app.view->Query().stepMs, kHourMs);
    QVERIFY(app.Choose("PopulationScopeBox", u"Group Europe"_s));
    QCOMPARE(app.view->Query().servers, (QStringList{u"alpha"_s, u"bravo"_s}));
    // 08:00-09:00: alpha alone, ten minutes down; 09:00-10:00 with bravo's 4 of 16.
    const qint64 hour = kFrom;
    QCOMPARE(app.view->Points().size(), 2);
    const double first = 5.0 * (0 + 1 + 2 + 3 + 4 + 5 + 8 + 9 + 10 + 11) / 60;
    QCOMPARE(Text(app.view->Points()[0]), Text({hour, first, 0, 11, 64, 60, 10}));
    QCOMPARE(Text(app.view->Points()[1]), Text({hour + kHourMs, 17.5 + 4, 16, 27, 80, 120, 0}));

    QVERIFY(app.Choose("PopulationRangeBox", u"a year"_s));
    const auto [fromMs, toMs] = TPopulationChart::RangeOf(TPopulationChart::Year, kNow);
    QCOMPARE(app.view->Query().fromMs, fromMs);
    QCOMPARE(app.view->Query().toMs, toMs);
    QCOMPARE(app.view->Query().stepMs, kDayMs);
    QCOMPARE(app.view->Plot().TimeRange(), (QPair<qint64, qint64>(fromMs, toMs)));
    QCOMPARE(app.view->Points().size(), 1);
    QCOMPARE(app.view->Points()[0].samples, 180);

    QVERIFY(app.Choose("PopulationScopeBox", u"Current server"_s));
    QSignalSpy read(app.view.get(), &TPopulationChart::Read);
    app.current->SetCurrentIndex(1);
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(app.view->Query().servers, QStringList{u"bravo"_s});
    QCOMPARE(app.view->Points()[0].samples, 60);
  }

  // The ranges end with the hour (a day) or the local day (the rest) that holds the moment.
  void RangesEndWithTheHourOrTheDay_data() {
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("days");
    QTest::newRow("7 days") << int(TPopulationChart::Week) << 7;
    QTest::newRow("30 days") << int(TPopulationChart::Month) << 30;
    QTest::newRow("a year") << int(TPopulationChart::Year) << 365;
  }
  void RangesEndWithTheHourOrTheDay() {
    QFETCH(int, range);
    QFETCH(int, days);
    const auto [fromMs, toMs] = TPopulationChart::RangeOf(TPopulationChart::TRange(range), kNow);
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    QCOMPARE(from.time(), QTime(0, 0));
    QCOMPARE(to.time(), QTime(0, 0));
    QCOMPARE(to.date(), QDateTime::fromMSecsSinceEpoch(kNow).date().addDays(1));
    QCOMPARE(from.daysTo(to), qint64(days));
  }
};

QTEST_MAIN(TPopulationChartTest)
#include "tst_populationchart.moc"
