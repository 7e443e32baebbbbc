// The discovery datagrams without sockets: what a response of each length
// yields, the configuration datagrams byte by byte, the address texts, the
// duplicate test of the found table and the simulator's response layout.
#include <QtTest>

#include "globalsu.h"
#include "simdiscovery.h"
#include "udp_net.h"
#include "udpformat.h"

namespace {

// A response of `length` bytes: MAC 00-50-C2-0A-0B-7A, 10.1.2.3, 255.255.0.0,
// 10.1.0.1, serial "5551234" padded to byte 31, user data "bench b:red" from 31,
// then 'x' up to byte 106 and `flag` at byte 107.
QByteArray Response(int length, char flag = 1)
{
    // Fields are back to back: MAC at bytes 0-5, address 6-9, mask 10-13, gateway 14-17, serial
    // from 18, so the serial's 7 characters plus 6 zeros fill 13 bytes and end at byte 30.
    QByteArray d = QByteArray::fromHex("0050C20A0B7A" "0A010203" "FFFF0000" "0A010001");
    d += QByteArray("5551234").leftJustified(13, '\0');
    // 11 characters plus 65 'x' make 76 bytes, bytes 31 to 106, so the flag lands at byte 107.
    d += QByteArray("bench b:red").leftJustified(76, 'x');
    d += flag;
    // The filler letters contain no zero byte, so any cut at user data past the flag is visible in
    // the count of user bytes.
    while (d.size() < 300)
        d += char('A' + d.size() % 26);
    // Every length used here is at most 300, so the result always has exactly `length` bytes.
    return d.left(length);
}

} // namespace

class TestUdpFormat : public QObject {
    Q_OBJECT
private slots:
    void responseByLength_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("dhcp");
        QTest::addColumn<int>("userBytes");

