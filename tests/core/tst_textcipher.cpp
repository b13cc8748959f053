// DES-ECB with Base64 text: fixed vectors made with
// "openssl enc -des-ecb -K <hex> -nosalt -base64 -A", round trips, padding,
// tolerance of line ends, and failures as empty results.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "Orvel/core/TextCipher.h"

namespace {
// Holds desEncrypt and desDecrypt to what openssl yields and to the sizes that follow from 8-byte
// blocks. The slots with a _data partner run once per row, and S and B turn the rows' QByteArrays
// into the std::strings the cipher works on and back, with NUL bytes kept. Given a key, encryption
// pads to a full block and returns one unbroken line of Base64, while decryption hands back the
// plain bytes with that padding still on them. The tests share no state, so their order does not
// matter.
std::string S(const QByteArray& b) {
    return b.toStdString();
}
QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}
}  // namespace

class TestTextCipher : public QObject {
    Q_OBJECT
private slots:
    void opensslVectors_data();
    void opensslVectors();
    void agreesWithOpensslNow_data();
    void agreesWithOpensslNow();
    void paddingLengths_data();
    void paddingLengths();
    void emptyKeySwitchesOff();
    void lineEndsAndNulIgnored();
    void invalidLengthGivesEmpty_data();
    void invalidLengthGivesEmpty();
    void onlyEightKeyBytesCount();
    void wrongKeyDecryptsToOtherBytes();
};

void TestTextCipher::opensslVectors_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("cipher");
    const QByteArray json = "{\"type\":\"encryptKey\"}";
    const QByteArray longJson = "{\"code\":\"0000\",\"msg\":\"成功\",\"data\":{\"list\":[1,2,3]}}";
    // The json is 21 bytes long, so 3 padding bytes make 24, which is 32 Base64 characters without
    // an equals sign.
    QTest::newRow("8-byte key json")
        << QByteArray("12345678") << json << QByteArray("F5Wnbc0S2Ztipr71j4FQ9G4/V/Ruq1Q8");
    QTest::newRow("8-byte key full block") << QByteArray("12345678") << QByteArray("12345678")
                                           << QByteArray("ltACiHjVjIn+uVm31GQvyw==");
    // Empty data still gives one block: 8 padding bytes, which are 12 Base64 characters.
    QTest::newRow("8-byte key empty data")
        << QByteArray("12345678") << QByteArray() << QByteArray("/rlZt9RkL8s=");
    QTest::newRow("8-byte key chinese") << QByteArray("12345678") << QByteArray("中文消息")
                                        << QByteArray("9UxAADFzAl7kAJIBSfMJgA==");
    // longJson has 54 bytes in UTF-8, padded to 56, so the Base64 text is 76 characters long. An
    // encoder that breaks its lines at 64 or 72 characters would fail here.
    QTest::newRow("8-byte key over 72 characters")
        << QByteArray("12345678") << longJson
        << QByteArray(
               "FRaS30PNLKXM51jihzvqJSJ8tfMt4U73WpPwwSp8FIx49zJg8UhR6plsfPEARSXgUTO4jfmm3g8=");
    // Only the first eight bytes, "qiro-key", take part in the encryption; onlyEightKeyBytesCount
    // checks that rule by itself.
    QTest::newRow("long key json")
        << QByteArray("qiro-key-2016") << json << QByteArray("mcWXFEw4vQ7OYaVEzotRfv7KhEB0XZc9");
    QTest::newRow("long key chinese") << QByteArray("qiro-key-2016") << QByteArray("中文消息")
                                      << QByteArray("OO7JJ0D4+R1Ly9sZEsV6KA==");
    QTest::newRow("long key over 72 characters")
        << QByteArray("qiro-key-2016") << longJson
        << QByteArray(
               "KDvsPDJo6C6gB0nU3xoyVMuJGqISFY89x7QIe2UAKH5zWqvWPkG8zyl7OgO8y2SnaOZlBEsfoHU=");
    // A short key is filled up with zero bytes, as openssl does with a short -K.
    QTest::newRow("short key") << QByteArray("abc") << json
                               << QByteArray("IJ15w1x3slNjR4pl2oG02jaQS9vGc5/K");
    QTest::newRow("short key full block")
        << QByteArray("abc") << QByteArray("12345678") << QByteArray("ynNm7ELR/MOZBAZUCi5cXQ==");
}

