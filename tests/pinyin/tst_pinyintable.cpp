// The syllable table: its fixed shape and rows, the first-row-wins lookup,
// and that the committed table is what the generator makes of the Unihan data.
#include "UI/pinyin/PinyinTable.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One expected row, written as UTF-8 literals. number counts from 1, while pinyinTable is indexed
// from 0, so fixedRows() subtracts one. characters is the whole content of the row in its exact
// order, not a sample of it.
struct FixedRow {
    int number;
    const char* syllable;
    const char* characters;
};

// Rows whose characters are fixed exactly.
const FixedRow kFixedRows[] = {
    {1, "a", "啊阿呵吖嗄腌锕錒"},
    {60, "dei", "哋"},
    {61, "dem", "揼"},
    {62, "den", "扥扽"},
    {80, "eng", "鞥"},
    {81, "eos", "旕"},
    {120, "ho", "乊"},
    {121, "hol", "乥"},
    {132, "i", "乁"},
    {143, "jou", "欍"},
    {150, "kau8", "乫"},
    {155, "kei", "剋勀勊尅"},
    {158, "ki", "怾"},
    {169, "kweok", "穒"},
    {170, "kwi", "櫷"},
    {187, "lo", "咯囖"},
    {206, "meo", "踎"},
    {213, "miu", "谬缪繆謬"},
    {217, "myeo", "旀"},
    {218, "myeon", "丆"},
    {219, "myeong", "椧"},
    {228, "nem", "焾"},
    {231, "neus", "莻"},
    {232, "ng", "嗯"},
    {233, "ngag", "鈪"},
    {234, "ngai", "銰"},
    {235, "ngam", "啱"},
    {248, "nun", "黁"},
    {249, "nung", "燶"},
    {251, "nv", "女衄钕恧朒沑狃籹絮聏肭衂釹"},
    {252, "nve", "婩疟瘧虐"},
    {254, "oes", "夞"},
    {255, "ou8", "乯"},
    {256, "on", "昷鞰"},
    {260, "pak", "磗"},
    {267, "peou8", "浌"},
    {268, "phas", "巼"},
    {269, "phdeng", "闏"},
    {270, "phoi", "乶"},
    {271, "phos", "喸"},
    {280, "ppun", "兺哛"},
    {282, "q", "瑁"},
    {297, "ra", "亽罖"},
    {298, "ram", "囕"},
    {308, "rua", "挼"},
    {314, "saeng", "栍"},
    {316, "sau8", "乷虄"},
    {321, "sed", "裇"},
    {322, "sei", "涁聓"},
    {325, "seo", "閪"},
    {326, "seon", "縇"},
    {345, "shw", "折"},
    {347, "so", "螦"},
    {348, "sou8", "乺"},
    {357, "tae", "垈襨"},
    {368, "tou8", "乭"},
    {369, "ton", "獤"},
    {377, "uu", "屗徚斏曢朑桛歚毜毝毮洜烪焑焽燞癷皼祍稥耂聁聣艈茒蒊蓞藔虲蝊袰贘躼辪鍂鎼鐢闧霻鶑"},
    {385, "wie", "膸"},
    {418, "zad", "曱"},
    {447, "zo", "咗唨"},
    {455, "reng", "仍扔芿礽辸陾"},
    {456, "fen", "兝"},
    {457, "dou", "唞"},
    {458, "xi", "囍"},
    {459, "niang", "娘孃酿醸釀"},
    {460, "leng", "冷愣棱楞塄薐稜碐睖踜輘堎倰"},
    {461, "te", "特慝忑忒铽螣蚮蟘脦貣貸犆鋱"},
    {462, "qian", "兛"},
    {463, "mao", "兞"},
    {464, "li", "兣"},
    {465, "ke", "兣"},
    {466, "leng", "堎"},
    {467, "niang", "嬢"},
    {468, "ji", "猤"},
    {469, "run", "膶"},
};

// Decodes as UTF-8 explicitly, so the Chinese literals in this file must be stored in that
// encoding.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Syllables of the rows that hold the character, in table order.
QStringList rowsHolding(QChar ch) {
    QStringList found;
    for (const PinyinRow& row : pinyinTable) {
        // Matches one UTF-16 unit, which is enough because shape() keeps surrogates out of the
        // table. A syllable is listed once per row, so 堎, held by rows 460 and 466, yields "leng"
        // at least twice.
        if (row.characters.contains(ch)) {
            found << row.syllable;
        }
    }
    return found;
}

// Used both for the presence check and for the generator's --unicode-dir argument, so the two must
// keep looking in the same place.
QString unicodeDir() {
    return QStringLiteral("/usr/share/unicode");
}

