/*
 * Encrypts and decrypts one line of the message link: DES in ECB mode with PKCS padding, carried
 * as Base64. encryptLine and decryptLine are mirror images built on desKey and the Base64 helpers,
 * and they share no state, so each line stands alone. Crypto++ exceptions end here and come out as
 * an empty array or false.
 */
#include "PeerCipher.h"

#include <crypto++/base64.h>
#include <crypto++/des.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>

#include <string>

namespace {

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Crypto++'s decoder skips foreign characters; the peer wants to notice a client
// that sends anything but clean Base64, so the text is checked first.
bool isCanonicalBase64(const QByteArray& text) {
    // An empty text is refused. Padding is taken off before the character check: "QQ==" has two
    // characters checked, while "Q===" counts two of its signs as padding and fails on the one
    // left over.
    if (text.isEmpty() || text.size() % 4 != 0) {
        return false;
    }
    int padding = 0;
    if (text.endsWith("==")) {
        padding = 2;
    } else if (text.endsWith('=')) {
        padding = 1;
    }
    for (int i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Char(text.at(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace

QByteArray CPeerCipher::desKey(const QByteArray& key) {
    // A 16-character session key is cut to its first 8 bytes; "abc" becomes 3 bytes and five
    // zeros. Encryption and decryption both come through here, so they cut the key alike.
    QByteArray k = key.left(CryptoPP::DES::DEFAULT_KEYLENGTH);
    while (k.size() < static_cast<int>(CryptoPP::DES::DEFAULT_KEYLENGTH)) {
        k.append('\0');
    }
    return k;
}

QByteArray CPeerCipher::toBase64(const QByteArray& data) {
    std::string out;
    try {
        // The `true` pumps the whole input through in the constructor, so `out` is complete once
        // it returns. The source owns the filters given with new and deletes them.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(data.constData()),
            static_cast<size_t>(data.size()), true,
            new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false /* no line breaks */));
    } catch (const CryptoPP::Exception&) {
        return QByteArray();
    }
    return QByteArray::fromStdString(out);
}

bool CPeerCipher::fromBase64(const QByteArray& text, QByteArray* data) {
    data->clear();
    if (!isCanonicalBase64(text)) {
        return false;
    }
    std::string out;
    try {
        CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(text.constData()),
                                      static_cast<size_t>(text.size()), true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    *data = QByteArray::fromStdString(out);
    return true;
}

QByteArray CPeerCipher::encryptLine(const QByteArray& plain, const QByteArray& key) {
    const QByteArray k = desKey(key);
    std::string cipher;
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption enc(
            reinterpret_cast<const CryptoPP::byte*>(k.constData()), static_cast<size_t>(k.size()));
        // Padding adds 1 to 8 bytes: 5 bytes of text become 8 and then 12 Base64 characters, while
        // 8 become 16 and then 24.
        CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(plain.constData()),
                                      static_cast<size_t>(plain.size()), true,
                                      new CryptoPP::StreamTransformationFilter(
                                          enc, new CryptoPP::StringSink(cipher),
                                          CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    } catch (const CryptoPP::Exception&) {
        return QByteArray();
    }
    return toBase64(QByteArray::fromStdString(cipher));
}

bool CPeerCipher::decryptLine(const QByteArray& line, const QByteArray& key, QByteArray* plain) {
    plain->clear();
    QByteArray cipher;
    if (!fromBase64(line, &cipher) || cipher.isEmpty() ||
        cipher.size() % static_cast<int>(CryptoPP::DES::BLOCKSIZE) != 0) {
        return false;
    }
    const QByteArray k = desKey(key);
    std::string out;
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption dec(
            reinterpret_cast<const CryptoPP::byte*>(k.constData()), static_cast<size_t>(k.size()));
        // Bad padding throws and ends as false. A wrong key can still yield valid padding by
        // chance, so true does not prove that the key was right.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(cipher.constData()),
            static_cast<size_t>(cipher.size()), true,
            new CryptoPP::StreamTransformationFilter(
                dec, new CryptoPP::StringSink(out), CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    *plain = QByteArray::fromStdString(out);
    return true;
}