void TestTextCipher::opensslVectors() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, cipher);
    QCOMPARE(B(desEncrypt(S(data), S(key))), cipher);
    const QByteArray plain = B(desDecrypt(S(cipher), S(key)));
    // The padding is 1 to 8 bytes, each holding the padding's length, and desDecrypt does not take
    // it off. For 21 bytes it is 8 - 5 = 3; for 8 bytes it is 8, a whole extra block, never 0.
    const int pad = 8 - data.size() % 8;
    QCOMPARE(plain, data + QByteArray(pad, char(pad)));
}

void TestTextCipher::agreesWithOpensslNow_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("login") << QByteArray(
        "{\"action\":\"request\",\"data\":{\"loginId\":\"张三\"},\"type\":\"login\"}");
    // The explicit length is needed: without it the QByteArray would end at the NUL after "a".
    QTest::newRow("binary with nul") << QByteArray("a\0b\x01\xff\x7f", 6);
    QTest::newRow("200 bytes") << QByteArray(200, 'q');
}

void TestTextCipher::agreesWithOpensslNow() {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty()) {
        QSKIP("openssl is not installed");
    }
    QFETCH(QByteArray, data);
    const QByteArray key = "k3y-f0r-tests";
    QProcess process;
    // DES sits in the legacy provider of OpenSSL 3, and naming one provider stops the default one
    // from loading by itself, so both are named. The key goes in as the hex of its first eight
    // bytes, "k3y-f0r-", to match what desEncrypt uses of it.
    process.start(openssl, {"enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K",
                            QString::fromLatin1(key.left(8).toHex()), "-nosalt", "-base64", "-A"});
    QVERIFY(process.waitForStarted(10000));
    process.write(data);
    // openssl reads its input up to the end, so without this it would keep waiting and
    // waitForFinished would time out.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(10000));
    if (process.exitCode() != 0) {
        QSKIP("openssl has no legacy provider with DES here");
    }
    const QByteArray expected = process.readAllStandardOutput().trimmed();
    QCOMPARE(B(desEncrypt(S(data), S(key))), expected);
}

// The cipher has (length / 8 + 1) * 8 bytes, and the Base64 text has 4 characters for each 3 bytes
// begun. For length 48 that is 56 bytes, 19 groups, 76 characters; the last group holds 2 bytes
// and so ends in one equals sign.
void TestTextCipher::paddingLengths_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("cipherBytes");
    QTest::addColumn<int>("base64Chars");
    QTest::addColumn<int>("equalsSigns");
    QTest::newRow("0") << 0 << 8 << 12 << 1;
    QTest::newRow("7") << 7 << 8 << 12 << 1;
    QTest::newRow("8") << 8 << 16 << 24 << 2;
    QTest::newRow("15") << 15 << 16 << 24 << 2;
    QTest::newRow("16") << 16 << 24 << 32 << 0;
    QTest::newRow("48") << 48 << 56 << 76 << 1;
    QTest::newRow("1000") << 1000 << 1008 << 1344 << 0;
}

