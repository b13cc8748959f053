#pragma once
// Settings of the machine's user account rather than of one messaging user:
// the entry server, start with the desktop session, and the saved accounts the
// login window offers, kept in "config.txt" in the data root. Read and changed
// from the GUI thread and the business dispatcher, so every access takes the
// object's lock and readers get copies.
#include <mutex>
#include <string>
#include <vector>

#include "UnicodeString.h"

class CSavedAccount {
public:
    UnicodeString name;      // the login name as typed
    UnicodeString password;  // empty when none is remembered
    UnicodeString uid;       // the server's user id, once a login succeeded
    bool autoLogin = false;
};

class CGlobalConfig {
public:
    CGlobalConfig();
    ~CGlobalConfig();

    CGlobalConfig(const CGlobalConfig&) = delete;
    CGlobalConfig& operator=(const CGlobalConfig&) = delete;

    // Replaces the values from the file; a missing or unparsable file keeps
    // the defaults (an unparsable one is kept beside, readSettingsFile).
    void load(const UnicodeString& path);
    // Writes every value to filePath (the file is readable by its owner only).
    // False when the file could not be written: it is left as it was, and the
    // values stay in memory.
    bool save();

    // Puts the account at the head of the list (dropping an older entry of the
    // name) and saves. The password is kept only with autoLogin.
    void addAccount(const UnicodeString& name, const UnicodeString& password, bool autoLogin);
    // Removes the first account of the name from memory; the next save writes it.
    void removeAccount(const UnicodeString& name);
    // Sets the uid of every account of the name and saves.
    void setAccountUid(const UnicodeString& name, const UnicodeString& uid);
    // Sets the password and clears autoLogin of every account of the name; saves.
    void forgetPassword(const UnicodeString& name, const UnicodeString& password);
    // Creates or removes the autostart entry, then stores the flag and saves.
    // False, with the flag unchanged, when the entry could not be changed.
    bool setAutoStart(bool on);
    // Empties the account list.
    void clearAccounts();

    // The entry server chosen in the login window's server settings; saves
    // (the result is save()'s).
    bool setServer(const UnicodeString& host, int port);
    // The built-in entry server, set before load(); not saved.
    void setServerDefaults(const UnicodeString& host, int port);
    // The key that protects remembered passwords (DES uses its first 8 bytes).
    void setPasswordKey(const std::string& key);

    // Copies of the values.
    UnicodeString host() const;
    int port() const;
    bool autoStart() const;
    std::vector<CSavedAccount> accounts() const;
    UnicodeString filePath() const;

    // The built-in password key, the default of the "passwordKey" setting.
    static const std::string& builtInPasswordKey();
    // Stored form of a password: Base64 of DES-ECB over its UTF-8 bytes and
    // CR LF; the empty text for an empty password.
    static UnicodeString protectPassword(const UnicodeString& password, const std::string& key);
    // The reverse: decrypted (when not empty) and cut before the first CR LF.
    static UnicodeString revealPassword(const UnicodeString& stored, const std::string& key);

private:
    bool saveLocked() const;
    void removeAccountLocked(const UnicodeString& name);

    mutable std::mutex m_mutex;
    UnicodeString m_host;
    int m_port;
    bool m_autoStart = false;
    std::vector<CSavedAccount> m_accounts;  // most recently added first
    UnicodeString m_filePath;
    std::string m_passwordKey;
};
