#include "cli/output.h"

#include <cstdio>

void TOutput::Out(QByteArrayView bytes) {
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

void TOutput::Err(const QString& line) {
  const QByteArray bytes = QStringLiteral("korvane-cli: ").toUtf8() + line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}
