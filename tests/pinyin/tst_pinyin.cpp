// Chinese-to-pinyin conversion: full pinyin, initials, the GB2312 lookups and
// the GBK forms they rest on.
#include "UI/pinyin/GbkForm.h"
#include "UI/pinyin/Pinyin.h"
#include "UI/pinyin/PinyinTable.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// The 16-bit GBK code of a GB2312 area-position code.
int sixteenBitCode(int areaPosition) {
    // Undoes the decimal packing and adds 160 (0xA0) to both halves: 1601 is area 16, position 1,
    // giving bytes 176 and 161, or 0xB0A1. The result is a GB2312 code only when the position is 1
    // to 94.
    return (areaPosition / 100 + 160) * 256 + areaPosition % 100 + 160;
}

// An area has 94 positions, but the codes are packed in decimal, so a plain count from 1694 runs
// through 1695 to 1700 before it reaches 1701. Loops over codes use this to tell those gaps from
// characters. The area itself is not checked.
bool isRealPosition(int code) {
    return code % 100 >= 1 && code % 100 <= 94;
}

}  // namespace

// Qt Test runs the slots in the order declared here, not the order of their definitions below.
// That is why concurrentCallsAgree stands directly after initTestCase: moved further down, it
// would find the conversions already used by a single thread. Several slots share their name with
// the function they test, so the bodies call the global one with a leading "::".
class TstPinyin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void concurrentCallsAgree();
    void gbkForms_data();
    void gbkForms();
    void areaCodeTableAgreesWithTheCodec();
    void fullPinyin_data();
    void fullPinyin();
    void pinyinInitials_data();
    void pinyinInitials();
    void firstPinyinInitial_data();
    void firstPinyinInitial();
    void gb2312Syllable_data();
    void gb2312Syllable();
    void level1SyllablesAgreeWithFirstLetters();
    void level2TableShape();
    void gb2312FirstLetter_data();
    void gb2312FirstLetter();
    void initPinyinChangesNothing();
};

void TstPinyin::initTestCase() {
    // Every conversion goes through this codec; without it nothing works.
    QVERIFY2(QTextCodec::codecForName("GBK") != nullptr,
             "Qt's \"GBK\" text codec is MISSING on this system: pinyin conversion cannot work");
}

// The expected bytes are in lower-case hex because toHex writes them so. A hanzi takes two bytes
// and an ASCII character one: 拼音 gives four bytes, c6b4 and d2f4, while the five characters of
// "a_1 ?" give five.
void TstPinyin::gbkForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("level-1 hanzi") << u8("拼音") << QByteArray("c6b4d2f4");
    QTest::newRow("first level-1 code") << u8("啊") << QByteArray("b0a1");
    QTest::newRow("first level-2 code") << u8("亍") << QByteArray("d8a1");
    QTest::newRow("full-width comma") << u8("，") << QByteArray("a3ac");
    QTest::newRow("outside GB2312, low first byte") << u8("們") << QByteArray("8283");
    QTest::newRow("outside GB2312, low second byte") << u8("繞") << QByteArray("c040");
    QTest::newRow("ASCII") << u8("a_1 ?") << QByteArray("615f31203f");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstPinyin::gbkForms() {
    QFETCH(QString, text);
    QFETCH(QByteArray, hex);
    QCOMPARE(toGbk(text).toHex(), hex);
}

// The conversions read the GBK form of a character from a table made once;
// for every UTF-16 unit it must say what the codec says for that character.
void TstPinyin::areaCodeTableAgreesWithTheCodec() {
    int differ = 0;
    QString first;
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QChar ch = QChar(ushort(u));
        // Half of a surrogate pair is not a character by itself, so the codec has no form to
        // compare with.
        if (ch.isSurrogate()) {
            continue;
        }
        const QByteArray form = gbkFormOf(ch);
        // Only two-byte forms have a code here; ASCII, with its single byte, must give -1. The
        // uchar casts matter where char is signed: byte 0xB0 would otherwise count as -80 and
        // spoil the sum.
        const int expected = form.size() == 2 ? uchar(form.at(0)) * 256 + uchar(form.at(1)) : -1;
        if (gbkCodeOf(ch) != expected || gb2312CodeOf(ch) != gbkAreaPositionCode(form)) {
            // Differences are counted and only the first is described, so one wrong table gives
            // one readable failure. If the two numbers in the message are equal, it was
            // gb2312CodeOf that disagreed.
            if (differ++ == 0) {
                first = QString("U+%1: %2 instead of %3")
                            .arg(u, 4, 16, QLatin1Char('0'))
                            .arg(gbkCodeOf(ch))
                            .arg(expected);
            }
        }
    }
    QVERIFY2(differ == 0, qPrintable(QString("%1 differ, first %2").arg(differ).arg(first)));
}

