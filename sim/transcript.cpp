/*
 * Writes received lines to a file in an escaped, reversible form, and does nothing while no file
 * is open.
 */
#include "transcript.h"

namespace Sim {

QByteArray EscapeTranscriptLine(QByteArrayView line) {
  static constexpr char kHex[] = "0123456789abcdef";
  QByteArray escaped;
  escaped.reserve(line.size() + 16);
  for (const char c : line) {
    // Plain char may be signed: 0xE9 would be negative and index before kHex. Unsigned, it gives
    // \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      escaped.append("\\\\", 2);
    } else if (byte >= 0x20 && byte <= 0x7E) {
      escaped.append(c);
    } else {
      const char hex[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
      escaped.append(hex, 4);
    }
  }
  return escaped;
}

bool TTranscript::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    *error = QStringLiteral("cannot write transcript %1: %2").arg(path, m_file.errorString());
    return false;
  }
  return true;
}

void TTranscript::Record(QByteArrayView line) {
  if (!m_file.isOpen()) return;
  // A line feed inside the line becomes \x0a, so the only real one ends the record.
  m_file.write(EscapeTranscriptLine(line) + '\n');
  m_file.flush();
}

}  // namespace Sim
