/*
 * Ties each setting's control, console variable, download slot and profile key together in one
 * constexpr table and converts values around it. Query and ApplyCommand build commands from a row;
 * in a download, DownloadValue trims each reply for its slot and FillValues turns the slots into
 * updates for the controls. The order of the profile keys is derived from the table while
 * compiling, and the build stops if slots or order numbers no longer fit.
 */
#include "serversettings/settingscatalogue.h"

#include "rcon/protocol.h"
#include "rcon/wire.h"

#include <algorithm>

namespace {

using enum TSettingKind;

// A row's position is its catalogue index, shared by values, updates and sent commands, so moving
// a row means renumbering the slots. The profile order is independent: Free View is at index 13
// but 17th in a profile. Control names must match the form exactly, and changing a profile key
// would make values already saved under the old one unreadable.
constexpr std::array<TSettingEntry, TSettingsCatalogue::kCount> kEntries = {{
    {u"StartDelayEdit", Text, u"Start Delay:", u"sv.startDelay", 0, u"StartDelay", 1},
    {u"SpawnTimeEdit", Text, u"Spawn Time:", u"sv.spawnTime", 1, u"SpawnTime", 2},
    {u"PlayersNeededEdit", Text, u"Players needed to start:", u"sv.numPlayersNeededToStart", 2,
     u"PlayersNeededtoStart", 3},
    {u"manDownEdit", Text, u"Man Down Time:", u"sv.manDownTime", 3, u"ManDownTime", 4},
    {u"EndDelayEdit", Text, u"End Delay:", u"sv.endDelay", 4, u"EndDelay", 5},
    {u"SoldierFFEdit", Text, u"Soldier FF:", u"sv.soldierFriendlyFire", 5, u"SoldierFF", 6},
    {u"SoldierSplashedit", Text, u"Soldier Splash FF:", u"sv.soldierSplashFriendlyFire", 6,
     u"SoldierSplashFF", 7},
    {u"VehicleFFEdit", Text, u"Vehicle FF:", u"sv.vehicleFriendlyFire", 7, u"VehicleFF", 8},
    {u"VehicleSplashEdit", Text, u"Vehicle Splash FF:", u"sv.vehicleSplashFriendlyFire", 8,
     u"VehicleSplashFF", 9},
    {u"TicketRatioEdit", Text, u"Ticket Ratio:", u"sv.ticketRatio", 9, u"TicketRatio", 10},
    {u"TimeLimitEdit", Text, u"Time Limit:", u"sv.timeLimit", 10, u"TimeLimit", 11},
    {u"RoundsEdit", Text, u"Number of Rounds:", u"sv.roundsPerMap", 11, u"NumberofRounds", 12},
    {u"ScoreLimitEdit", Text, u"Score Limit:", u"sv.scoreLimit", 12, u"ScoreLimit", 13},
    {u"FreeViewCheckBox", Switch, u"Free View", u"sv.allowFreeCam", 13, u"FreeView", 17},
    {u"ExternalViewsCheckBox", Switch, u"External Views", u"sv.allowExternalViews", 14,
     u"ExternalViews", 19},
    {u"NoseCamCheckBox", Switch, u"Nose Cam", u"sv.allowNoseCam", 15, u"NoseCam", 18},
    {u"HitIndicatorCheckBox", Switch, u"Hit Indicator", u"sv.hitIndicator", 16, u"hitIndicator",
     20},
    {u"PunishCheckBox", Switch, u"Enable TK Punish", u"sv.tkPunishEnabled", 17, u"EnableTKPunish",
     21},
    {u"DefaultPunishCheckBox", Switch, u"Punish by Default", u"sv.tkPunishByDefault", 18,
     u"PunishbyDefault", 22},
    {u"NumberofPunishEdit", Text, u"Number of Punish to Kick:", u"sv.tkNumPunishToKick", 19,
     u"NumberofPunishtoKick", 23},
    {u"VotingCheckBox", Switch, u"Voting Enabled:", u"sv.votingEnabled", 20, u"VoteEnabled", 14},
    {u"VoteTimeEdit", Text, u"Vote Time:", u"sv.voteTime", 21, u"VoteTime", 15},
    {u"MinPlayersVoteEdit", Text, u"Min Players for Voting:", u"sv.minPlayersForVoting", 22,
     u"MinPlayersForVote", 16},
    {u"RecordCheckBox", Switch, u"Enable Battlefield Recorder", u"sv.autoRecord", 23,
     u"EnableRecord", 24},
    {u"AutoBalanceCheckBox", Switch, u"Auto Balance", u"sv.autoBalanceTeam", 24, u"AutoBalance",
     25},
}};

// Inverts the profileOrder column: index 13 has order 17, so order[16] becomes 13. A number
// outside 1 to 25 would index outside the array, which constant evaluation rejects, so compilation
// already fails here.
constexpr std::array<int, TSettingsCatalogue::kCount> MakeProfileOrder() {
  std::array<int, TSettingsCatalogue::kCount> order{};
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) order[kEntries[i].profileOrder - 1] = i;
  return order;
}