void TestTextCipher::paddingLengths() {
    QFETCH(int, length);
    QFETCH(int, cipherBytes);
    QFETCH(int, base64Chars);
    QFETCH(int, equalsSigns);
    QByteArray data(length, '\0');
    // The very first byte is 0, so code that took the data for a C string would encrypt nothing
    // and fail on the size.
    for (int i = 0; i < length; ++i) {
        data[i] = char(i * 7);  // NUL bytes included: the whole length is encrypted
    }
    const std::string key = "secret-key";
    const QByteArray cipher = B(desEncrypt(S(data), key));
    QCOMPARE(cipher.size(), base64Chars);
    QCOMPARE(cipher.count('='), equalsSigns);
    QVERIFY(!cipher.contains('\n') && !cipher.contains('\r'));
    QCOMPARE(QByteArray::fromBase64(cipher).size(), cipherBytes);

    const QByteArray plain = B(desDecrypt(S(cipher), key));
    const int pad = cipherBytes - length;
    QCOMPARE(plain, data + QByteArray(pad, char(pad)));
}

// With an empty key both directions return their input unchanged: no Base64, no padding, and no
// cut at a NUL, unlike decryption with a key.
void TestTextCipher::emptyKeySwitchesOff() {
    const std::string json = "{\"type\":\"encryptKey\"}";
    QCOMPARE(desEncrypt(json, std::string()), json);
    QCOMPARE(desDecrypt(json, std::string()), json);
    const std::string withNul("a\0b", 3);
    QCOMPARE(desDecrypt(withNul, std::string()), withNul);
}

void TestTextCipher::lineEndsAndNulIgnored() {
    const std::string key = "12345678";
    const std::string cipher = desEncrypt("{\"code\":\"0000\"}", key);
    const std::string plain = desDecrypt(cipher, key);
    // Failures come back as empty strings, so without this check the comparisons below could pass
    // on two failures.
    QVERIFY(!plain.empty());
    QCOMPARE(desDecrypt(cipher + "\r\n", key), plain);
    // Breaks inside, as another encoder might send them.
    std::string broken = cipher;
    // The 15 bytes of json become 16, so the cipher has 24 characters; position 8 lies between its
    // second and third group of four.
    broken.insert(8, "\r\n");
    QCOMPARE(desDecrypt(broken, key), plain);
    // Everything after a NUL is not looked at.
    QCOMPARE(desDecrypt(cipher + std::string("\0AAAA", 5), key), plain);
}

// These rows are well-formed Base64, but they decode to 12, 1 and 9 bytes, none of them a multiple
// of the 8-byte block.
void TestTextCipher::invalidLengthGivesEmpty_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("12 bytes") << QByteArray("QUFBQUFBQUFBQUFB");
    QTest::newRow("1 byte") << QByteArray("QQ==");
    QTest::newRow("9 bytes") << QByteArray(9, 'x').toBase64();
}

void TestTextCipher::invalidLengthGivesEmpty() {
    QFETCH(QByteArray, text);
    QCOMPARE(desDecrypt(S(text), "12345678"), std::string());
}

void TestTextCipher::onlyEightKeyBytesCount() {
    const std::string data = "{\"a\":1}";
    QCOMPARE(desEncrypt(data, "12345678-one"), desEncrypt(data, "12345678-two"));
    // "1" is 0x31 and "2" is 0x32, so they also differ above the low bit, and the results must
    // differ. "8" and "9" below are 0x38 and 0x39 and differ in the low bit alone.
    QVERIFY(desEncrypt(data, "12345678") != desEncrypt(data, "22345678"));
    // The low bit of each key byte is parity and does not count.
    QCOMPARE(desEncrypt(data, "12345678"), desEncrypt(data, "12345679"));
}

void TestTextCipher::wrongKeyDecryptsToOtherBytes() {
    const std::string cipher = desEncrypt("{\"code\":\"0000\"}", "right-key");
    const std::string plain = desDecrypt(cipher, "wrong-key");
    // A wrong key is not reported: the result is the full 16 bytes, 15 of json and 1 of padding,
    // with other content. A caller cannot tell it from success by looking for an empty string.
    QCOMPARE(plain.size(), size_t(16));
    QVERIFY(plain.find("code") == std::string::npos);
}

QTEST_GUILESS_MAIN(TestTextCipher)
#include "tst_textcipher.moc"
