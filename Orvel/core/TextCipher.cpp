#include "TextCipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <algorithm>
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
        const CryptoPP::SecByteBlock k = desKey(key);
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption cipher(k, k.size());
        const size_t length = std::min(text.find('\0'), text.size());
        std::string plain;
        // Zeros padding removes nothing: the caller drops the sender's padding.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(text.data()), length, true,
            new CryptoPP::Base64Decoder(new CryptoPP::StreamTransformationFilter(
                cipher, new CryptoPP::StringSink(plain),
                CryptoPP::StreamTransformationFilter::ZEROS_PADDING)));
        return plain;
    } catch (const std::exception&) {
        return std::string();
    }
}
