#pragma once

// What every benchmark program needs, on Qt Core and Network alone, so a floor that links it
// owes nothing to the program: failing loudly, waiting on the event loop, and a bare socket's
// login.

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QCommandLineParser;
class QTcpSocket;

// Where the server a benchmark talks to is, and how long one exchange may take.
struct TServerOptions {
  QString host;
  quint16 port = 0;
  QString password;
  int timeoutMs = 0;
};

// Gives the parser the description, --help, the benchmark's own options and --host, --port,
// --password and --timeout-ms, processes the command line and reads those four; fails the
// program without a port.
TServerOptions ProcessServerOptions(QCommandLineParser& parser, const QString& description,
                                    const QList<QCommandLineOption>& own, int defaultTimeoutMs);

// Says why on stderr, after the program's file name, and exits with 2.
[[noreturn]] void Fail(const QString& why);

// Runs the event loop until done() holds; false on timeout. Sleeps between events: a busy
// loop would take the CPU from the server on a small machine.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

// Runs the event loop for ms milliseconds: shows, layouts and first paints settle.
void Idle(int ms);

// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

// One closing line, laid out as every benchmark lays out its own: the target, "meets" or
// "misses", the figure.
void Verdict(const QString& target, bool met, const QString& figure);

// The process's peak resident memory so far (VmHWM) in kB, or -1.
qint64 PeakKb();

// Hands what the process freed back to the system and starts its peak (VmHWM) anew from what
// it holds now, so a setup done in the process (filling a store) is not in a later PeakKb().
void ForgetPeak();

// Connects a bare socket and logs in as any client must: the seed from the greeting, the MD5
// of seed and password, the answer up to its 0x04. Plain Qt, blocking calls; fails the
// program when the server does not let it in.
void FloorLogIn(QTcpSocket& socket, const QString& host, quint16 port, const QByteArray& password);

// Reads until the socket's bytes in *buffer hold `marker` at or after `from`; false when
// nothing more comes within the timeout.
bool ReadUntil(QTcpSocket& socket, QByteArray* buffer, QByteArrayView marker, qsizetype from,
               int timeoutMs);
