#pragma once

#include "store/populationrecords.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TPopulationChart;
}
class TChart;
class TCurrentServer;
class TPlayerStore;
class TServerFleet;

// The Population view: how many played on the current server, on a group of the fleet or on
// every server, over 24 hours, 7 days, 30 days or a year. Players (each bucket's mean) and the
// player limit are lines, the time a server was down is shaded, the pointer over the chart
// shows the exact values there, and the range's peak and mean are under it. It reads the
// store's population samples (korvane-watch writes them) when shown, when what it shows
// changes and every kRefreshMs; a newer read drops the answer of an older one.
class TPopulationChart : public QWidget {
  Q_OBJECT

 public:
  enum TRange { Day, Week, Month, Year };
  static constexpr int kRefreshMs = 60000;
  // The scope box's entries hold these, or kGroupPrefix and the group's name.
  static constexpr char16_t kCurrentScope[] = u"current";
  static constexpr char16_t kAllScope[] = u"all";
  static constexpr char16_t kGroupPrefix[] = u"group:";

  // Milliseconds since 1970 UTC: the system's clock, or a test's.
  using TClock = std::function<qint64()>;

  TPopulationChart(TServerFleet& fleet, TCurrentServer& current, TPlayerStore& store,
                   TClock clock = {}, QWidget* parent = nullptr);
  ~TPopulationChart() override;

  TChart& Plot();
  // Reads what the choices say now.
  void Refresh();
  // The question the last read asked, and what it was answered.
  const TPopulationQuery& Query() const { return m_query; }
  const QList<TPopulationPoint>& Points() const { return m_points; }
  // What the tooltip says of the bucket at that moment; empty outside every bucket.
  QString PointText(qint64 atMs) const;
  QString SummaryText() const;

  // [from, to) of a range ending with the hour (a day) or the day (the rest) that holds nowMs,
  // in local time.
  static QPair<qint64, qint64> RangeOf(TRange range, qint64 nowMs);

  void PopulationScopeBoxChange(int index);
  void PopulationRangeBoxChange(int index);

 Q_SIGNALS:
  // A read was answered and drawn: how many buckets had samples.
  void Read(int points);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillScopes();
  QStringList Servers() const;
  void Show(const QList<TPopulationPoint>& points);

  std::unique_ptr<Ui::TPopulationChart> m_ui;
  TServerFleet& m_fleet;
  TCurrentServer& m_current;
  TPlayerStore& m_store;
  TClock m_clock;
  QTimer m_refresh;
  TPopulationQuery m_query;
  QList<TPopulationPoint> m_points;
  // The context of the read asked for last: a newer read replaces it, so an older answer is
  // dropped.
  std::unique_ptr<QObject> m_reading;
};
