#pragma once

#include <QObject>
#include <QString>

#include <memory>

class TSettingsIni;

// The keys of settings.ini that the program owns.
// ScrambleKey scrambles the saved connections' passwords; its users read it from the file at
// each use (TSavedConnections::GenKey), and nothing writes it. Transcript keeps a transcript of
// the remote console in the program folder. AutoReconnect brings a lost connection back, the
// first try ReconnectDelayMs after the loss (tests shorten it). A connection that gave no reply
// for ProbeAfterMs is asked a harmless question and counts as lost without an answer within
// ProbeTimeoutMs; a reply that has begun counts as lost after ReplyStallMs without a byte
// (0 turns a check off). OperatorName names the user in the audit log (the login name when
// empty); PlayerPollSeconds is the background player poll's period (0: off). StoreUrl ([Store]
// Url) is where the player store is, unless KORVANE_STORE or korvane-cli's --store says;
// with [Store] PasswordInKeyring its PostgreSQL login's password is read from the system
// keyring (korvane-cli team password puts it there).
// SavePasswordsIn is "keyring" (also when missing or unknown) or "file": where saved
// connections keep their passwords, the system keyring or settings.ini (a portable copy).
// With several saved connections, FleetConnectAtStart connects to them all at start-up, and
// each logged-in one has its status read every FleetPollSeconds. korvane-watch holds each server
// it watches by a lease of [Watch] LeaseSeconds in the store. A watcher enforcing a
// permanent fleet ban also adds the key to the server's own ban list with [Watch]
// PushNativeBans, at most [Watch] NativeBanCap keys a server, the oldest taken off first.
// A watcher takes a server as down after [Alerts] DownAfterPolls failed polls and alerts at
// most one down and one up per server within [Alerts] FlapMinutes. A player still listed is
// written to the store at most once per [Store] SeenEverySeconds; a change at once. The store
// keeps the population samples by the minute for [Store] MinuteSamplesDays and by the hour for
// [Store] HourSamplesDays.
enum class TAppSetting {
  Delay,
  ChatName,
  PunkbusterKicks,
  AlwaysOnTop,
  MessageColour,
  ScrambleKey,
  Transcript,
  AutoReconnect,
  ReconnectDelayMs,
  ProbeAfterMs,
  ProbeTimeoutMs,
  ReplyStallMs,
  OperatorName,
  PlayerPollSeconds,
  StoreUrl,
  SavePasswordsIn,
  FleetConnectAtStart,
  FleetPollSeconds,
  WatchLeaseSeconds,
  PushNativeBans,
  NativeBanCap,
  AlertsDownAfterPolls,
  AlertsFlapMinutes,
  StoreSeenEverySeconds,
  StorePasswordInKeyring,
  // The widths the user gave the columns of the Servers, Alerts and Schedules panels.
  ServersColumns,
  AlertsColumns,
  SchedulesColumns,
  MinuteSamplesDays,
  HourSamplesDays
};
inline constexpr int kAppSettingCount = 30;

inline constexpr char16_t kPasswordsInKeyring[] = u"keyring";
inline constexpr char16_t kPasswordsInFile[] = u"file";

enum class TAppSettingType {
  Integer,  // decimal; a stored word reads as the default
  Flag,     // on exactly when the stored value is 1
  Text,
};

struct TAppSettingDef {
  TAppSetting setting;
  QString section;
  QString key;
  TAppSettingType type;
  int defaultInteger;  // Integer and Flag
};

const TAppSettingDef& AppSettingDef(TAppSetting setting);

// The program's own preferences: read from settings.ini at start-up, held in memory, written
// through one place. A value changes in memory only once its write has reached the file.
class TAppSettings : public QObject {
  Q_OBJECT

 public:
  explicit TAppSettings(QObject* parent = nullptr);
  ~TAppSettings() override;

  // Opens the store and reads every key; a missing file reads as all defaults.
  void Open(const QString& path);
  // Reads every key of a file another program owns (korvane-cli reading the window's), changing
  // nothing in it: no write succeeds and its permissions stay as they are.
  void Load(const QString& path);
  bool IsOpen() const { return m_ini != nullptr; }
  TSettingsIni& Ini() { return *m_ini; }
  QString FileName() const;

  int Integer(TAppSetting setting) const;
  bool Flag(TAppSetting setting) const { return Integer(setting) == 1; }
  QString Text(TAppSetting setting) const;
  // SavePasswordsIn read as its two choices.
  bool PasswordsInKeyring() const;
  // The value as the file holds it now, for a dialog that shows what is stored.
  int StoredInteger(TAppSetting setting) const;

  // False when the write failed; the value in memory is then unchanged.
  bool SetInteger(TAppSetting setting, int value);
  bool SetFlag(TAppSetting setting, bool on) { return SetInteger(setting, on ? 1 : 0); }
  bool SetText(TAppSetting setting, const QString& value);

 Q_SIGNALS:
  void Changed(TAppSetting setting);

 private:
  int ReadInteger(const TAppSettingDef& def) const;
  void ReadAll();

  std::unique_ptr<TSettingsIni> m_ini;
  bool m_readOnly = false;
  int m_integers[kAppSettingCount] = {};
  QString m_texts[kAppSettingCount];
};
