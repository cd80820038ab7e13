#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TSettingsIni;

// The servers the connect dialog remembers, kept in settings.ini: section "connection" + N
// (N = 0, 1, ...) holds "connname", "ipaddress", "port", the scrambled "password" and, when the
// server belongs to one, its "Group" (the Servers panel's and korvane-cli's --group); key
// "LastConnection" of section "Settings" is the last slot saved. The list is the run of slots
// from 0 up to the first one without a name, at most kMaxListedConnections of them.

inline constexpr int kMaxListedConnections = 10000;

// The key used when settings.ini has no "ScrambleKey" in section "Settings".
QString DefaultScrambleKey();

// Scrambling keeps the high four bits of each character and XORs the low four with those of
// the key character at the same position, the key repeating from its first character. It is
// its own inverse. An empty key leaves the text as it is.
QString Scramble(const QString& text, const QString& key);
inline QString Encrypt(const QString& text, const QString& key) {
  return Scramble(text, key);
}
inline QString Decrypt(const QString& text, const QString& key) {
  return Scramble(text, key);
}

// One saved connection as the dialog shows it; the password is plain text here.
struct TSavedConnection {
  QString name;
  QString address;
  QString port;  // as typed: the dialog checks it when connecting
  QString password;
  // Empty: none. Initialised here so that a connection written with its four first fields
  // stays complete.
  QString group{};

  friend bool operator==(const TSavedConnection&, const TSavedConnection&) = default;
};

// What the connect dialog shows when it becomes active.
struct TConnectChoices {
  QStringList names;            // the combo box's list
  int selected = -1;            // position to select, -1 for none
  TSavedConnection connection;  // the fields (its name is empty when nothing is selected)
};

// Works on the program's settings store, which must outlive it. Nothing is cached: every call
// reads the store, and every write goes to the file at once.
class TSavedConnections {
 public:
  explicit TSavedConnections(TSettingsIni& ini);

  // "ScrambleKey" of section "Settings", read afresh each time; DefaultScrambleKey() when it is
  // missing or empty. The default is never written to the file.
  QString GenKey() const;

  QStringList Names() const;
  QList<TSavedConnection> List() const;
  // Position in the list of the connection with exactly this name (case matters), or -1.
  int Find(const QString& name) const;
  // The fields of slot N, unscrambled; missing keys and sections give empty texts.
  TSavedConnection Slot(int slot) const;
  // "LastConnection", -1 when missing or not a number.
  int LastConnection() const;
  // The list, the last-used entry selected when it is listed, and that slot's fields.
  TConnectChoices Choices() const;

  // Saves on connect: overwrites the slot whose name matches exactly, or fills the first free
  // slot among 0..listedCount (listedCount = the size of the dialog's list; -1 counts the list
  // now), then sets "LastConnection". An empty group leaves the slot's "Group" as it is (the
  // connect dialog does not edit it). Returns the slot written, or -1 when nothing was saved:
  // an empty name, no slot, or a failed write (LastError() then says why; it never holds the
  // password, plain or scrambled).
  int Save(const TSavedConnection& connection, int listedCount = -1);
  QString LastError() const { return m_lastError; }

 private:
  TSettingsIni& m_ini;
  QString m_lastError;
};
