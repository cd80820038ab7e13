/*
 * Starts the program's windows over two temporary folders and drives them through their own
 * controls. The constructor must finish copying the data files and running the caller's
 * preparation before it creates the windows. Show and LogIn then find widgets by object name, act
 * on them and run the event loop until the effect is there.
 */
#include "benchprogram.h"

#include "app/korvanewindows.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {
constexpr int kLoginTimeoutMs = 20000;
constexpr int kSettleMs = 200;
}  // namespace

TBenchProgram::TBenchProgram(const std::function<void(const QString&)>& prepare) {
  if (!m_programDir.isValid() || !m_workingDir.isValid()) Fail(QStringLiteral("no temp folder"));
  const QString shipped = QStringLiteral(KORVANE_SHIPPED_DATA);
  const struct {
    const char* name;
    const QTemporaryDir& folder;
  } files[] = {
      {"menu.xml", m_programDir}, {"maps.dat", m_workingDir}, {"servermessages.dat", m_workingDir}};
  for (const auto& file : files) {
    const QString name = QString::fromLatin1(file.name);
    // QFile::copy does not overwrite: a file of that name already in the folder makes it return
    // false, which ends the program here.
    if (!QFile::copy(QDir(shipped).filePath(name), QDir(file.folder.path()).filePath(name)))
      Fail(QStringLiteral("cannot copy the shipped ") + name);
  }
  if (prepare) prepare(m_programDir.path());
  SetUpKorvaneApplication();
  m_mainForm = CreateKorvaneWindows({m_programDir.path(), m_workingDir.path(), &m_dialogs});
  if (!m_mainForm)
    Fail(QStringLiteral("the program did not start: ") + m_dialogs.errors.join(u" | "));
}

void TBenchProgram::Show(const char* page) {
  m_mainForm->show();
  Find<QTabWidget>("PageControl")->setCurrentWidget(Find(page));
  Idle(kSettleMs);
}

void TBenchProgram::LogIn(const QString& host, quint16 port, const QString& password) {
  Find<QLineEdit>("IPEdit")->setText(host);
  Find<QLineEdit>("PortEdit")->setText(QString::number(port));
  Find<QLineEdit>("PasswordEdit")->setText(password);
  Find<QPushButton>("ConnectButton")->click();
  // The whole status text has to match, with the host spelled exactly as it was typed into the
  // field.
  const QString connected = QStringLiteral("Connected to ") + host;
  if (!WaitFor([&] { return m_mainForm->StatusText() == connected; }, kLoginTimeoutMs))
    Fail(QStringLiteral("no login; status: ") + m_mainForm->StatusText());
  Idle(kSettleMs);
}
