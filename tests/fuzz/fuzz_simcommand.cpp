// libFuzzer harness: the simulator's command reader. Any command lines, before or after the
// login, get an answer framed as asked, and nothing but a login changes who is logged in.
//
// Input: one byte of flags (bit 0: the mod manager flavour, bit 1: log in first), then the
// lines as the client would send them.
#include "fuzzsupport.h"

#include "gamestate.h"
#include "rconsession.h"

using namespace Sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool modManager = data[0] & 1;
  const bool logIn = data[0] & 2;
  const QByteArray input = FuzzBytes(data + 1, size - 1);

  const QByteArray seed = "PXYHKqLrFfENvONV";
  const QString password = QStringLiteral("password");
  TGameState game(modManager);
  TRconSession session(&game, seed, password, modManager);
  if (logIn) {
    const TRconAnswer answer = session.Handle("\x02login " + TRconSession::Digest(seed, password));
    FUZZ_CHECK(session.IsAuthenticated() && answer.framed && !answer.close);
  }

  for (QByteArrayView line : input.split('\n')) {
    const bool wasAuthenticated = session.IsAuthenticated();
    const TRconAnswer answer = session.Handle(line);
    FUZZ_CHECK(answer.framed == line.startsWith('\x02'));
    if (answer.framed) FUZZ_CHECK(answer.bytes.endsWith('\x04'));
    if (!line.startsWith("\x02login ") && !line.startsWith("login "))
      FUZZ_CHECK(session.IsAuthenticated() == wasAuthenticated);
    if (!wasAuthenticated) FUZZ_CHECK(answer.list == TListKind::None);
    if (answer.close) break;
  }
  // The state stays listable after whatever the lines did.
  game.ListPlayers();
  game.ListBannedKeys();
  game.ListMaps();
  return 0;
}
