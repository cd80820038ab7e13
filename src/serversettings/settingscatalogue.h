#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class TSettingKind { Text, Switch };

// One server setting: its control on the Settings tab, its console variable, where a download
// stores its answer and where a profile keeps it.
struct TSettingEntry {
  QStringView control;  // objectName of the QLineEdit (Text) or QCheckBox (Switch)
  TSettingKind kind;
  QStringView caption;
  QStringView variable;  // the server's console variable
  int slot;              // download slot
  QStringView profileKey;
  int profileOrder;  // 1-based place of the key in a profile
};

// The 25 gameplay settings, in send order. Apply, download and the profiles all go through
// this one table.
//
// A setting's value is text: an edit's text as it stands, or "1" / "0" for a check box that is
// checked / unchecked.
class TSettingsCatalogue {
 public:
  static constexpr int kCount = 25;
  // The download keeps one slot more than there are settings; the last one is never filled.
  static constexpr int kSlotCount = 26;

  // Values in catalogue order.
  using TValues = std::array<QString, kCount>;
  // New values for the controls in catalogue order; an empty optional leaves the control as it is.
  using TUpdates = std::array<std::optional<QString>, kCount>;
  using TSlots = std::array<QString, kSlotCount>;

  static const std::array<TSettingEntry, kCount>& Entries();
  // index: 0 to 24, the setting's number in send order minus 1.
  static const TSettingEntry& Entry(int index);
  // Catalogue indices in the order of the profile keys.
  static const std::array<int, kCount>& ProfileOrder();
  // Catalogue index of the setting shown by the named control, or -1.
  static int IndexOfControl(QStringView control);

  static QString SwitchValue(bool checked);
  // "exec " + variable + " " + value.
  static QString ApplyCommand(const TSettingEntry& entry, const QString& value);
  // "exec " + variable.
  static QString Query(const TSettingEntry& entry);

  // The value a download slot gives the setting's control: a text setting takes it whatever it
  // is; a switch only exactly "1" or "0", anything else leaves the box alone.
  static std::optional<QString> FillValue(const TSettingEntry& entry, const QString& slotValue);
  static TUpdates FillValues(const TSlots& slots);
  // What a download keeps of one reply: the text without its terminator and one final line feed.
  static QString DownloadValue(QByteArrayView reply);
};