constexpr std::array<int, TSettingsCatalogue::kCount> kProfileOrder = MakeProfileOrder();

// The table's own invariants, checked by the compiler.
constexpr bool TableIsConsistent() {
  // 25 numbers, all within 1 to 25 and none seen twice, must use each place once, so no element of
  // kProfileOrder is left at its initial 0.
  std::array<bool, TSettingsCatalogue::kCount> orderSeen{};
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) {
    // A download stores setting k's answer in slot k - 1, and slot 25 belongs to no setting.
    if (kEntries[i].slot != i) return false;
    const int order = kEntries[i].profileOrder;
    if (order < 1 || order > TSettingsCatalogue::kCount || orderSeen[order - 1]) return false;
    orderSeen[order - 1] = true;
  }
  return true;
}
static_assert(TableIsConsistent());

}  // namespace

const std::array<TSettingEntry, TSettingsCatalogue::kCount>& TSettingsCatalogue::Entries() {
  return kEntries;
}

// An index outside the table throws std::out_of_range; a negative one becomes a huge unsigned
// number and throws too.
const TSettingEntry& TSettingsCatalogue::Entry(int index) {
  return kEntries.at(index);
}

const std::array<int, TSettingsCatalogue::kCount>& TSettingsCatalogue::ProfileOrder() {
  return kProfileOrder;
}

// The comparison is case-sensitive: "manDownEdit" is found, "ManDownEdit" gives -1.
int TSettingsCatalogue::IndexOfControl(QStringView control) {
  const auto found = std::find_if(kEntries.begin(), kEntries.end(),
                                  [&](const TSettingEntry& e) { return e.control == control; });
  return found == kEntries.end() ? -1 : int(found - kEntries.begin());
}

QString TSettingsCatalogue::SwitchValue(bool checked) {
  return checked ? QStringLiteral("1") : QStringLiteral("0");
}

// The value follows one space as it stands, without quoting: 15 for the first row ends the command
// in "sv.startDelay 15".
QString TSettingsCatalogue::ApplyCommand(const TSettingEntry& entry, const QString& value) {
  return Query(entry) + u' ' + value;
}

QString TSettingsCatalogue::Query(const TSettingEntry& entry) {
  return Rcon::kExec + entry.variable.toString();
}

std::optional<QString> TSettingsCatalogue::FillValue(const TSettingEntry& entry,
                                                     const QString& slotValue) {
  // An empty slot therefore empties an edit but leaves a check box as it was.
  if (entry.kind == TSettingKind::Text) return slotValue;
  // Exact comparison: "1 " or "1\r" is not a switch state.
  if (slotValue == u"1" || slotValue == u"0") return slotValue;
  return std::nullopt;
}

TSettingsCatalogue::TUpdates TSettingsCatalogue::FillValues(const TSlots& slots) {
  TUpdates updates;
  // Updates are placed by catalogue index and slots are read by the row's slot number; the extra
  // last slot is never read.
  for (int i = 0; i < kCount; ++i) updates[i] = FillValue(kEntries[i], slots[kEntries[i].slot]);
  return updates;
}

QString TSettingsCatalogue::DownloadValue(QByteArrayView reply) {
  // The terminator comes last, so it has to go before the line feed can be seen: "1", line feed,
  // 0x04 becomes "1". Only one line feed is taken, and chop shortens the local view, not the
  // caller's bytes.
  if (reply.endsWith(kReplyTerminator)) reply.chop(1);
  if (reply.endsWith('\n')) reply.chop(1);
  return QString::fromLatin1(reply);
}
