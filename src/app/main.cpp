#include "app/korvanewindows.h"
#include "app/mainform.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  SetUpKorvaneApplication();
  const TKorvaneEnvironment environment{QApplication::applicationDirPath(), QDir::currentPath()};
  std::unique_ptr<TMainForm> mainForm = CreateKorvaneWindows(environment);
  if (!mainForm) return 1;
  mainForm->show();
  return QApplication::exec();
}
