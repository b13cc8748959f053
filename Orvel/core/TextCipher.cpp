#include "TextCipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <algorithm>
#include <array>
#include <exception>

namespace {

// The first 8 bytes of the key; a shorter key is never read past its end.
CryptoPP::SecByteBlock desKey(const std::string& key) {
    CryptoPP::SecByteBlock block(CryptoPP::DES::DEFAULT_KEYLENGTH);
    std::fill(block.begin(), block.end(), CryptoPP::byte(0));
    std::copy_n(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                std::min<size_t>(key.size(), block.size()), block.begin());
    return block;
}

// The decryption of the calling thread's last key: the key schedule is made
// once per key, not once per line.
CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption& decryptionFor(const std::string& key) {
    struct Cached {
        bool ready = false;
        CryptoPP::SecByteBlock key;
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption cipher;
    };
    thread_local Cached cached;
    const CryptoPP::SecByteBlock k = desKey(key);
    if (!cached.ready || cached.key != k) {
        cached.cipher.SetKey(k, k.size());
        cached.key = k;
        cached.ready = true;
    }
    return cached.cipher;
}

// Base64 as the decoder of the library reads it: characters outside the
// alphabet ("=" and line ends too) are skipped, and bits left over at the end
// that make no whole byte are dropped.
std::string base64Decode(const char* text, size_t length) {
    static const auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        }
        return values;
    }();
    std::string bytes;
    bytes.reserve(length / 4 * 3 + 3);
    unsigned int bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            continue;
        }
        bits = (bits << 6) | unsigned(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += char((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace

std::string desEncrypt(const std::string& data, const std::string& key) {
    if (key.empty()) {
        return data;
    }
    try {
        const CryptoPP::SecByteBlock k = desKey(key);
        CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption cipher(k, k.size());
        std::string encoded;
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(), true,
            new CryptoPP::StreamTransformationFilter(
                cipher, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), true, 72),
                CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        encoded.erase(std::remove(encoded.begin(), encoded.end(), '\n'), encoded.end());
        return encoded;
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string desDecrypt(const std::string& text, const std::string& key) {
    if (key.empty()) {
        return text;
    }
    try {
        const size_t length = std::min(text.find('\0'), text.size());
        std::string plain = base64Decode(text.data(), length);
        // Whole blocks only; the sender's padding stays for the caller to drop.
        if (plain.size() % CryptoPP::DES::BLOCKSIZE != 0) {
            return std::string();
        }
        auto* bytes = reinterpret_cast<CryptoPP::byte*>(&plain[0]);
        decryptionFor(key).ProcessData(bytes, bytes, plain.size());
        return plain;
    } catch (const std::exception&) {
        return std::string();
    }
}
