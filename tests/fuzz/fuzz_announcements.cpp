// libFuzzer harness: servermessages.dat. Any bytes either fail with an error and the default
// grid, or give a table that, written out and read again, is the same table.
#include "fuzzsupport.h"

#include "messages/announcements.h"
#include "rcon/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray content = FuzzBytes(data, size);
  const QString fileName = QStringLiteral("servermessages.dat");
  TAnnouncementTable table(3, 3);
  QString error;
  if (!ParseAnnouncements(content, fileName, &table, &error)) {
    FUZZ_CHECK(!error.isEmpty() && !error.endsWith(u'.'));
    FUZZ_CHECK(table == TAnnouncementTable());
    return 0;
  }
  FUZZ_CHECK(table.ColumnCount() >= 1 && table.ColumnCount() <= kMaxAnnouncementColumns);
  FUZZ_CHECK(table.RowCount() >= 1 && table.RowCount() <= kMaxAnnouncementRows);

  const QByteArray written = FormatAnnouncements(table);
  TAnnouncementTable again;
  QString againError;
  FUZZ_CHECK(ParseAnnouncements(written, fileName, &again, &againError));
  FUZZ_CHECK(again == table);
  FUZZ_CHECK(FormatAnnouncements(again) == written);

  TAnnounceRotation rotation;
  for (int i = 0; i < 3; ++i) {
    const int row = rotation.AnnounceIndex();
    FUZZ_CHECK(row >= 0 && row < table.RowCount());
    FUZZ_CHECK(rotation.TakeCommand(table, Rcon::ColourPrefix(0)).endsWith(table.Cell(0, row) + u'"'));
  }
  return 0;
}
