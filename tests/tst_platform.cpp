#include "platform/Win1252.h"

#include <QTest>

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void win1252RoundTrip_data();
    void win1252RoundTrip();
    void win1252Unmappable();
    void win1252Lines();
};

void TestPlatform::win1252RoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Pixamoor 1.0") << QByteArray("Pixamoor 1.0");
    QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("pilcrow") << QStringLiteral("¶ ") << QByteArray("\xB6 ");
    QTest::newRow("accents") << QStringLiteral("béta Privée Spécial") << QByteArray("b\xE9ta Priv\xE9""e Sp\xE9""cial");
    QTest::newRow("high range") << QStringLiteral("‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                                << QByteArray("\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94"
                                              "\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
    QTest::newRow("currency sign") << QStringLiteral("¤") << QByteArray("\xA4");
}

void TestPlatform::win1252RoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Win1252::encode(text), bytes);
    QCOMPARE(Win1252::decode(bytes), text);
}

void TestPlatform::win1252Unmappable()
{
    QCOMPARE(Win1252::encode(QStringLiteral("a\u4E2Db😀c")), QByteArray("a?b?c"));
    // Unassigned bytes survive a round trip.
    QCOMPARE(Win1252::encode(Win1252::decode(QByteArray("\x81\x8D\x8F\x90\x9D"))),
             QByteArray("\x81\x8D\x8F\x90\x9D"));
}

void TestPlatform::win1252Lines()
{
    QCOMPARE(Win1252::encodeLines({QStringLiteral("a"), QStringLiteral("é")}), QByteArray("a\r\n\xE9\r\n"));
    QCOMPARE(Win1252::decodeLines("a\r\nb\nc\r\n"), (QStringList{"a", "b", "c"}));
    QCOMPARE(Win1252::decodeLines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
