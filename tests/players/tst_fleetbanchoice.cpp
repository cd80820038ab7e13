/*
 * Checks which scopes and durations a fleet ban can be given, by comparing the lists from
 * FleetBanScopes and FleetBanDurations, in order, with fixed ones. The scope test runs once per
 * data row against the same two saved connections and varies only the address of the connected
 * server.
 */
#include "players/fleetbanchoice.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The fleet-ban menu offers the scopes the connected server can have: all servers always, its
// group and itself when it is a saved connection.
class TFleetBanChoiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void ScopesFollowTheSavedConnection_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("saved, in a group")
        << u"10.0.0.1:4711"_s << QStringList{u"all"_s, u"group:EU"_s, u"server:alpha"_s}
        << QStringList{u"All servers"_s, u"Group EU"_s, u"This server (alpha)"_s};
    QTest::newRow("saved, no group")
        << u"10.0.0.2:4712"_s << QStringList{u"all"_s, u"server:bravo"_s}
        << QStringList{u"All servers"_s, u"This server (bravo)"_s};
    // The host is alpha's and the port is bravo's: a match needs both from the same connection, so
    // neither a server nor a group is offered.
    QTest::newRow("another port") << u"10.0.0.1:4712"_s << QStringList{u"all"_s}
                                  << QStringList{u"All servers"_s};
    QTest::newRow("not connected")
        << QString() << QStringList{u"all"_s} << QStringList{u"All servers"_s};
  }
  void ScopesFollowTheSavedConnection() {
    QFETCH(QString, address);
    QFETCH(QStringList, scopes);
    QFETCH(QStringList, captions);
    TSavedConnection alpha{u"alpha"_s, u"10.0.0.1"_s, u"4711"_s, QString()};
    // The blanks must not reach the menu: " EU " comes out as "group:EU" and "Group EU".
    alpha.group = u" EU "_s;
    const TSavedConnection bravo{u"bravo"_s, u"10.0.0.2"_s, u"4712"_s, QString()};
    QStringList gotScopes;
    QStringList gotCaptions;
    for (const TFleetBanScopeChoice& choice : FleetBanScopes({alpha, bravo}, address)) {
      gotScopes << choice.scope;
      gotCaptions << choice.caption;
    }
    QCOMPARE(gotScopes, scopes);
    QCOMPARE(gotCaptions, captions);
  }

  void DurationsFromAnHourToForGood() {
    QList<qint64> seconds;
    for (const TFleetBanDurationChoice& choice : FleetBanDurations()) seconds << choice.seconds;
    // The order counts as well as the values, and 0 seconds, the ban without end, comes last.
    QCOMPARE(seconds, (QList<qint64>{3600, 86400, 7 * 86400, 30 * 86400, 0}));
  }
};

QTEST_GUILESS_MAIN(TFleetBanChoiceTest)
#include "tst_fleetbanchoice.moc"
