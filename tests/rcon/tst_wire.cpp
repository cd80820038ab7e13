/*
 * Checks the two free functions that prepare what is sent to the server: MD5Hex, which gives a
 * digest as lower-case hex, and FrameCommand, which puts 0x02 before a command and a line end
 * after it. Both are plain functions of their argument, so each test compares one call per data
 * row. In both, characters up to U+00FF count as one byte.
 */
#include "rcon/wire.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TWireTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void MD5Hex_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // RFC 1321, appendix A.5.
    QTest::newRow("empty") << QString() << u"d41d8cd98f00b204e9800998ecf8427e"_s;
    QTest::newRow("a") << u"a"_s << u"0cc175b9c0f1b6a831c399e269772661"_s;
    QTest::newRow("abc") << u"abc"_s << u"900150983cd24fb0d6963f7d28e17f72"_s;
    QTest::newRow("message digest") << u"message digest"_s << u"f96b697d7cb7938d525a2f31aaf161d0"_s;
    QTest::newRow("alphabet") << u"abcdefghijklmnopqrstuvwxyz"_s
                              << u"c3fcd3d76192e4007dfb496cca67e13b"_s;
    // At 62 bytes the padding of MD5 no longer fits into the first block of 64, so a second block
    // is needed.
    QTest::newRow("alphanumeric")
        << u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s
        << u"d174ab98d277d9f5a5611c2c9f419d9f"_s;
    // Two literals of 40 digits form one text of 80, longer than a block.
    QTest::newRow("digits") << u"1234567890123456789012345678901234567890"
                               u"1234567890123456789012345678901234567890"_s
                            << u"57edf4a22be3c955ac49da2e2107b67a"_s;
    // The login of the remote console: seed followed directly by the password.
    QTest::newRow("login") << u"PXYHKqLrFfENvONVpassword"_s
                           << u"bc3d874909af1404eec2765ef3613b19"_s;
    // 8-bit characters are hashed as their single bytes.
    QTest::newRow("8-bit") << u"\u00e9t\u00e9"_s << u"70b06e3087350c8c4fc3f13e741879f3"_s;
  }

  void MD5Hex() {
    QFETCH(QString, text);
    QFETCH(QString, digest);
    // The slot has the same name as the function and hides it inside the class; the leading ::
    // reaches the function.
    QCOMPARE(::MD5Hex(text), digest);
  }

  void FrameCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("frame");
    // The start byte is a literal of its own because a hex escape takes in all hex digits that
    // follow. Written together, "\x02e" would be the single character 0x2E.
    QTest::newRow("plain") << u"exec admin.listplayers"_s
                           << QByteArray(
                                  "\x02"
                                  "exec admin.listplayers\n");
    // An empty command still gives a full frame of two bytes.
    QTest::newRow("empty") << QString() << QByteArray("\x02\n");
    // U+00E9 must become the one byte 0xE9; in UTF-8 it would be two.
    QTest::newRow("8-bit") << u"exec game.sayAll \"caf\u00e9 \u00fc\u00df\""_s
                           << QByteArray(
                                  "\x02"
                                  "exec game.sayAll \"caf\xe9 \xfc\xdf\"\n");
    // The command is passed on as it is, so double blanks are not reduced to one.
    QTest::newRow("two blanks") << u"exec admin.kickplayer  7"_s
                                << QByteArray(
                                       "\x02"
                                       "exec admin.kickplayer  7\n");
  }

  void FrameCommand() {
    QFETCH(QString, command);
    QFETCH(QByteArray, frame);
    QCOMPARE(::FrameCommand(command), frame);
  }
};

QTEST_GUILESS_MAIN(TWireTest)
#include "tst_wire.moc"
