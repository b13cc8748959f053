// The action, kind and result-code tables of the server link.
#include <QTest>

#include "Orvel/core/Protocol.h"

namespace {
// The rows hold QString, which QTest can print when a comparison fails; W() turns a value into the
// string type of the tables and Q() turns the answer back.
UnicodeString W(const QString& s) {
    return toUnicode(s);
}
QString Q(const UnicodeString& s) {
    return toQString(s);
}
}  // namespace

// QTest pairs each slot with the one of the same name ending in "_data" and runs it once per row.
// The slots share their names with the free functions they test, which is why the calls below
// begin with "::".
class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void actionFromName_data();
    void actionFromName();
    void actionName_data();
    void actionName();
    void everyActionRoundTrips();
    void actionKinds_data();
    void actionKinds();
    void resultCodeFromText_data();
    void resultCodeFromText();
    void resultCodeText_data();
    void resultCodeText();
};

// Lookup ignores case but nothing else. Valid indexes run from 0 to 80, and 81, one past the last,
// is the answer for an unknown name.
void TestProtocol::actionFromName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("upper") << "LOGIN" << 4;
    QTest::newRow("capitalised") << "Login" << 4;
    QTest::newRow("exact") << "login" << 4;
    QTest::newRow("P2P lower") << "p2p" << 71;
    QTest::newRow("ICEURI mixed") << "IceUri" << 75;
    QTest::newRow("first") << "encryptKey" << 0;
    QTest::newRow("last") << "KICK" << 80;
    // The table spells this action "unbing", and that spelling is the name that is matched; the
    // correct one in the next row is unknown.
    QTest::newRow("misspelling kept") << "unbing" << 6;
    QTest::newRow("correct spelling unknown") << "unbind" << 81;
    QTest::newRow("empty") << "" << 81;
    QTest::newRow("leading blank") << " login" << 81;
    QTest::newRow("trailing blank") << "login " << 81;
    // "response" is a kind, listed in actionKinds_data(), and must not be taken for an action.
    QTest::newRow("response is no action") << "response" << 81;
}

void TestProtocol::actionFromName() {
    QFETCH(QString, name);
    QFETCH(int, index);
    // Without "::" the name would find this class's own slot, which takes no argument.
    QCOMPARE(::actionFromName(W(name)), index);
}

// Names come back in the table's own spelling, so 71 gives "P2P" although "p2p" finds it too.
// Indexes outside the table, such as 81 and -1, give an empty string.
void TestProtocol::actionName_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "encryptKey";
    QTest::newRow("20") << 20 << "message";
    QTest::newRow("71") << 71 << "P2P";
    QTest::newRow("75") << 75 << "ICEURI";
    QTest::newRow("78") << 78 << "clientConfig";
    QTest::newRow("80") << 80 << "kick";
    QTest::newRow("81") << 81 << "";
    QTest::newRow("-1") << -1 << "";
}

void TestProtocol::actionName() {
    QFETCH(int, index);
    QFETCH(QString, name);
    QCOMPARE(Q(::actionName(index)), name);
}

void TestProtocol::everyActionRoundTrips() {
    // Names are unique without regard to case, so every index comes back.
    for (int i = 0; i < AT_COUNT; ++i) {
        const QString name = Q(::actionName(i));
        QVERIFY(!name.isEmpty());
        QCOMPARE(::actionFromName(W(name)), i);
        // The lower-case form must lead to the same index: 71 gives "P2P", and "p2p" gives 71
        // again. Two names differing only in case would break this.
        QCOMPARE(::actionFromName(W(name.toLower())), i);
    }
    // Fixes two enum names to their numbers. The loop above would still pass if the enum and the
    // table had shifted together.
    QCOMPARE(int(AT_listServer), 2);
    QCOMPARE(int(AT_heartbeat), 79);
}

// 0 is a request, 1 a response and 2 anything else, including empty text. As with actions, case is
// ignored and blanks are not trimmed.
void TestProtocol::actionKinds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("request") << "request" << 0;
    QTest::newRow("Response") << "Response" << 1;
    QTest::newRow("REQUEST") << "REQUEST" << 0;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("other") << "push" << 2;
    QTest::newRow("blank") << " request" << 2;
}

void TestProtocol::actionKinds() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QCOMPARE(::actionKindFromText(W(text)), kind);
    QCOMPARE(Q(::actionKindText(0)), QStringLiteral("request"));
    QCOMPARE(Q(::actionKindText(1)), QStringLiteral("response"));
    // The unknown kind has no text, so "push" becomes 2 and then an empty string; the original
    // word is lost.
    QCOMPARE(Q(::actionKindText(2)), QString());
    QCOMPARE(Q(::actionKindText(-1)), QString());
}

// The index is the place in the table, not the order of the codes: "0111" is 2 and "0012" is 3.
void TestProtocol::resultCodeFromText_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("index");
    QTest::newRow("success") << "0000" << 0;
    QTest::newRow("0001") << "0001" << 1;
    QTest::newRow("0111") << "0111" << 2;
    QTest::newRow("0012") << "0012" << 3;
    QTest::newRow("0401") << "0401" << 4;
    QTest::newRow("0402") << "0402" << 5;
    QTest::newRow("9403") << "9403" << 6;
    QTest::newRow("9404") << "9404" << 7;
    QTest::newRow("9405") << "9405" << 8;
    QTest::newRow("time-out") << "7788" << 12;
    // The reserved places 9 to 11 have empty texts. A plain search for "" would stop at 9, so
    // empty input has to be caught and given 13, the index for unknown.
    QTest::newRow("empty never reserved") << "" << 13;
    QTest::newRow("unknown") << "1234" << 13;
    QTest::newRow("no trimming") << "0000 " << 13;
}

void TestProtocol::resultCodeFromText() {
    QFETCH(QString, code);
    QFETCH(int, index);
    QCOMPARE(::resultCodeFromText(W(code)), index);
}

// Reserved places, the unknown index 13 and a negative index all give an empty string, so the
// caller can't tell them apart by the text.
void TestProtocol::resultCodeText_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::newRow("0") << 0 << "0000";
    QTest::newRow("8") << 8 << "9405";
    QTest::newRow("9 reserved") << 9 << "";
    QTest::newRow("10 reserved") << 10 << "";
    QTest::newRow("11 reserved") << 11 << "";
    QTest::newRow("12") << 12 << "7788";
    QTest::newRow("13") << 13 << "";
    QTest::newRow("-1") << -1 << "";
}

void TestProtocol::resultCodeText() {
    QFETCH(int, index);
    QFETCH(QString, code);
    QCOMPARE(Q(::resultCodeText(index)), code);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