// The rows fix how start and count select characters. A negative start works like 0, so -5, 2 on
// 拼音表 takes the first two. The pair -1, -1 takes the whole text, but 1, -1 takes nothing. A count
// past the end is cut off: 2, 10 gives only BIAO.
void TstPinyin::fullPinyin_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("拼音") << u8("拼音") << -1 << -1 << u8("PINYIN");
    QTest::newRow("empty") << QString() << -1 << -1 << QString();
    QTest::newRow("empty, first char") << QString() << 0 << 1 << QString();
    QTest::newRow("拼音表 -5,2") << u8("拼音表") << -5 << 2 << u8("PINYIN");
    QTest::newRow("拼音表 -1,-1") << u8("拼音表") << -1 << -1 << u8("PINYINBIAO");
    QTest::newRow("拼音表 2,10") << u8("拼音表") << 2 << 10 << u8("BIAO");
    QTest::newRow("拼音表 1,-1") << u8("拼音表") << 1 << -1 << QString();
    QTest::newRow("拼音表 3,1") << u8("拼音表") << 3 << 1 << QString();
    QTest::newRow("拼音表 0,1") << u8("拼音表") << 0 << 1 << u8("PIN");
    // With start 1 and count INT_MAX, a plain start + count would overflow int, so the end must be
    // worked out in another way.
    QTest::newRow("拼音表 huge count") << u8("拼音表") << 1 << INT_MAX << u8("YINBIAO");
    QTest::newRow("拼音表 huge start") << u8("拼音表") << INT_MAX << INT_MAX << QString();
    QTest::newRow("level-2 亍") << u8("亍") << 0 << 1 << u8("CHU");
    QTest::newRow("level-2 嗯") << u8("嗯") << 0 << 1 << u8("N");
    QTest::newRow("level-2 闾") << u8("闾") << 0 << 1 << u8("L\u00fc");
    QTest::newRow("level-2 钕") << u8("钕") << 0 << 1 << u8("N\u01d6");
    QTest::newRow("level-2 name 亓官") << u8("亓官") << -1 << -1 << u8("QIGUAN");
    QTest::newRow("full-width comma") << u8("，") << -1 << -1 << QString();
    QTest::newRow("們 outside GB2312") << u8("們") << -1 << -1 << QString();
    QTest::newRow("繞 outside GB2312") << u8("繞") << -1 << -1 << QString();
    QTest::newRow("ASCII dropped") << u8("Bob Li 007, ok;") << -1 << -1 << QString();
    QTest::newRow("mixed") << u8("Bob拼音2号") << -1 << -1 << u8("PINYINHAO");
    QTest::newRow("surrogate pair") << u8("😀拼") << -1 << -1 << u8("PIN");
    // Polyphonic hanzi take the reading of their place in GB2312.
    QTest::newRow("曾国藩") << u8("曾国藩") << -1 << -1 << u8("ZENGGUOFAN");
    QTest::newRow("单田芳") << u8("单田芳") << -1 << -1 << u8("DANTIANFANG");
    QTest::newRow("行 in GB2312") << u8("行") << -1 << -1 << u8("XING");
    // Level-1 hanzi that the ordered runs leave out.
    QTest::newRow("而 二 噶 谬 楔") << u8("而二噶谬楔") << -1 << -1 << u8("ERERGAMIUXIE");
}

void TstPinyin::fullPinyin() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, expected);
    // Without the "::" the name would find this slot, which takes no arguments, and the call would
    // not compile.
    QCOMPARE(::fullPinyin(text, start, count), expected);
}

