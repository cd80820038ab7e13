// Pictures of every tab as a user sees them, logged in to the simulator, for a human to look
// at: set KORVANE_SCREENSHOT_DIR to a folder; without it the test does nothing.
#include "support/appfixture.h"
#include "support/simprocess.h"

#include <QTabWidget>

class TScreenshotsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EveryTab() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--players"_qs, u"12"_qs, u"--bans"_qs, u"25"_qs, u"--maps"_qs, u"6"_qs}));
    TAppFixture app;
    app.Start();
    app.mainForm->resize(app.mainForm->minimumSize());
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    QVERIFY(app.LogIn(sim.Port(), sim.Password()));
    auto* pages = app.Find<QTabWidget>("PageControl");
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QTest::qWait(400);
      const QString name = pages->widget(i)->objectName();
      QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(name + u".png"_qs)));
    }
    QWidget* connect = app.Find<QWidget>("TConnectForm");
    connect->show();
    QTest::qWait(200);
    QVERIFY(connect->grab().save(QDir(folder).filePath(u"TConnectForm.png"_qs)));
    connect->hide();
    QWidget* options = app.Find<QWidget>("TOptionsForm");
    options->show();
    QTest::qWait(200);
    QVERIFY(options->grab().save(QDir(folder).filePath(u"TOptionsForm.png"_qs)));
    options->hide();
  }
};

QTEST_MAIN(TScreenshotsTest)
#include "tst_screenshots.moc"
