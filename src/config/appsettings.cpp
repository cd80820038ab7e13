/*
 * Keeps the program's settings in memory and in step with an ini file. The kDefs table gives each
 * setting its section, key, type and default; Open and Load both fill the memory from the file
 * through ReadAll, and Load also blocks writing. The getters answer from memory, except
 * StoredInteger, which asks the ini object. A setter writes to the ini first, then updates memory,
 * then emits Changed.
 */
#include "config/appsettings.h"

#include "config/programfolders.h"
#include "config/settingsini.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace {
// Must stay above kDefs, whose rows copy it while the file's constants are initialised in order.
const QString kSettings = u"Settings"_s;

// The rows must follow the order of TAppSetting, because AppSettingDef uses the enum value as the
// index. The last column is the default for integers and flags; texts ignore it and default to
// empty.
const TAppSettingDef kDefs[] = {
    {TAppSetting::Delay, kSettings, u"delay"_s, TAppSettingType::Integer, 60},
    {TAppSetting::ChatName, kSettings, u"chatname"_s, TAppSettingType::Text, 0},
    {TAppSetting::PunkbusterKicks, kSettings, u"PunkbusterKicks"_s, TAppSettingType::Flag, 0},
    {TAppSetting::AlwaysOnTop, kSettings, u"AlwaysOnTop"_s, TAppSettingType::Flag, 0},
    {TAppSetting::MessageColour, kSettings, u"MessageColour"_s, TAppSettingType::Flag, 0},
    {TAppSetting::ScrambleKey, kSettings, u"ScrambleKey"_s, TAppSettingType::Text, 0},
    {TAppSetting::Transcript, kSettings, u"Transcript"_s, TAppSettingType::Flag, 0},
    {TAppSetting::AutoReconnect, kSettings, u"AutoReconnect"_s, TAppSettingType::Flag, 1},
    {TAppSetting::ReconnectDelayMs, kSettings, u"ReconnectDelayMs"_s, TAppSettingType::Integer,
     1000},
    {TAppSetting::ProbeAfterMs, kSettings, u"ProbeAfterMs"_s, TAppSettingType::Integer, 60000},
    {TAppSetting::ProbeTimeoutMs, kSettings, u"ProbeTimeoutMs"_s, TAppSettingType::Integer, 20000},
    {TAppSetting::ReplyStallMs, kSettings, u"ReplyStallMs"_s, TAppSettingType::Integer, 60000},
    {TAppSetting::OperatorName, kSettings, u"OperatorName"_s, TAppSettingType::Text, 0},
    {TAppSetting::PlayerPollSeconds, kSettings, u"PlayerPollSeconds"_s, TAppSettingType::Integer,
     60},
    {TAppSetting::StoreUrl, u"Store"_s, u"Url"_s, TAppSettingType::Text, 0},
    {TAppSetting::SavePasswordsIn, kSettings, u"SavePasswordsIn"_s, TAppSettingType::Text, 0},
    {TAppSetting::FleetConnectAtStart, kSettings, u"FleetConnectAtStart"_s, TAppSettingType::Flag,
     1},
    {TAppSetting::FleetPollSeconds, kSettings, u"FleetPollSeconds"_s, TAppSettingType::Integer, 10},
    {TAppSetting::WatchLeaseSeconds, u"Watch"_s, u"LeaseSeconds"_s, TAppSettingType::Integer, 30},
    {TAppSetting::PushNativeBans, u"Watch"_s, u"PushNativeBans"_s, TAppSettingType::Flag, 0},
    {TAppSetting::NativeBanCap, u"Watch"_s, u"NativeBanCap"_s, TAppSettingType::Integer, 100},
    {TAppSetting::AlertsDownAfterPolls, u"Alerts"_s, u"DownAfterPolls"_s, TAppSettingType::Integer,
     2},
    {TAppSetting::AlertsFlapMinutes, u"Alerts"_s, u"FlapMinutes"_s, TAppSettingType::Integer, 10},
    {TAppSetting::StoreSeenEverySeconds, u"Store"_s, u"SeenEverySeconds"_s,
     TAppSettingType::Integer, 60},
    {TAppSetting::StorePasswordInKeyring, u"Store"_s, u"PasswordInKeyring"_s, TAppSettingType::Flag,
     0},
    {TAppSetting::ServersColumns, u"Columns"_s, u"Servers"_s, TAppSettingType::Text, 0},
    {TAppSetting::AlertsColumns, u"Columns"_s, u"Alerts"_s, TAppSettingType::Text, 0},
    {TAppSetting::SchedulesColumns, u"Columns"_s, u"Schedules"_s, TAppSettingType::Text, 0},
    {TAppSetting::MinuteSamplesDays, u"Store"_s, u"MinuteSamplesDays"_s, TAppSettingType::Integer,
     14},
    {TAppSetting::HourSamplesDays, u"Store"_s, u"HourSamplesDays"_s, TAppSettingType::Integer, 400},
};
// Catches a missing or surplus row, but not two rows in the wrong order.
static_assert(std::size(kDefs) == kAppSettingCount);
}  // namespace