// A hanzi with a GB2312 syllable gives that syllable's first letter, as 亍 goes from CHU to C. The
// others, such as 們, get their letter from the table. Characters with neither, ASCII included, add
// nothing, so the result can be shorter than the text.
void TstPinyin::pinyinInitials_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("拼音") << u8("拼音") << -1 << -1 << u8("PY");
    QTest::newRow("empty") << QString() << -1 << -1 << QString();
    QTest::newRow("拼音表 1,1") << u8("拼音表") << 1 << 1 << u8("Y");
    QTest::newRow("拼音表 1,-1") << u8("拼音表") << 1 << -1 << QString();
    QTest::newRow("拼音表 -2,10") << u8("拼音表") << -2 << 10 << u8("PYB");
    QTest::newRow("level-2 亍") << u8("亍") << 0 << 1 << u8("C");
    QTest::newRow("level-2 嗯") << u8("嗯") << 0 << 1 << u8("N");
    QTest::newRow("level-2 闾") << u8("闾") << 0 << 1 << u8("L");
    QTest::newRow("level-2 衄") << u8("衄") << 0 << 1 << u8("N");
    // Without a GB2312 syllable the table decides, first row first.
    QTest::newRow("們 from the table") << u8("們") << -1 << -1 << u8("M");
    QTest::newRow("繞 from the table") << u8("繞") << -1 << -1 << u8("R");
    QTest::newRow("長孫 chang before zhang") << u8("長孫") << -1 << -1 << u8("CS");
    QTest::newRow("說 shui first") << u8("說話") << -1 << -1 << u8("SH");
    QTest::newRow("兣 appended rows") << u8("兣") << -1 << -1 << u8("L");
    QTest::newRow("乫") << u8("乫") << -1 << -1 << u8("K");
    // In GB2312 the code's place wins over the table's order.
    QTest::newRow("曾国藩") << u8("曾国藩") << -1 << -1 << u8("ZGF");
    QTest::newRow("单田芳") << u8("单田芳") << -1 << -1 << u8("DTF");
    QTest::newRow("笨 崩 level 1") << u8("笨崩") << -1 << -1 << u8("BB");
    QTest::newRow("full-width comma") << u8("，") << -1 << -1 << QString();
    QTest::newRow("ASCII and digits dropped") << u8("a8 ;Bob") << -1 << -1 << QString();
    // Both sources meet in one text: 拼 and 音 have GB2312 syllables, 號 is found through the table,
    // and the letters and the digit drop out, leaving PYH.
    QTest::newRow("mixed") << u8("Bob拼音3號") << -1 << -1 << u8("PYH");
    QTest::newRow("surrogate pair") << u8("😀") << -1 << -1 << QString();
}

void TstPinyin::pinyinInitials() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(::pinyinInitials(text, start, count), expected);
}

void TstPinyin::firstPinyinInitial_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("拼音") << u8("拼音") << u8("P");
    QTest::newRow("empty") << QString() << QString();
    // Only the first character counts, not the first hanzi: the B of Bob has no initial, so the
    // search does not go on to 李.
    QTest::newRow("ASCII first") << u8("Bob李") << QString();
    QTest::newRow("hanzi first") << u8("李Bob") << u8("L");
    QTest::newRow("traditional") << u8("長") << u8("C");
    QTest::newRow("level 2") << u8("亍") << u8("C");
}

void TstPinyin::firstPinyinInitial() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::firstPinyinInitial(text), expected);
}

