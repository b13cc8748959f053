#pragma once
// Settings of the logged-in messaging user, kept in "config.txt" in the user's
// folder: reminders, window preferences, the two global hot keys, folders for
// received and saved files, list hashes, the version to skip, the chat input
// height and the schema version of the user's database. The GUI thread and the
// business dispatcher both read and change them, so every access takes the
// object's lock: readers get a copy, writers change and save in one step.
#include <mutex>

#include "UnicodeString.h"

// A toolkit key code and keyboard-modifier flags.
class CHotKey {
public:
    int key = 0;
    int modifierKey = 0;
};

// The values, with their construction defaults.
class CUserSettings {
public:
    UnicodeString friendsMd5;
    UnicodeString groupsMd5;
    bool soundReminder = true;
    bool splitScreen = false;
    UnicodeString fileSavePath;  // the user's files folder unless the file names another
    bool sendMsgHotKey = true;   // true: Enter sends; false: Ctrl+Enter sends
    CHotKey screensHotKey{0x41, 0x06000000};        // Ctrl+Shift+A
    CHotKey openMainPanelHotKey{0x51, 0x06000000};  // Ctrl+Shift+Q
    bool ScreensHideWindows = false;
    bool existNewFriend = false;
    UnicodeString IgnoreVersion;
    int InputBoxHeight = 0;
    UnicodeString defaultFileSaves;
    UnicodeString DBVersion;
};

class CUserConfig {
public:
    CUserConfig() = default;
    ~CUserConfig() = default;

    CUserConfig(const CUserConfig&) = delete;
    CUserConfig& operator=(const CUserConfig&) = delete;

    // Remembers the path, starts from the construction values with
    // fileSavePath = filesDir (so nothing of a previous user stays), then takes
    // what the file gives (an unparsable file is kept beside, readSettingsFile).
    void load(const UnicodeString& path, const UnicodeString& filesDir);
    // Writes every value to filePath; nothing without a path. False when the
    // file could not be written: it is left as it was, memory keeps the values.
    bool save();

    // A copy of the values.
    CUserSettings values() const;
    // Changes values and saves them, as one step under the lock:
    // update([](CUserSettings& s) { s.soundReminder = false; });
    // The result is save()'s.
    template <class Change>
    bool update(Change change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_values);
        return saveLocked();
    }

    // The store began again without what it held: the list hashes that say
    // "the store holds this list" are emptied (and saved), so the next
    // requests fetch the lists whole.
    bool forgetStoredListHashes();

    // The file loaded last; empty before the first login.
    UnicodeString filePath() const;

private:
    bool saveLocked() const;

    mutable std::mutex m_mutex;
    CUserSettings m_values;
    UnicodeString m_filePath;
};
