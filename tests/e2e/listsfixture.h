/*
 * Starts a simulator process with a fixed roster, logs the program in to it and works the player,
 * ban and map lists through their Refresh buttons. StartBoth or a test's own set-up must fill app
 * before List, WaitUntilAnswered or Refresh is used, since they all go through it. The expected
 * rows stand here so that tests can compare them with what Refresh returns.
 */
#pragma once

#include "support/appfixture.h"
#include "support/simprocess.h"
#include "uisupport/listbox.h"

namespace {
// StartBoth hands the simulator no password of its own, so this has to equal the one the simulator
// uses by default.
const QString kPassword = u"password"_qs;
const QString kPlayersFile = QStringLiteral(KORVANE_TEST_DATA "/e2e/players.txt");

// The CD-key hash arrives as a line of its own in the reply and is joined to its player's row
// here. IDs 17 and 21 have no hash, so their rows end early.
const QStringList kPlayerRows{
    u"Id:  0 - [ABC] Alpha is remote ip: 203.0.113.5:56036 ->"
    "         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 "_qs,
    u"Id:  7 -  Bob is remote ip: 203.0.113.9:49152 ->"
    "         CD-key hash: 11111111111111111111111111111111 "_qs,
    u"Id: 12 - [X-Y] Jean - Luc is remote ip: 203.0.113.10:49153 ->"
    "         CD-key hash: 22222222222222222222222222222222 "_qs,
    u"Id: 17 -  Hawk is local. is an AI bot."_qs,
    u"Id: 21 - [Q] Nokey is remote ip: 203.0.113.11:49154"_qs};
const QStringList kMapRows{u"0: \"strike_at_karkand\" gpm_cq 64"_qs,
                           u"1: \"dalian_plant\" gpm_cq 64"_qs,
                           u"2: \"gulf_of_oman\" gpm_cq 32"_qs};

struct TListControls {
  const char* tab;
  const char* list;
  const char* refresh;
};
const TListControls kPlayers{"PlayerTabSheet", "PlayersListBox", "RefreshPlayersButton"};
const TListControls kBans{"BansTabSheet", "BansListBox", "RefeshBansButton"};
const TListControls kMaps{"MapsTabSheet", "MapsListBox", "RefreshMapsButton"};
}  // namespace

// The program logged in to a simulator with a known roster, and its three lists.
struct TListsFixture {
  TSimProcess sim;
  std::unique_ptr<TAppFixture> app;

  bool StartBoth(const QStringList& simArgs) {
    if (!sim.Start(simArgs + QStringList{u"--players-file"_qs, kPlayersFile})) {
      qWarning() << sim.ErrorText();
      return false;
    }
    app = std::make_unique<TAppFixture>();
    app->Start();
    return app->LogIn(sim.Port(), kPassword);
  }

  // Takes the program down first, so that the simulator's exit does not reach it as a dropped
  // connection.
  void Stop() {
    app.reset();
    sim.Stop();
  }

  TListBox* List(const TListControls& controls) const { return app->Find<TListBox>(controls.list); }

  // Waits until no command is waiting for its reply and the list's Refresh button is free.
  bool WaitUntilAnswered(const TListControls& controls, int timeoutMs = 10000) {
    QPushButton* button = app->Find<QPushButton>(controls.refresh);
    return QTest::qWaitFor(
        [&] {
          return button->isEnabled() && app->mainForm->ClientSocket1().PendingCommands() == 0;
        },
        timeoutMs);
  }

  // Clicks Refresh and waits until the listing is over.
  QStringList Refresh(const TListControls& controls, int timeoutMs = 10000) {
    // Counted before the click: without waiting for the count to grow, WaitUntilAnswered could
    // succeed before the command went out and the old rows would be returned. An empty result can
    // mean that no command arrived within 5 seconds; the single row "timed out" means that the
    // reply did not finish.
    const int before = sim.Transcript().size();
    app->Click(controls.refresh);
    if (!QTest::qWaitFor([&] { return sim.Transcript().size() > before; }, 5000)) return {};
    if (!WaitUntilAnswered(controls, timeoutMs)) return {u"timed out"_qs};
    return List(controls)->Rows().Rows();
  }
};