// Codes here are decimal area-position numbers. The rows sit on the edges where a lookup goes
// wrong first: where one syllable's run ends and the next begins (1602 is A, 1603 is AI), the step
// from area 25 to 26, the end of level 1 at 5589, and both ends of level 2, 5601 and 8794.
void TstPinyin::gb2312Syllable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1601") << 1601 << u8("A");
    QTest::newRow("1602 end of A") << 1602 << u8("A");
    QTest::newRow("1603 AI") << 1603 << u8("AI");
    QTest::newRow("2594 HA") << 2594 << u8("HA");
    QTest::newRow("2601 HAI") << 2601 << u8("HAI");
    QTest::newRow("3451 LUE") << 3451 << u8("LUE");
    QTest::newRow("3716 NUE") << 3716 << u8("NUE");
    QTest::newRow("5589") << 5589 << u8("ZUO");
    QTest::newRow("5590") << 5590 << QString();
    QTest::newRow("5600") << 5600 << QString();
    QTest::newRow("5601") << 5601 << u8("CHU");
    QTest::newRow("5603") << 5603 << u8("WU");
    QTest::newRow("6328") << 6328 << u8("M");
    QTest::newRow("6437") << 6437 << u8("N");
    QTest::newRow("6439") << 6439 << u8("DIA");
    QTest::newRow("8181") << 8181 << u8("NOU");
    QTest::newRow("6744 lü") << 6744 << u8("L\u00fc");
    QTest::newRow("7918 lüe") << 7918 << u8("L\u00fc");
    QTest::newRow("7704 nü") << 7704 << u8("N\u01d6");
    QTest::newRow("8794") << 8794 << u8("ZHA");
    QTest::newRow("8795") << 8795 << QString();
    QTest::newRow("5695 no such position") << 5695 << QString();
    QTest::newRow("5700 no such position") << 5700 << QString();
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("312 full-width comma") << 312 << QString();
    QTest::newRow("1001 user-defined") << 1001 << QString();
    QTest::newRow("9494 user-defined") << 9494 << QString();
    QTest::newRow("-1") << -1 << QString();
    // The extreme values must give an empty string too, so the range has to be checked before the
    // code is used as an index.
    QTest::newRow("INT_MIN") << INT_MIN << QString();
    QTest::newRow("INT_MAX") << INT_MAX << QString();
    // Level-1 codes outside the ordered runs carry their standard reading.
    QTest::newRow("1738 逼") << 1738 << u8("BI");
    QTest::newRow("2053 凑") << 2053 << u8("COU");
    QTest::newRow("2101 怠") << 2101 << u8("DAI");
    QTest::newRow("2288 而") << 2288 << u8("ER");
    QTest::newRow("2301 贰") << 2301 << u8("ER");
    QTest::newRow("2434 嘎") << 2434 << u8("GA");
    QTest::newRow("3593 谬") << 3593 << u8("MIU");
    QTest::newRow("4808 楔") << 4808 << u8("XIE");
}

void TstPinyin::gb2312Syllable() {
    QFETCH(int, code);
    QFETCH(QString, expected);
    QCOMPARE(::gb2312Syllable(code), expected);
}

void TstPinyin::level1SyllablesAgreeWithFirstLetters() {
    // Both tables order level 1 by pinyin, so every level-1 syllable starts
    // with the letter of its code's first-letter range.
    for (int code = 1601; code <= 5589; ++code) {
        if (!isRealPosition(code)) {
            continue;
        }
        // The two lookups take different codes for the same character: gb2312Syllable wants 1603,
        // gb2312FirstLetter wants 0xB0A3. Here AI and the letter A agree.
        const QString syllable = ::gb2312Syllable(code);
        // The emptiness check comes first because its message names the code, which the comparison
        // below does not.
        QVERIFY2(!syllable.isEmpty(), qPrintable(QString::number(code)));
        QCOMPARE(QString(QLatin1Char(::gb2312FirstLetter(sixteenBitCode(code)))), syllable.left(1));
    }
}

void TstPinyin::level2TableShape() {
    // Besides plain capitals, exactly two spellings are allowed, Lü with U+00FC and Nü with
    // U+01D6. A new reading with another accented letter needs its own alternative here.
    const QRegularExpression form(QStringLiteral("^([A-Z]+|L\u00fc|N\u01d6)$"));
    int withoutReading = 0;
    for (int code = 5601; code <= 8794; ++code) {
        const QString syllable = ::gb2312Syllable(code);
        // The gaps in the decimal numbering, such as 5695 to 5700, must stay empty; a syllable
        // there would mean that the table has slipped out of step with the codes.
        if (!isRealPosition(code)) {
            QVERIFY2(syllable.isEmpty(), qPrintable(QString::number(code)));
            continue;
        }
        if (syllable.isEmpty()) {
            ++withoutReading;
            continue;
        }
        QVERIFY2(form.match(syllable).hasMatch(), qPrintable(QString::number(code)));
        // Level 2 gets no initial by the first-letter ranges.
        QCOMPARE(int(::gb2312FirstLetter(sixteenBitCode(code))), 0);
    }
    // This is an upper limit, not an exact count: filling in more readings keeps the test passing,
    // while losing some beyond 183 fails it.
    QVERIFY2(withoutReading <= 183, qPrintable(QString::number(withoutReading)));
}