const TAppSettingDef& AppSettingDef(TAppSetting setting) {
  return kDefs[int(setting)];
}

TAppSettings::TAppSettings(QObject* parent) : QObject(parent) {
  // Gives sensible integers before any file is opened; texts start out empty.
  for (const TAppSettingDef& def : kDefs) m_integers[int(def.setting)] = def.defaultInteger;
}

TAppSettings::~TAppSettings() = default;

void TAppSettings::Open(const QString& path) {
  m_ini = std::make_unique<TSettingsIni>(path);
  // It holds the saved connections' passwords: the owner's alone, also when made by hand.
  m_ini->SetOwnerOnly(true);
  KeepToOwner(path);
  // Needed when the same object was filled by Load before, which leaves it read-only.
  m_readOnly = false;
  ReadAll();
}

void TAppSettings::Load(const QString& path) {
  m_ini = std::make_unique<TSettingsIni>(path);
  m_readOnly = true;
  ReadAll();
}

void TAppSettings::ReadAll() {
  for (const TAppSettingDef& def : kDefs) {
    const int index = int(def.setting);
    if (def.type == TAppSettingType::Text) {
      m_texts[index] = m_ini->ReadString(def.section, def.key, QString());
      continue;
    }
    const int stored = ReadInteger(def);
    // A flag is on only when the file holds exactly 1: a stored 2 or -1 reads as 0. Other integers
    // are taken as they stand, with no range check.
    m_integers[index] = def.type == TAppSettingType::Flag ? (stored == 1 ? 1 : 0) : stored;
  }
}

QString TAppSettings::FileName() const {
  return m_ini ? m_ini->FileName() : QString();
}

int TAppSettings::ReadInteger(const TAppSettingDef& def) const {
  return m_ini ? m_ini->ReadInteger(def.section, def.key, def.defaultInteger) : def.defaultInteger;
}

int TAppSettings::Integer(TAppSetting setting) const {
  return m_integers[int(setting)];
}

QString TAppSettings::Text(TAppSetting setting) const {
  return m_texts[int(setting)];
}

bool TAppSettings::PasswordsInKeyring() const {
  // Anything but kPasswordsInFile means the keyring, including an empty or misspelt value; blanks
  // around the word and its case don't matter.
  return Text(TAppSetting::SavePasswordsIn)
             .trimmed()
             .compare(QStringView(kPasswordsInFile), Qt::CaseInsensitive) != 0;
}

int TAppSettings::StoredInteger(TAppSetting setting) const {
  // Bypasses the values in memory and returns the number as read, so a flag stored as 2 gives 2
  // here and 0 from Integer. Without an ini it is the default.
  return ReadInteger(AppSettingDef(setting));
}

bool TAppSettings::SetInteger(TAppSetting setting, int value) {
  const TAppSettingDef& def = AppSettingDef(setting);
  // With no file open, after Load, or when the write fails, memory stays as it was and no signal
  // goes out.
  if (!m_ini || m_readOnly || !m_ini->WriteInteger(def.section, def.key, value)) return false;
  // Reduced as in ReadAll, so memory agrees with what a later reading of the file would give,
  // though the file receives the value unreduced.
  m_integers[int(setting)] = def.type == TAppSettingType::Flag ? (value == 1 ? 1 : 0) : value;
  Q_EMIT Changed(setting);
  return true;
}

bool TAppSettings::SetText(TAppSetting setting, const QString& value) {
  const TAppSettingDef& def = AppSettingDef(setting);
  if (!m_ini || m_readOnly || !m_ini->WriteString(def.section, def.key, value)) return false;
  m_texts[int(setting)] = value;
  // Sent after the new text is in memory, so a slot that calls Text gets it; it is sent even when
  // the value is the same as before.
  Q_EMIT Changed(setting);
  return true;
}