// One of the three forms is enough. Only existence is tested, so an unreadable or damaged file
// does not cause a skip but shows up as a failed generator run.
bool unihanPresent() {
    for (const char* name : {"Unihan_Readings.txt", "Unihan_Readings.txt.bz2", "Unihan.zip"}) {
        if (QFile::exists(unicodeDir() + QLatin1Char('/') + QLatin1String(name))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Qt Test runs the private slots in the order declared and calls a slot named x_data first to fill
// the table for x. No slot depends on what another has done.
class TstPinyinTable : public QObject {
    Q_OBJECT
private slots:
    void shape();
    void alphabeticalPart();
    void fixedRows_data();
    void fixedRows();
    void rowsOfCharacters_data();
    void rowsOfCharacters();
    void noBenOrBengRow();
    void lookup_data();
    void lookup();
    void committedTableMatchesGeneration();
};

void TstPinyinTable::shape() {
    // Needs the array's bound to be visible in the header. A failed QCOMPARE leaves the function,
    // so the fixed indexes further down are not reached when the count is wrong.
    QCOMPARE(int(sizeof(pinyinTable) / sizeof(pinyinTable[0])), 469);
    // Lower-case ASCII letters with at most one 8, and that only at the end: "nv" and "kau8"
    // match, "8" alone and "nü" do not.
    const QRegularExpression syllableForm(QStringLiteral("^[a-z]+8?$"));
    QStringList endingIn8;
    for (const PinyinRow& row : pinyinTable) {
        QVERIFY2(syllableForm.match(row.syllable).hasMatch(), qPrintable(row.syllable));
        QVERIFY2(!row.characters.isEmpty(), qPrintable(row.syllable));
        if (row.syllable.endsWith(QLatin1Char('8'))) {
            endingIn8 << row.syllable;
        }
        for (const QChar ch : row.characters) {
            // This range lies inside the basic plane and below the surrogates, so each QChar in a
            // row is one complete character.
            QVERIFY2(ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FA5, qPrintable(row.syllable));
        }
    }
    // Comparing the whole list catches a missing, an added and a moved row alike.
    QCOMPARE(endingIn8, QStringList({"kau8", "ou8", "peou8", "sau8", "sou8", "tou8"}));
    QCOMPARE(pinyinTable[0].syllable, QStringLiteral("a"));
    QCOMPARE(pinyinTable[453].syllable, QStringLiteral("zuo"));
    QStringList appended;
    // Index 454 is row 455, the first appended one, and 468 is row 469, the last. Syllables may
    // repeat here: "leng" and "niang" each appear twice.
    for (int r = 454; r < 469; ++r) {
        appended << pinyinTable[r].syllable;
    }
    QCOMPARE(appended, QStringList({"reng", "fen", "dou", "xi", "niang", "leng", "te", "qian",
                                    "mao", "li", "ke", "leng", "niang", "ji", "run"}));
}

void TstPinyinTable::alphabeticalPart() {
    // Rows 1 to 454 run alphabetically (the syllables ending in 8 aside) and
    // each syllable has one row there.
    QStringList plain;
    for (int r = 0; r < 454; ++r) {
        // The rows ending in 8 break the order: "ou8" is row 255 and "on" is row 256, although
        // "on" sorts first.
        if (!pinyinTable[r].syllable.endsWith(QLatin1Char('8'))) {
            plain << pinyinTable[r].syllable;
        }
    }
    QStringList sorted = plain;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(plain, sorted);
    // Equal neighbours would survive the comparison with the sorted copy, so uniqueness needs its
    // own check: a set drops duplicates and would come out smaller.
    QCOMPARE(QSet<QString>(plain.begin(), plain.end()).size(), plain.size());
}

void TstPinyinTable::fixedRows_data() {
    // Column names and types must agree with the QFETCH calls in fixedRows(), since Qt Test
    // matches them at run time.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("syllable");
    QTest::addColumn<QString>("characters");
    for (const FixedRow& row : kFixedRows) {
        // The number keeps the tags distinct where a syllable repeats, as in "460 leng" and "466
        // leng".
        QTest::addRow("%d %s", row.number, row.syllable)
            << row.number << u8(row.syllable) << u8(row.characters);
    }
}

void TstPinyinTable::fixedRows() {
    QFETCH(int, number);
    QFETCH(QString, syllable);
    QFETCH(QString, characters);
    const PinyinRow& row = pinyinTable[number - 1];
    QCOMPARE(row.syllable, syllable);
    // An exact string comparison, so reordering the characters within a row fails as well.
    QCOMPARE(row.characters, characters);
}

// The rows column gives only the leading rows that hold the character, in table order. Further
// rows may follow without failing the test.
void TstPinyinTable::rowsOfCharacters_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("說") << u8("說") << QStringList({"shui", "shuo", "tuo", "yue"});
    QTest::newRow("長") << u8("長") << QStringList({"chang", "zhang"});
    QTest::newRow("行") << u8("行") << QStringList({"hang", "heng", "xing"});
    // Rows 464 and 465 both hold this character. Expecting exactly these two in front also shows
    // that no alphabetical row holds it, since such a row would come before them.
    QTest::newRow("兣 only appended") << u8("兣") << QStringList({"li", "ke"});
    QTest::newRow("猤 only appended") << u8("猤") << QStringList({"ji"});
    // Characters of fixed rows that also stand in an earlier row.
    QTest::newRow("折") << u8("折") << QStringList({"she"});
    // Row 282, "q", holds this character too, but "mao" comes earlier in the table and so decides
    // the reading.
    QTest::newRow("瑁") << u8("瑁") << QStringList({"mao"});
    QTest::newRow("棱") << u8("棱") << QStringList({"ling"});
    QTest::newRow("貸") << u8("貸") << QStringList({"dai"});
    QTest::newRow("堎") << u8("堎") << QStringList({"leng"});
    // A fixed-row character with other readings still reads as its row.
    QTest::newRow("嗯") << u8("嗯") << QStringList({"ng"});
    // A row "nue" would sort before "nve" and take over the reading, so this entry fails if the
    // character turns up there.
    QTest::newRow("虐") << u8("虐") << QStringList({"nve"});
}

void TstPinyinTable::rowsOfCharacters() {
    QFETCH(QString, character);
    QFETCH(QStringList, rows);
    // The named rows come first in table order; later rows cannot change
    // the reading.
    const QStringList holding = rowsHolding(character.at(0));
    // Checked first so that a short result is reported with the full list of rows found.
    QVERIFY2(holding.size() >= rows.size(), qPrintable(holding.join(',')));
    // For 折 the list holds at least "she" and "shw" (row 345). Cutting it to the one expected
    // entry leaves "she".
    QCOMPARE(holding.mid(0, rows.size()), rows);
}

void TstPinyinTable::noBenOrBengRow() {
    for (const PinyinRow& row : pinyinTable) {
        QVERIFY(row.syllable != QLatin1String("ben"));
        QVERIFY(row.syllable != QLatin1String("beng"));
    }
    // The characters must be absent from every row, not merely lack a row of their own.
    // lookup_data() expects an empty result for 笨 and 崩 for the same reason.
    for (const char* ch : {"笨", "崩", "绷"}) {
        QVERIFY2(rowsHolding(u8(ch).at(0)).isEmpty(), ch);
    }
}

void TstPinyinTable::lookup_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << -1 << -1 << QString();
    // Start 1 plus count -1 gives an end of 0, before the start, so nothing is selected. The next
    // entry shows that -1 from start 0 means the whole text.
    QTest::newRow("中文 1,-1 ends at 0") << u8("中文") << 1 << -1 << QString();
    QTest::newRow("中文 0,-1 whole") << u8("中文") << 0 << -1 << u8("ZHONGWEN");
    QTest::newRow("中文 1,1") << u8("中文") << 1 << 1 << u8("WEN");
    // A negative start is expected to become 0 before the count applies. Adding first would end
    // the range at -3 + 4 = 1 and give only ZHONG.
    QTest::newRow("中文 -3,4") << u8("中文") << -3 << 4 << u8("ZHONGWEN");
    QTest::newRow("中文 past end") << u8("中文") << 5 << 3 << QString();
    // 1 + INT_MAX does not fit in an int, so the end of the range cannot be found by a plain int
    // addition. The next entry does the same with both values at the maximum.
    QTest::newRow("中文 huge range") << u8("中文") << 1 << INT_MAX << u8("WEN");
    QTest::newRow("中文 huge start") << u8("中文") << INT_MAX << INT_MAX << QString();
    QTest::newRow("啊") << u8("啊") << 0 << 1 << u8("A");
    QTest::newRow("愛時") << u8("愛時") << -1 << -1 << u8("AISHI");
    // Four rows hold this character (see rowsOfCharacters_data()), and only the first, "shui", may
    // contribute.
    QTest::newRow("說 first row") << u8("說") << 0 << 1 << u8("SHUI");
    QTest::newRow("長 first row") << u8("長") << 0 << 1 << u8("CHANG");
    QTest::newRow("行 first row") << u8("行") << 0 << 1 << u8("HANG");
    QTest::newRow("兣 appended li") << u8("兣") << 0 << 1 << u8("LI");
    QTest::newRow("囍") << u8("囍") << 0 << 1 << u8("XI");
    QTest::newRow("猤") << u8("猤") << 0 << 1 << u8("JI");
    QTest::newRow("乫 keeps the 8") << u8("乫") << 0 << 1 << u8("KAU8");
    QTest::newRow("穒") << u8("穒") << 0 << 1 << u8("KWEOK");
    QTest::newRow("折 earlier row she") << u8("折") << 0 << 1 << u8("SHE");
    QTest::newRow("棱 earlier row ling") << u8("棱") << 0 << 1 << u8("LING");
    QTest::newRow("笨") << u8("笨") << 0 << 1 << QString();
    QTest::newRow("崩") << u8("崩") << 0 << 1 << QString();
    // Characters without a row add nothing to the result; they are not copied through.
    QTest::newRow("letter") << u8("a") << 0 << 1 << QString();
    QTest::newRow("digit") << u8("8") << 0 << 1 << QString();
    QTest::newRow("space") << u8(" ") << 0 << 1 << QString();
    QTest::newRow("semicolon") << u8(";") << 0 << 1 << QString();
    // Two UTF-16 units, both outside the range shape() allows, so neither can match a row.
    QTest::newRow("surrogate pair") << u8("😀") << -1 << -1 << QString();
    QTest::newRow("mixed, nothing between") << u8("Li 中,文!") << -1 << -1 << u8("ZHONGWEN");
    // 無 reads MO here because the first row holding it wins, and "mo" sorts before "wu".
    QTest::newRow("traditional name") << u8("長孫無忌") << -1 << -1 << u8("CHANGSUNMOJI");
}

void TstPinyinTable::lookup() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(pinyinFromTable(text, start, count), expected);
}

