// The member-search conversions: initials by the first-letter ranges with
// ASCII kept, and full pinyin by the GB2312 syllables.
#include "UI/pinyin/MemberPinyin.h"
#include "UI/pinyin/Pinyin.h"

#include <QTextCodec>
#include <QTest>

namespace {

// Decodes the literal's bytes as UTF-8, so the hanzi rows hold the intended characters only if
// this source is compiled as UTF-8. Keep the parentheses in calls: u8 directly before a quote is
// the C++ literal prefix, not this function.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

// Qt Test calls the slots in declared order and runs a _data slot just before the test of the same
// name, whose body then repeats once per row. The last pair sets memberInitials beside
// pinyinInitials to pin where the two part.
class TstMemberPinyin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void conversions_data();
    void conversions();
    void underscoresAfterName_data();
    void underscoresAfterName();
    void differsFromPinyinInitials_data();
    void differsFromPinyinInitials();
};

// A failed check here makes Qt Test skip the tests that follow, so a missing codec shows as one
// message instead of many failing rows.
void TstMemberPinyin::initTestCase() {
    QVERIFY2(QTextCodec::codecForName("GBK") != nullptr,
             "Qt's \"GBK\" text codec is MISSING on this system: member search cannot work");
}

void TstMemberPinyin::conversions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("initials");
    QTest::addColumn<QString>("full");
    QTest::newRow("拼音") << u8("拼音") << u8("PY") << u8("PINYIN");
    QTest::newRow("Bob拼音") << u8("Bob拼音") << u8("BobPY") << u8("PINYIN");
    QTest::newRow("level-2 亍") << u8("亍") << QString() << u8("CHU");
    // 繞 is 0xC040 in GBK. That number falls within the K range, but its second byte 0x40 lies
    // below the 0xA1 where GB2312 starts, so no syllable exists for it.
    QTest::newRow("繞 outside GB2312") << u8("繞") << u8("K") << QString();
    QTest::newRow("們 outside every range") << u8("們") << QString() << QString();
    QTest::newRow("full-width comma") << u8("，") << QString() << QString();
    QTest::newRow("ASCII kept") << u8("a_1 ?") << u8("a_1 ?") << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("digits and hanzi") << u8("张3丰") << u8("Z3F") << u8("ZHANGFENG");
    QTest::newRow("level-2 lü") << u8("闾丘") << u8("Q") << u8("L\u00fcQIU");
    // A level-1 hanzi gets the letter of its code's range: 曾 stands under Z.
    QTest::newRow("曾国藩") << u8("曾国藩") << u8("ZGF") << u8("ZENGGUOFAN");
    QTest::newRow("单田芳") << u8("单田芳") << u8("DTF") << u8("DANTIANFANG");
    QTest::newRow("traditional 說") << u8("說") << u8("Z") << QString();
    // GBK lacks these; they add nothing rather than a stand-in '?'.
    QTest::newRow("Hangul") << u8("한국") << QString() << QString();
    QTest::newRow("surrogate pair") << u8("😀") << QString() << QString();
    QTest::newRow("euro sign, one byte above 127") << u8("€") << QString() << QString();
}

void TstMemberPinyin::conversions() {
    QFETCH(QString, text);
    QFETCH(QString, initials);
    QFETCH(QString, full);
    QCOMPARE(memberInitials(text), initials);
    QCOMPARE(memberFullPinyin(text), full);
}

void TstMemberPinyin::underscoresAfterName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("拼音") << u8("拼音");
    QTest::newRow("Bob拼音") << u8("Bob拼音");
    QTest::newRow("亍") << u8("亍");
    QTest::newRow("empty") << QString();
}

void TstMemberPinyin::underscoresAfterName() {
    QFETCH(QString, name);
    // Underscores are ASCII: the initials keep all 15 and the full pinyin drops them, so 拼音 gives
    // PY plus 15 underscores, yet still PINYIN.
    const QString underscores(15, QLatin1Char('_'));
    QCOMPARE(memberInitials(name + underscores), memberInitials(name) + underscores);
    QCOMPARE(memberFullPinyin(name + underscores), memberFullPinyin(name));
}

void TstMemberPinyin::differsFromPinyinInitials_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("initials");
    QTest::newRow("level 2: no initial here") << u8("亍") << QString() << u8("C");
    QTest::newRow("ASCII stands for itself here") << u8("a") << u8("a") << QString();
    QTest::newRow("outside GB2312: ranges here, table there") << u8("繞") << u8("K") << u8("R");
    QTest::newRow("level 1 the same") << u8("拼音") << u8("PY") << u8("PY");
}

void TstMemberPinyin::differsFromPinyinInitials() {
    QFETCH(QString, text);
    QFETCH(QString, member);
    QFETCH(QString, initials);
    QCOMPARE(memberInitials(text), member);
    // The pair -1, -1 asks for the whole text, which is what memberInitials converts.
    QCOMPARE(pinyinInitials(text, -1, -1), initials);
}

QTEST_APPLESS_MAIN(TstMemberPinyin)
#include "tst_memberpinyin.moc"
