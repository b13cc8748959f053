// desEncrypt + desDecrypt of one line, in MB/s of plain text, beside a baseline:
// Crypto++'s DES-ECB on the same bytes without Base64 or padding.
#include <benchmark/benchmark.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>

#include <string>

#include "Orvel/core/TextCipher.h"

namespace {

// Times an encrypt and decrypt round trip of one generated line through the text cipher, then the
// same round trip through bare DES-ECB, both with this key and both counting the line's bytes once
// per round.
const std::string kKey = "bench-key-2016";

// A JSON-like line of the given size.
std::string makeLine(size_t size) {
    std::string line = "{\"type\":\"message\",\"data\":{\"txt\":\"";
    // Leaves room for the three closing characters, so the result has exactly the requested size
    // from 36 up; for 1024, 988 letters follow the 33-character opening.
    while (line.size() + 3 < size) {
        line += char('a' + line.size() % 26);
    }
    line += "\"}}";
    return line;
}

void BM_DesEncryptDecrypt(benchmark::State& state) {
    const std::string line = makeLine(size_t(state.range(0)));
    for (auto _ : state) {
        const std::string cipher = desEncrypt(line, kKey);
        const std::string plain = desDecrypt(cipher, kKey);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

void BM_BaselineRawDes(benchmark::State& state) {
    std::string line = makeLine(size_t(state.range(0)));
    // ECB processes whole 8-byte blocks only, so a partial last block is cut off; 1024 and 65536
    // stay as they are.
    line.resize(line.size() / 8 * 8);
    std::string out(line.size(), '\0');
    const auto* key = reinterpret_cast<const CryptoPP::byte*>(kKey.data());
    // DES takes 8 key bytes, here "bench-ke", so the key must not be shorter than that.
    CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption enc(key, CryptoPP::DES::DEFAULT_KEYLENGTH);
    CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption dec(key, CryptoPP::DES::DEFAULT_KEYLENGTH);
    auto* in = reinterpret_cast<const CryptoPP::byte*>(line.data());
    auto* buf = reinterpret_cast<CryptoPP::byte*>(&out[0]);
    for (auto _ : state) {
        enc.ProcessData(buf, in, line.size());
        // Decrypts in place, overwriting the ciphertext, so each round must encrypt from the
        // untouched input again.
        dec.ProcessData(buf, buf, line.size());
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

}  // namespace

BENCHMARK(BM_DesEncryptDecrypt)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_BaselineRawDes)->Arg(1024)->Arg(64 * 1024);

BENCHMARK_MAIN();
