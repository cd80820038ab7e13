#pragma once

#include "alerts/alertfeed.h"

#include <QString>

class TDialogs;

// Where the program finds its files, and who answers its modal questions.
struct TKorvaneEnvironment {
  QString programFolder;        // settings.ini and menu.xml: the executable's folder
  QString workingFolder;        // maps.dat and servermessages.dat, looked up by bare name
  TDialogs* dialogs = nullptr;  // null: the platform's own boxes
  QString storeFolder = {};     // the default player store's folder; empty: programFolder
  // How the Alerts dock hears of new alerts.
  TAlertFeedOptions alertFeed = {};
};