// Runs the generator into a temporary directory and compares its two output files with the
// committed ones line by line. QSKIP leaves the function, so without the Unihan data or Python
// nothing is compared and the test counts as skipped, not passed.
void TstPinyinTable::committedTableMatchesGeneration() {
    if (!unihanPresent()) {
        QSKIP("Debian's unicode-data (the Unihan files) is not installed");
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        QSKIP("python3 is not installed");
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // QIRO_SOURCE_DIR must be defined by the build as a quoted string, because QStringLiteral
    // accepts only a literal.
    const QString source = QStringLiteral(QIRO_SOURCE_DIR);
    QProcess gen;
    // Puts the script's error output into the same stream, so a Python traceback ends up in the
    // failure message below.
    gen.setProcessChannelMode(QProcess::MergedChannels);
    gen.start(python,
              {source + QStringLiteral("/scripts/gen_pinyin.py"), QStringLiteral("--unicode-dir"),
               unicodeDir(), QStringLiteral("--out"), out.path()});
    // Waits up to two minutes. The result is also false when the process could not be started.
    QVERIFY2(gen.waitForFinished(120000), "the generator did not finish");
    const QByteArray log = gen.readAll();
    // The exit code means something only after a normal exit, so the status is tested first.
    QVERIFY2(gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0, log.constData());

    for (const char* name : {"PinyinTableData.cpp", "Gb2312Data.cpp"}) {
        QFile committed(source + QStringLiteral("/UI/pinyin/") + QLatin1String(name));
        QFile fresh(out.filePath(QLatin1String(name)));
        QVERIFY2(committed.open(QIODevice::ReadOnly), name);
        QVERIFY2(fresh.open(QIODevice::ReadOnly), name);
        // The files are opened without the Text flag, so the comparison is by raw bytes and a
        // difference in line endings counts.
        const QList<QByteArray> a = committed.readAll().split('\n');
        const QList<QByteArray> b = fresh.readAll().split('\n');
        // Stops at the shorter file so that at() stays in range, and reports the first differing
        // line, counted from 1.
        for (int i = 0; i < qMin(a.size(), b.size()); ++i) {
            if (a.at(i) != b.at(i)) {
                QFAIL(qPrintable(QStringLiteral("%1 differs from a fresh run of "
                                                "scripts/gen_pinyin.py at line %2")
                                     .arg(QLatin1String(name))
                                     .arg(i + 1)));
            }
        }
        // Catches the case the loop cannot see, where one file is just the beginning of the other.
        QCOMPARE(a.size(), b.size());
    }
}

// Creates no application object. That suffices here because waitForFinished() needs no running
// event loop.
QTEST_APPLESS_MAIN(TstPinyinTable)
#include "tst_pinyintable.moc"
