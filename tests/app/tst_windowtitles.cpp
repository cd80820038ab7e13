/*
 * Reads the titles of the program's windows back from the X server and compares them with the
 * exact expected text. The main window is built once by CreateKorvaneWindows on temporary folders,
 * then the dialogs found under it are shown one at a time, and last a real error box is opened.
 * XTitle asks xprop for each title, so what is compared is the window property and not Qt's own
 * windowTitle().
 */
#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "support/scripteddialogs.h"
#include "uisupport/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// The title as the X server holds it for the window, which is what the user sees.
QString XTitle(const QWidget* window) {
  QProcess xprop;
  xprop.start(u"xprop"_qs, {u"-id"_qs, QString::number(window->winId()), u"_NET_WM_NAME"_qs});
  // On a timeout the returned text matches no expected title, so the comparison fails and prints
  // the reason.
  if (!xprop.waitForFinished(5000)) return u"<xprop did not answer>"_qs;
  static const QRegularExpression kValue(uR"re(= "(.*)"\s*$)re"_qs);
  const QString output = QString::fromUtf8(xprop.readAllStandardOutput());
  const QRegularExpressionMatch match = kValue.match(output);
  // Output in another form is returned raw, so a failed comparison shows what xprop printed.
  return match.hasMatch() ? match.captured(1) : output;
}
}  // namespace

class TWindowTitlesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
      QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    SetUpKorvaneApplication();
  }

  void TitlesReadExactlyAsGiven() {
    QTemporaryDir program;
    QTemporaryDir working;
    // The windows are given this program folder, so the menu file is put there before they are
    // created.
    QFile::copy(QStringLiteral(KORVANE_SHIPPED_DATA "/menu.xml"),
                QDir(program.path()).filePath(u"menu.xml"_qs));
    TScriptedDialogs scripted;
    std::unique_ptr<TMainForm> mainForm =
        CreateKorvaneWindows({program.path(), working.path(), &scripted});
    QVERIFY(mainForm);
    mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainForm.get()));
    QTRY_COMPARE(XTitle(mainForm.get()), u"Korvane v0.3 :: https://korvane.example.org"_qs);

    const std::pair<const char*, QString> dialogs[] = {
        {"TConnectForm", u"Connect to Server"_qs},
        {"TOptionsForm", u"Options"_qs},
    };
    for (const auto& [name, title] : dialogs) {
      auto* dialog = mainForm->findChild<QDialog*>(QString::fromLatin1(name));
      QVERIFY2(dialog, name);
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      QTRY_COMPARE(XTitle(dialog), title);
      dialog->hide();
    }

    // The platform's error box carries the program's name alone.
    QString boxTitle;
    // ShowError returns only once its box is closed, so the code that reads and closes the box is
    // queued first and runs inside the box's own event loop.
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget());
      QWidget* box = QApplication::activeModalWidget();
      QTest::qWait(200);
      boxTitle = XTitle(box);
      box->close();
    });
    TQtDialogs().ShowError(mainForm.get(), u"x."_qs);
    QCOMPARE(boxTitle, u"Korvane"_qs);
  }
};

QTEST_MAIN(TWindowTitlesTest)
#include "tst_windowtitles.moc"
