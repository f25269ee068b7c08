#pragma once

#include "PropertyList.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Preferences of one domain: an XML property list in the user's
// configuration folder ($XDG_CONFIG_HOME/Trimwell, else ~/.config/Trimwell
// with the home folder from the user database). Registered defaults answer
// for keys that are not stored. A value of the wrong type reads as absent.
// A file that cannot be read as a property-list dictionary reads as empty,
// is logged once, and stays on disk untouched until a save succeeds.
class UserDefaults {
  public:
    static constexpr const char* kApplicationDomain = "com.quillfensoftware.Trimwell";

    // The application's own domain, created on first use.
    static UserDefaults& standard();
    // Forgets the shared instance so the next standard() reads the file again.
    static void resetStandardForTesting();

    UserDefaults(std::string domain, std::string folder);

    static std::string defaultFolder();
    const std::string& filePath() const { return m_filePath; }

    void registerDefaults(const PlistDict& defaults);
    // Registers the dictionary stored in a property-list file; false when the
    // file is missing or not a dictionary (nothing is registered then).
    bool registerDefaultsFromFile(const std::string& path);

    std::optional<PlistValue> objectForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<bool> optionalBoolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<PlistData> dataForKey(const std::string& key) const;
    // An array whose every element is a string; none otherwise.
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;

    void setObject(const std::string& key, PlistValue value);
    void setBool(const std::string& key, bool value) { setObject(key, PlistValue(value)); }
    void setInteger(const std::string& key, std::int64_t value) { setObject(key, PlistValue(value)); }
    void setString(const std::string& key, std::string value) {
        setObject(key, PlistValue(std::move(value)));
    }
    void setData(const std::string& key, PlistData value) { setObject(key, PlistValue(std::move(value))); }
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
    void removeObjectForKey(const std::string& key);

    // Writes the stored values atomically (temporary file, fsync, rename).
    bool synchronize();

  private:
    void load();

    std::string m_domain;
    std::string m_folder;
    std::string m_filePath;
    mutable std::mutex m_mutex;
    PlistDict m_values;
    PlistDict m_registered;
};
