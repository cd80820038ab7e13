/*
 * Assembles the main window and its three dialogs, then runs start-up on the whole. The caller
 * owns the main window alone.
 */
#include "app/korvanewindows.h"

#include "app/aboutform.h"
#include "app/connectform.h"
#include "app/mainform.h"
#include "app/optionsform.h"
#include "uisupport/onelineedits.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

void SetUpKorvaneApplication() {
  QCoreApplication::setApplicationName(u"Korvane"_s);
}

std::unique_ptr<TMainForm> CreateKorvaneWindows(const TKorvaneEnvironment& environment) {
  auto mainForm = std::make_unique<TMainForm>(environment);
  auto* connectForm = new TConnectForm(*mainForm, mainForm->OwnSession(),
                                       mainForm->SavedPasswords(), mainForm.get());
  auto* optionsForm = new TOptionsForm(mainForm->Settings(), mainForm->Dialogs(), mainForm.get());
  auto* aboutForm = new TAboutForm(mainForm.get());
  mainForm->AttachWindows(connectForm, optionsForm, aboutForm);
  BlankLineBreaksOfEdits(mainForm.get());
  // Has to follow AttachWindows: start-up connects to the connect form only if it is already
  // attached. Returning null destroys the main window.
  if (!mainForm->StartUp()) return nullptr;
  return mainForm;
}
