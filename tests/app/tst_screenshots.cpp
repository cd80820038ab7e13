// Pictures of every tab as a user sees them, logged in to the simulator, for a human to look
// at: set KORVANE_SCREENSHOT_DIR to a folder; without it the test does nothing.
#include "store/playerstore.h"
#include "support/appfixture.h"
#include "support/simprocess.h"
#include "uisupport/listbox.h"

#include <QTabWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

class TScreenshotsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EveryTab() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--players"_s, u"12"_s, u"--bans"_s, u"25"_s, u"--maps"_s, u"6"_s}));
    TAppFixture app;
    app.Start();
    app.mainForm->resize(app.mainForm->minimumSize());
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    QVERIFY(app.LogIn(sim.Port(), sim.Password()));
    // The players listed once, so the History tab has someone to show.
    app.Click("RefreshPlayersButton");
    QVERIFY(
        QTest::qWaitFor([&] { return app.Find<TListBox>("PlayersListBox")->Count() > 0; }, 10000));
    QVERIFY(app.mainForm->PlayerStore()->Flush(10000));
    auto* pages = app.Find<QTabWidget>("PageControl");
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QTest::qWait(400);
      if (auto* results = app.Find<QTreeWidget>("HistoryResultsView");
          pages->currentWidget()->isAncestorOf(results) && results->topLevelItemCount() > 0) {
        results->setCurrentItem(results->topLevelItem(0));
        QTest::qWait(400);
      }
      const QString name = pages->widget(i)->objectName();
      QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(name + u".png"_s)));
    }
    QWidget* connect = app.Find<QWidget>("TConnectForm");
    connect->show();
    QTest::qWait(200);
    QVERIFY(connect->grab().save(QDir(folder).filePath(u"TConnectForm.png"_s)));
    connect->hide();
    QWidget* options = app.Find<QWidget>("TOptionsForm");
    options->show();
    QTest::qWait(200);
    QVERIFY(options->grab().save(QDir(folder).filePath(u"TOptionsForm.png"_s)));
    options->hide();
  }
};

QTEST_MAIN(TScreenshotsTest)
#include "tst_screenshots.moc"
