#pragma once

#include <QByteArray>

// The test server's own DES/Base64, written against Crypto++ directly so that
// a fault in the client's cipher cannot hide behind the same code on both ends.
class CPeerCipher {
public:
    // Base64 (one line, no breaks) of DES-ECB with PKCS#5 padding; the key is
    // the first 8 bytes of `key` (a shorter key is padded with zero bytes).
    static QByteArray encryptLine(const QByteArray& plain, const QByteArray& key);

    // The reverse of encryptLine. Strict: the text must be canonical Base64 of
    // whole DES blocks with valid padding, otherwise false and `plain` is left empty.
    static bool decryptLine(const QByteArray& line, const QByteArray& key, QByteArray* plain);

    // Strict Base64 helpers (RFC 4648 alphabet, "=" padding, no line breaks).
    static QByteArray toBase64(const QByteArray& data);
    static bool fromBase64(const QByteArray& text, QByteArray* data);

    static QByteArray desKey(const QByteArray& key);
};
