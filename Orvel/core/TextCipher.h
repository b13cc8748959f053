#pragma once
// Single DES in ECB mode with Base64 text: the session cipher of the server link
// and the protection of remembered passwords. An empty key switches it off.
#include <string>

// Base64 (one line) of the DES-ECB encryption of data with PKCS#5 padding; the
// key is its first 8 bytes (a shorter key is filled up with zero bytes). The data
// unchanged when the key is empty; empty when the cipher fails.
std::string desEncrypt(const std::string& data, const std::string& key);
// Text up to its first NUL, Base64 decoded (characters outside the alphabet are
// skipped, so line ends do not matter), then decrypted. Every decrypted byte is
// returned, the sender's padding included. The text unchanged when the key is
// empty; empty when the decoded length is not a multiple of 8 or the cipher fails.
std::string desDecrypt(const std::string& text, const std::string& key);
