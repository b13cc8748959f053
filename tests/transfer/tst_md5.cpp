// The file service's digest: whole files up to 32 MiB, samples above, carriage
// returns left out, upper-case hex.
#include <QTest>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include "Orvel/transfer/Md5.h"
#include "fixtures/TestFiles.h"

namespace {

// Checks CMd5 against an independent digest from QCryptographicHash. Each fileDigest row writes
// generated bytes to a temporary file, then compares the service's text with the hash of the same
// bytes after the helpers have sampled them or stripped carriage returns. The remaining tests
// cover unreadable paths, the hex conversion and reuse of one object.
const qint64 kLimit = 33554432;

// Bytes whose value follows the position, with a carriage return every
// crEvery bytes (0: none). Never 0x0D otherwise.
QByteArray patterned(qint64 size, int crEvery) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256
        // is 1. Without it all samples would be alike, and a read at a wrong multiple would go
        // unnoticed.
        char c = char((i * 7 + i / 251) & 0xFF);
        if (c == 0x0D) {
            c = 0x0E;
        }
        // The check for 0 comes first because i % 0 is undefined. With 40 the first carriage
        // return is at index 39; with 1 every byte is one.
        if (crEvery > 0 && i % crEvery == crEvery - 1) {
            c = 0x0D;
        }
        bytes[int(i)] = c;
    }
    return bytes;
}

QByteArray withoutCr(QByteArray bytes) {
    return bytes.replace('\r', QByteArray());
}

QString md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
        .toUpper();
}

// What the service expects of a file above the limit: 1024 bytes at every
// multiple of 32 KiB, one stream, carriage returns left out.
QByteArray sampled(const QByteArray& bytes) {
    QByteArray stream;
    // mid() clips at the end of the data, so the last sample may be shorter than 1024 bytes.
    for (qint64 offset = 0; offset < bytes.size(); offset += 32768) {
        stream += bytes.mid(int(offset), 1024);
    }
    // Stripped only after sampling: offsets count the file's own bytes, carriage returns included.
    return withoutCr(stream);
}

}  // namespace

class TestMd5 : public QObject {
    Q_OBJECT

private slots:
    void fileDigest_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("crEvery");
        QTest::addColumn<bool>("sampledDigest");

        QTest::newRow("empty") << qint64(0) << 0 << false;
        QTest::newRow("one read") << qint64(1024) << 0 << false;
        QTest::newRow("crlf text") << qint64(5000) << 40 << false;
        // Nothing is left after stripping, so the expected digest is that of empty input.
        QTest::newRow("only carriage returns") << qint64(3000) << 1 << false;
        QTest::newRow("32 MiB whole") << kLimit << 0 << false;
        QTest::newRow("32 MiB whole with CR") << kLimit << 977 << false;
        QTest::newRow("32 MiB + 1 sampled") << kLimit + 1 << 0 << true;
        // 1,026 samples: the last two start at the limit and 32,768 bytes past it, both full.
        QTest::newRow("sampled with CR") << kLimit + 40000 << 333 << true;
    }

    void fileDigest() {
        QFETCH(qint64, size);
        QFETCH(int, crEvery);
        QFETCH(bool, sampledDigest);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("文件 a.bin"));
        const QByteArray bytes = patterned(size, crEvery);
        QVERIFY(writeBytes(path, bytes));

        const QString expected = md5Upper(sampledDigest ? sampled(bytes) : withoutCr(bytes));
        const QString digest =
            QString::fromStdString(CMd5::fileDigest(path.toUtf8().toStdString()));
        QCOMPARE(digest, expected);
        if (crEvery > 0) {
            // Proves the row really exercises the stripping: hashing the raw bytes must give
            // another result.
            QVERIFY(digest != md5Upper(bytes));
        }
    }

    // 33,554,433 bytes: 1,025 samples, the last one a single byte.
    void samplesJustAboveTheLimit() {
        const QByteArray bytes = patterned(kLimit + 1, 0);
        const QByteArray stream = sampled(bytes);
        QCOMPARE(stream.size(), 1024 * 1024 + 1);
        QCOMPARE(stream.right(1), bytes.right(1));
    }

    void unreadableFileGivesEmptyText() {
        QTemporaryDir dir;
        QVERIFY(CMd5::fileDigest(dir.filePath(QStringLiteral("missing")).toStdString()).empty());
        // A directory exists but has no bytes to read as a file.
        QVERIFY(CMd5::fileDigest(dir.path().toStdString()).empty());
    }

    void hexText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The explicit length 2 leaves out the literal's terminating null.
        QTest::newRow("leading zero, upper case") << QByteArray("\x0A\xFF", 2) << "0AFF";
        QTest::newRow("none") << QByteArray() << "";
        QTest::newRow("zeros") << QByteArray(3, '\0') << "000000";
    }

    void hexText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        QCOMPARE(QString::fromStdString(CMd5::toHexString(data, std::size_t(bytes.size()))), text);
    }

    // final() starts a new digest, so one object digests twice alike.
    void finalResets() {
        CMd5 md5;
        const unsigned char abc[] = {'a', 'b', 'c'};
        md5.update(abc, 3);
        const CMd5::Digest first = md5.final();
        md5.update(abc, 3);
        const CMd5::Digest second = md5.final();
        QVERIFY(first == second);
        // The well-known MD5 of "abc", so this check does not lean on Qt's hash.
        QCOMPARE(QString::fromStdString(CMd5::toHexString(first.data(), first.size())),
                 QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    }
};

QTEST_GUILESS_MAIN(TestMd5)
#include "tst_md5.moc"
