/*
 * Writes reply bytes to standard output and prefixed lines to standard error, escaping control
 * characters when the stream is a terminal. The first failed write to standard output is kept as
 * an errno value, which blocks later output and supplies the error text. Error lines go through a
 * replaceable writer when one is set.
 */
#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
// The errno of the first failed write to standard output, 0 while there is none. Nothing here
// resets it, so a failure lasts for the whole run.
int g_outError = 0;
}  // namespace

bool TOutput::Out(QByteArrayView bytes) {
  if (g_outError != 0) return false;
  QByteArray escaped;
  if (OutIsTerminal()) {
    escaped = EscapeControls(bytes);
    bytes = escaped;
  }
  // Cleared so that an old errno is not taken for this write's; a short write that sets none is
  // kept as EIO.
  errno = 0;
  const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  // A full disk often shows only when the buffer is flushed.
  if (written != size_t(bytes.size()) || std::fflush(stdout) != 0) {
    g_outError = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

namespace {
std::function<void(const QByteArray&)> g_errWriter;
}

void TOutput::SetErrWriter(std::function<void(const QByteArray&)> writer) {
  g_errWriter = std::move(writer);
}

void TOutput::Err(const QString& line) {
  QByteArray bytes = u"korvane-cli: "_s.toUtf8() + line.toUtf8();
  if (isatty(STDERR_FILENO) == 1) bytes = EscapeControls(bytes);
  bytes += '\n';
  if (g_errWriter) {
    g_errWriter(bytes);
    return;
  }
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

bool TOutput::Failed() {
  return g_outError != 0;
}

QString TOutput::ErrorText() {
  return QString::fromLocal8Bit(std::strerror(g_outError));
}

bool TOutput::OutIsTerminal() {
  // Asked once and kept for later calls.
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

QByteArray EscapeControls(QByteArrayView text) {
  QByteArray out;
  out.reserve(text.size());
  static const char kHex[] = "0123456789abcdef";
  // Going byte by byte keeps UTF-8 whole: the bytes of a multi-byte character are all 0x80 or
  // above, so none matches the control test below.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const uchar u = uchar(c);
    // U+0080 to U+009F (a Latin-1 reply's 0x9B is a terminal's CSI) as \u00NN.
    if (u == 0xC2 && i + 1 < text.size() && uchar(text[i + 1]) >= 0x80 &&
        uchar(text[i + 1]) <= 0x9F) {
      const uchar next = uchar(text[++i]);
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 0xF];
      continue;
    }
    // Carriage return and escape are caught here: 0x1B becomes \x1b.
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}