// The codes here are 16-bit GBK values, and the rows stand in pairs on both sides of a border:
// 0xB0C4 is the last A and 0xB0C5 the first B. ASCII up to 0x7F returns itself, and 0 means no
// letter. Only the number's place in the ranges counts, so 0xC040 gives K although it is no GB2312
// code.
void TstPinyin::gb2312FirstLetter_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expected");
    QTest::newRow("0xB0A1") << 0xB0A1 << int('A');
    QTest::newRow("0xB0C4") << 0xB0C4 << int('A');
    QTest::newRow("0xB0C5") << 0xB0C5 << int('B');
    QTest::newRow("0xCBF9") << 0xCBF9 << int('S');
    QTest::newRow("0xCBFA") << 0xCBFA << int('T');
    QTest::newRow("0xD1B8") << 0xD1B8 << int('X');
    QTest::newRow("0xD1B9") << 0xD1B9 << int('Y');
    QTest::newRow("0xD7F9") << 0xD7F9 << int('Z');
    QTest::newRow("0xD7FA") << 0xD7FA << 0;
    QTest::newRow("0xD8A1 level 2") << 0xD8A1 << 0;
    QTest::newRow("0x41") << 0x41 << 0x41;
    QTest::newRow("0x7F") << 0x7F << 0x7F;
    QTest::newRow("0x80") << 0x80 << 0;
    QTest::newRow("0xC040 outside GB2312") << 0xC040 << int('K');
    QTest::newRow("0xB0A0 below A") << 0xB0A0 << 0;
    QTest::newRow("0xA3AC symbol") << 0xA3AC << 0;
    // Higher bits are cut off, so 0x1B0A1 reads as 0xB0A1. By the same rule -1 becomes 0xFFFF,
    // which lies past the last range and gives 0.
    QTest::newRow("low 16 bits count") << 0x1B0A1 << int('A');
    QTest::newRow("-1") << -1 << 0;
}

void TstPinyin::gb2312FirstLetter() {
    QFETCH(int, code);
    QFETCH(int, expected);
    QCOMPARE(int(::gb2312FirstLetter(code)), expected);
}

void TstPinyin::initPinyinChangesNothing() {
    // The text takes both ways to an initial, the table for 長孫 and the GB2312 syllables for 拼音.
    // The value is taken before initPinyin is called here, so the test shows that calling it, even
    // twice, leaves the results alone.
    const QString before = ::pinyinInitials(u8("長孫拼音"), -1, -1);
    initPinyin();
    initPinyin();
    QCOMPARE(::pinyinInitials(u8("長孫拼音"), -1, -1), before);
    QCOMPARE(::fullPinyin(u8("拼音"), -1, -1), u8("PINYIN"));
}

void TstPinyin::concurrentCallsAgree() {
    // Runs first, so the codec and the table index are first touched by
    // several threads at once; every thread must get the single-threaded
    // results.
    const QStringList names = {u8("張三豐"), u8("曾国藩"), u8("Bob拼音"), u8("說話"),
                               u8("亍兀"),   u8("們繞"),   u8("乫穒")};
    // One slot per thread, sized before any thread starts. Each thread writes only its own
    // element, so no lock is needed as long as the vector is not resized while they run.
    std::vector<QStringList> results(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The index t is captured by value because the loop changes it while the threads run;
        // everything else is shared by reference.
        threads.emplace_back([&, t] {
            // The threads wait here until all have been created, so that their first calls fall as
            // close together as possible.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int round = 0; round < 50; ++round) {
                QStringList r;
                for (const QString& n : names) {
                    r << ::fullPinyin(n, -1, -1) + QLatin1Char('|') + ::pinyinInitials(n, -1, -1);
                }
                // Each round overwrites the last, so only the results of the 50th are compared.
                results[t] = r;
            }
        });
    }
    go = true;
    for (std::thread& th : threads) {
        // All threads are joined before any check: a failing QCOMPARE returns at once, and
        // destroying a thread that is still joinable ends the program. Joining also makes the
        // results visible to this thread.
        th.join();
    }
    // Worked out only after the threads have finished, since doing it earlier would touch the
    // shared data from one thread first.
    QStringList expected;
    for (const QString& n : names) {
        expected << ::fullPinyin(n, -1, -1) + QLatin1Char('|') + ::pinyinInitials(n, -1, -1);
    }
    for (const QStringList& r : results) {
        QCOMPARE(r, expected);
    }
}

// The main function made here creates no application object, so tests added to this class must not
// rely on one, for example for an event loop.
QTEST_APPLESS_MAIN(TstPinyin)
#include "tst_pinyin.moc"