        // An empty datagram still gives empty texts and no user data rather than failing, and DHCP
        // reads " N/A " for any response shorter than 108 bytes.
        QTest::newRow("0 bytes") << QByteArray() << false << "" << "" << " N/A " << 0;
        // MacText formats whatever MAC bytes are present, so five bytes give five groups.
        QTest::newRow("5 bytes: part of a MAC") << Response(5) << false << "00-50-C2-0A-0B" << "" << " N/A " << 0;
        QTest::newRow("105 bytes: one short") << Response(105) << false << "00-50-C2-0A-0B-7A" << "" << " N/A " << 0;
        // 106 bytes is the shortest complete response; user data then runs from byte 31 to 105,
        // which is 75 bytes.
        QTest::newRow("106 bytes: usable, no flag") << Response(106) << true << "00-50-C2-0A-0B-7A"
                                                    << "10.1.2.3/255.255.0.0/10.1.0.1" << " N/A " << 75;
        QTest::newRow("107 bytes: still no flag") << Response(107) << true << "00-50-C2-0A-0B-7A"
                                                  << "10.1.2.3/255.255.0.0/10.1.0.1" << " N/A " << 76;
        // At 108 bytes user data is bytes 31 to 107, 77 bytes, so it takes in the flag byte too.
        QTest::newRow("108 bytes, flag 1") << Response(108, 1) << true << "00-50-C2-0A-0B-7A"
                                           << "10.1.2.3/255.255.0.0/10.1.0.1" << " YES" << 77;
        QTest::newRow("108 bytes, flag 0") << Response(108, 0) << true << "00-50-C2-0A-0B-7A"
                                           << "10.1.2.3/255.255.0.0/10.1.0.1" << " NO" << 77;
        // Only the value 1 reads as on; any other flag value gives " NO".
        QTest::newRow("108 bytes, flag 2 counts as off") << Response(108, 2) << true << "00-50-C2-0A-0B-7A"
                                                         << "10.1.2.3/255.255.0.0/10.1.0.1" << " NO" << 77;
        // User data is cut after byte 200: bytes 31 to 200 are 170 bytes.
        QTest::newRow("300 bytes: user data stops at 200") << Response(300) << true << "00-50-C2-0A-0B-7A"
                                                            << "10.1.2.3/255.255.0.0/10.1.0.1" << " YES" << 170;
    }
    void responseByLength()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, complete);
        QFETCH(QString, mac);
        QFETCH(QString, address);
        QFETCH(QString, dhcp);
        QFETCH(int, userBytes);

        const UnitResponse r = ParseResponse(datagram);
        QCOMPARE(r.complete, complete);
        QCOMPARE(MacText(r.mac), mac);
        QCOMPARE(DhcpText(r.dhcp), dhcp);
        QCOMPARE(r.userData.size(), userBytes);
        quint32 ip = 0;
        // ResponseAddress succeeds for exactly the rows that parse as complete, and then yields
        // the same address as ParseResponse.
        QCOMPARE(ResponseAddress(datagram, &ip), complete);
        if (complete) {
            QCOMPARE(IpToStr(r.ip) + '/' + IpToStr(r.mask) + '/' + IpToStr(r.gateway), address);
            QCOMPARE(ip, r.ip);
            // The serial is the 20 bytes from offset 18, which overlap the user data; ResponseText
            // stops at the first zero, so only "5551234" shows.
            QCOMPARE(r.serial, datagram.mid(18, 20));
            QCOMPARE(ResponseText(r.serial), QStringLiteral("5551234"));
            QVERIFY(ResponseText(r.userData).startsWith(QStringLiteral("bench b:red")));
        }
    }

    void responseTextDropsPaddingAndSurvivesBadBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero padding") << QByteArray("12345\0\0\0", 8) << "12345";
        // The explicit length keeps the bytes after the zero, so the row shows that text after it
        // is dropped.
        QTest::newRow("ends at the first zero") << QByteArray("12345\0bench", 11) << "12345";
        QTest::newRow("utf-8") << QByteArray("Lab \xC3\xA9t\xC3\xA9") << QString::fromUtf8("Lab \xC3\xA9t\xC3\xA9");
        // Bytes that are not valid UTF-8 are read as Latin-1 rather than lost.
        QTest::newRow("not utf-8: latin-1") << QByteArray("Lab \xE9t\xE9") << QString::fromLatin1("Lab \xE9t\xE9");
        // A 0x01 byte inside the text is removed, not kept as a control character.
        QTest::newRow("flag byte inside") << QByteArray("ab\x01" "cd") << "abcd";
    }
    void responseTextDropsPaddingAndSurvivesBadBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(ResponseText(bytes), text);
    }

    void configurationDatagrams_data()
    {
        const QByteArray mac = QByteArray::fromHex("0050C2A1B2C3");
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        // A request is the single phase byte given to BuildRequest.
        QTest::newRow("request, first phase") << BuildRequest(0x05) << QByteArray::fromHex("05");
        QTest::newRow("request, second phase") << BuildRequest(0x00) << QByteArray::fromHex("00");
        // DHCP switch layout: opcode 04, six MAC bytes, 01 or 00 for on or off, then the
        // configuration code as ASCII digits.
        QTest::newRow("DHCP on") << BuildDhcpSwitch(mac, true, "1234567")
                                 << QByteArray::fromHex("04" "0050C2A1B2C3" "01" "31323334353637");
        QTest::newRow("DHCP off") << BuildDhcpSwitch(mac, false, "0000000")
                                  << QByteArray::fromHex("04" "0050C2A1B2C3" "00" "30303030303030");
        // Addresses go out most significant byte first, so 0xC0A8010A becomes bytes C0 A8 01 0A.
        QTest::newRow("static address") << BuildStaticAddress(mac, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101)
                                        << QByteArray::fromHex("01" "0050C2A1B2C3" "C0A8010A" "FFFFFF00" "C0A80101");
        QTest::newRow("closing") << BuildClosing(mac) << QByteArray::fromHex("02" "0050C2A1B2C3");
        // Only the first six bytes of the given array are used as the MAC, so a whole stored
        // response can be passed.
        QTest::newRow("MAC taken from a whole entry")
            << BuildClosing(mac + QByteArray("rest of the response")) << QByteArray::fromHex("02" "0050C2A1B2C3");
    }
    void configurationDatagrams()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        // Comparing spaced hex texts makes a failure print both datagrams byte by byte.
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    void configCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        // Exactly seven ASCII digits are accepted; shorter, longer, letters and empty are refused.
        QTest::newRow("seven digits") << "0123456" << true;
        QTest::newRow("six") << "012345" << false;
        QTest::newRow("eight") << "01234567" << false;
        QTest::newRow("letter") << "01234a6" << false;
        QTest::newRow("empty") << "" << false;
        // Seven non-ASCII digits are refused as well, so the check is not a general digit test.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7")
                                             << false;
    }
    void configCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(IsValidConfigCode(code), valid);
    }

    void addressTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("carried");   // StrToIp then IpToStr
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.10" << "192.168.1.10" << true;
        QTest::newRow("leading zeros") << "192.168.001.010" << "192.168.1.10" << true;
        // StrToIp does not reject a part above 255: 300 is 1*256 + 44, so 1 carries into the third
        // part and 44 stays in the last.
        QTest::newRow("part above 255 carries") << "10.0.0.300" << "10.0.1.44" << false;
        // StrToIp reads an unreadable, empty or missing part as 0 and ignores a fifth part;
        // ParseDottedQuad refuses all of these.
        QTest::newRow("unreadable part") << "10.x.0.1" << "10.0.0.1" << false;
        QTest::newRow("three parts") << "10.0.1" << "10.0.1.0" << false;
        QTest::newRow("five parts") << "10.0.0.1.5" << "10.0.0.1" << false;
        QTest::newRow("empty part") << "10..0.1" << "10.0.0.1" << false;
        // StrToIp accepts "0001" as 1, but ParseDottedQuad allows at most three digits per part.
        QTest::newRow("four digits") << "10.0.0.0001" << "10.0.0.1" << false;
        QTest::newRow("sign") << "10.0.0.+1" << "10.0.0.1" << false;
        QTest::newRow("all ones") << "255.255.255.255" << "255.255.255.255" << true;
    }
    void addressTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, carried);
        QFETCH(bool, valid);
        QCOMPARE(IpToStr(StrToIp(text)), carried);
        quint32 ip = 0;
        QCOMPARE(ParseDottedQuad(text, &ip), valid);
        // The output address is checked only on success, since the failure rows make no claim
        // about it.
        if (valid)
            QCOMPARE(IpToStr(ip), carried);
    }

    void hexDump()
    {
        QCOMPARE(HexDumpLine(QByteArray::fromHex("05")), QStringLiteral("[ 05 ]"));
        QCOMPARE(HexDumpLine(QByteArray::fromHex("0a00ff")), QStringLiteral("[ 0A 00 FF ]"));
        // An empty array still gives the brackets with one space.
        QCOMPARE(HexDumpLine(QByteArray()), QStringLiteral("[ ]"));
        const QString longDump = HexDumpLine(QByteArray(60000, 'A'));
        // The dump stops after HexDumpMaxBytes bytes: 2 for "[ ", 3 per byte for two digits and a
        // space, 4 for "... " and 1 for "]".
        QCOMPARE(longDump.size(), 2 + 3 * HexDumpMaxBytes + 4 + 1);
        QVERIFY(longDump.endsWith(QStringLiteral("41 ... ]")));
    }

    void serialMarker_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<int>("colour");
        // The "b:" marker in the user text is found case-insensitively and anywhere in it, and its
        // name picks the colour.
        QTest::newRow("b:red, lower case") << "123" << "bench b:red here" << true << int(ColourFromName("RED"));
        // A blank after the colon, a disallowed marker or an unknown name all fall back to the
        // colour derived from the serial number, here 123.
        QTest::newRow("blank after the colon: serial colour") << "123" << "B: RED" << true << int(SerialColour(123));
        QTest::newRow("not allowed: serial colour") << "123" << "B:RED" << false << int(SerialColour(123));
        QTest::newRow("unknown name: serial colour") << "123" << "B:NOSUCH" << true << int(SerialColour(123));
        // With no usable name, a serial that is not a number or is 0 gives clDefault.
        QTest::newRow("no serial number, no name") << "abc" << "" << true << int(clDefault);
        QTest::newRow("serial 0") << "0" << "" << true << int(clDefault);
    }
    void serialMarker()
    {
        QFETCH(QString, serial);
        QFETCH(QString, user);
        QFETCH(bool, allow);
        QFETCH(int, colour);
        QCOMPARE(int(SerialMarkerColour(serial, user, allow)), colour);
    }

    void duplicatesCompareTheMacByteForByte()
    {
        // The found table and its count are shared, so they are only touched under FoundLock,
        // which is released when the test ends.
        QMutexLocker l(&FoundLock);
        FoundTable.fill(QByteArray());
        // Entries from 1 up to FoundCount are filled, yet entry 0 is compared too, as the empty
        // datagram below shows.
        FoundCount = 1;
        FoundTable[1] = QByteArray::fromHex("0050c2616263") + Response(108).mid(6);
        // Only the first six bytes are compared: the rest of this datagram differs from the stored
        // entry and it still counts as a duplicate.
        QVERIFY(IsDuplicateResponse(QByteArray::fromHex("0050c2616263") + QByteArray(100, 'z')));
        // Upper case letters are other bytes of another device.
        QVERIFY(!IsDuplicateResponse(QByteArray::fromHex("0050c2414243") + QByteArray(100, 'z')));
        // A six-byte datagram differing only in its last MAC byte is a new device.
        QVERIFY(!IsDuplicateResponse(QByteArray::fromHex("0050c2616264")));
        // An empty datagram matches the empty entry 0.
        QVERIFY(IsDuplicateResponse(QByteArray()));
        // The count is cleared so later tests find an empty table.
        FoundCount = 0;
    }

    void sendListItems()
    {
        QString list = QStringLiteral("10.0.0.2,192.168.7.1,");
        QString item;
        QStringList items;
        // NextSendItem takes one comma-terminated item off the front of the list, so the trailing
        // comma yields no empty item.
        while (NextSendItem(list, &item))
            items << item;
        QCOMPARE(items, (QStringList{"10.0.0.2", "192.168.7.1"}));
        QString lone = QStringLiteral(",");
        // A lone comma holds only an empty item, which ends the loop at once.
        QVERIFY(!NextSendItem(lone, &item));
    }

    void sendListFollowsTheMode()
    {
        // InitSharedState runs first so the mode flags and target start from known values.
        InitSharedState();
        DiscoveryTarget.set(QStringLiteral("127.255.255.255"));
        AllInterfaces = false;
        OneInterface = false;
        // With neither interface flag set the list is just the discovery target, comma-terminated.
        QCOMPARE(SendList(), QStringLiteral("127.255.255.255,"));
        OneInterface = true;
        InterfaceIP = 0x7F000001;
        // In one-interface mode InterfaceIP replaces the target; 0x7F000001 prints as 127.0.0.1.
        QCOMPARE(SendList(), QStringLiteral("127.0.0.1,"));
        OneInterface = false;
        AllInterfaces = true;
        QVERIFY(SendList().contains(QStringLiteral("127.0.0.1,")));   // a loopback target keeps loopback sources
        AllInterfaces = false;
    }

    void localAddressesAreIPv4WithTrailingCommas()
    {
        const QString list = LocalIPv4List();
        QVERIFY(list.endsWith(QLatin1Char(',')));
        const QStringList items = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QVERIFY(items.contains(QStringLiteral("127.0.0.1")));
        // The last item must be one of the 127.x addresses, so loopback addresses come after the
        // others.
        QCOMPARE(items.last(), items.filter(QStringLiteral("127.")).last());   // loopback last
        for (const QString &a : items) {
            quint32 ip = 0;
            QVERIFY2(ParseDottedQuad(a, &ip), qPrintable(a));
        }
    }

    void targetAddress_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("loopbackOnly");
        QTest::addColumn<bool>("usable");
        QTest::newRow("loopback broadcast") << "127.255.255.255" << true << true;
        QTest::newRow("loopback") << "127.0.0.1" << true << true;
        QTest::newRow("limited broadcast, here refused") << "255.255.255.255" << true << false;
        QTest::newRow("limited broadcast, on a bench") << "255.255.255.255" << false << true;
        QTest::newRow("LAN address, here refused") << "192.168.1.255" << true << false;
        QTest::newRow("not an address") << "broadcast" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("zero") << "0.0.0.0" << false << false;
    }
    void targetAddress()
    {
        QFETCH(QString, target);
        QFETCH(bool, loopbackOnly);
        QFETCH(bool, usable);
        // The variable is saved and restored so each row sets the loopback-only mode without
        // leaking it into other tests.
        const QByteArray saved = qgetenv("VPQCTL_UDP_LOOPBACK_ONLY");
        qputenv("VPQCTL_UDP_LOOPBACK_ONLY", loopbackOnly ? "1" : "0");
        DiscoveryTarget.set(target);
        quint32 ip = 0;
        QString error;
        QCOMPARE(DiscoveryTargetAddress(&ip, &error), usable);
        // An error text is set exactly when the target is refused.
        QCOMPARE(error.isEmpty(), usable);
        qputenv("VPQCTL_UDP_LOOPBACK_ONLY", saved);
        // The target goes back to the loopback broadcast so later tests start from it.
        DiscoveryTarget.set(QStringLiteral("127.255.255.255"));
    }

    void simulatorResponseLayout()
    {
        SimNetUnit u;
        u.mac = QByteArray::fromHex("0050C2A1B2C3");
        u.ip = 0xC0A8010A;
        u.mask = 0xFFFFFF00;
        u.gateway = 0xC0A80101;
        u.dhcp = true;
        u.serial = "1234567";
        u.userData = "b:green";
        // SimNetResponse must produce the layout ParseResponse reads, so every field set on the
        // unit comes back unchanged.
        const UnitResponse r = ParseResponse(SimNetResponse(u));
        QVERIFY(r.complete);
        QCOMPARE(MacText(r.mac), QStringLiteral("00-50-C2-A1-B2-C3"));
        QCOMPARE(IpToStr(r.ip), QStringLiteral("192.168.1.10"));
        QCOMPARE(IpToStr(r.mask), QStringLiteral("255.255.255.0"));
        QCOMPARE(IpToStr(r.gateway), QStringLiteral("192.168.1.1"));
        QCOMPARE(r.dhcp, DhcpState::On);
        QCOMPARE(ResponseText(r.serial), QStringLiteral("1234567"));
        QCOMPARE(ResponseText(r.userData), QStringLiteral("b:green"));
        // Cutting the simulated response to 107 bytes drops the flag byte at 107, so DHCP becomes
        // Unknown while the response stays complete.
        u.length = 107;
        QCOMPARE(SimNetResponse(u).size(), 107);
        QCOMPARE(ParseResponse(SimNetResponse(u)).dhcp, DhcpState::Unknown);
    }
};

// The tests need no GUI, so a core application runs them.
QTEST_GUILESS_MAIN(TestUdpFormat)
#include "tst_udpformat.moc"
