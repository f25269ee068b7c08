/*
 * Keeps one domain's preferences as a dictionary loaded from a property-list file at construction,
 * layered over registered defaults held only in memory. Readers look in stored values first, then
 * registered ones; setters change memory only, and synchronize writes stored values out as XML
 * through a temporary file renamed over the old one. One mutex guards both dictionaries; another
 * guards the lazily created shared instance.
 */
#include "UserDefaults.h"

#include "Log.h"
#include "UserDatabase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> s;
    return s;
}

// Creates each prefix in turn with owner-only permissions: for /a/b it makes /a then /a/b, and
// folders that already exist are fine.
bool makeFolders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}
} // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& s = standardInstance();
    if (!s)
        s = std::make_unique<UserDefaults>(kApplicationDomain, defaultFolder());
    return *s;
}

void UserDefaults::resetStandardForTesting() {
    std::lock_guard lock(standardMutex());
    standardInstance().reset();
}

std::string UserDefaults::defaultFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored; without a home entry the folder falls under /tmp.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/Trimwell";
    return UserDatabase::homeDirectory().value_or("/tmp") + "/.config/Trimwell";
}

UserDefaults::UserDefaults(std::string domain, std::string folder)
    : m_domain(std::move(domain)), m_folder(std::move(folder)),
      m_filePath(m_folder + "/" + m_domain + ".plist") {
    load();
}

void UserDefaults::load() {
    struct stat st;
    // A missing file leaves the preferences empty without a log line; an unreadable or
    // non-dictionary file is logged and also leaves them empty.
    if (stat(m_filePath.c_str(), &st) != 0)
        return; // nothing stored yet
    auto parsed = PropertyList::readFile(m_filePath);
    if (!parsed || !parsed->asDict()) {
        Log::line("UserDefaults - the preferences file " + m_filePath +
                  " is not a readable property list; starting from empty preferences.");
        return;
    }
    m_values = *parsed->asDict();
}

void UserDefaults::registerDefaults(const PlistDict& defaults) {
    std::lock_guard lock(m_mutex);
    for (const auto& [k, v] : defaults)
        m_registered[k] = v;
}

bool UserDefaults::registerDefaultsFromFile(const std::string& path) {
    auto parsed = PropertyList::readFile(path);
    if (!parsed || !parsed->asDict())
        return false;
    registerDefaults(*parsed->asDict());
    return true;
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    // A stored value hides a registered default of the same key; removing it lets the default show
    // again.
    if (auto it = m_values.find(key); it != m_values.end())
        return it->second;
    if (auto it = m_registered.find(key); it != m_registered.end())
        return it->second;
    return std::nullopt;
}

std::optional<bool> UserDefaults::optionalBoolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v)
        return std::nullopt;
    if (auto b = v->asBool())
        return *b;
    // A nonzero integer reads as true; other kinds answer none, which boolForKey turns into false.
    if (auto i = v->asInteger())
        return *i != 0;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    return optionalBoolForKey(key).value_or(false);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v)
        return 0;
    if (auto i = v->asInteger())
        return *i;
    if (auto b = v->asBool())
        return *b ? 1 : 0;
    // Reals truncate toward zero: 2.9 reads as 2 and -2.9 as -2.
    if (auto d = v->asReal())
        return static_cast<std::int64_t>(*d);
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (v && v->asString())
        return *v->asString();
    return std::nullopt;
}

std::optional<PlistData> UserDefaults::dataForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (v && v->asData())
        return *v->asData();
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->asArray())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *v->asArray()) {
        // A single non-string element makes the whole answer none rather than a shorter list.
        if (!item.asString())
            return std::nullopt;
        out.push_back(*item.asString());
    }
    return out;
}

void UserDefaults::setObject(const std::string& key, PlistValue value) {
    std::lock_guard lock(m_mutex);
    m_values[key] = std::move(value);
}

void UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    PlistArray array(value.begin(), value.end());
    setObject(key, PlistValue(std::move(array)));
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
}

bool UserDefaults::synchronize() {
    std::string xml;
    {
        std::lock_guard lock(m_mutex);
        // Only stored values are serialized; registered defaults are never written.
        xml = PropertyList::toXML(PlistValue(m_values));
    }
    if (!makeFolders(m_folder)) {
        Log::line("UserDefaults - cannot create " + m_folder + ": " + std::strerror(errno));
        return false;
    }
    // The temporary file sits beside the target so the final rename stays within one filesystem
    // and replaces the file in one step.
    std::string temp = m_filePath + ".tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        Log::line("UserDefaults - cannot write " + m_filePath + ": " + std::strerror(errno));
        return false;
    }
    size_t written = 0;
    while (written < xml.size()) {
        ssize_t n = write(fd, xml.data() + written, xml.size() - written);
        // An interrupted write is retried; a zero-byte or failed write stops the loop and the
        // short count fails the save.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    bool ok = written == xml.size() && fsync(fd) == 0;
    // close runs even after a failed write or fsync, and its own failure also fails the save.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), m_filePath.c_str()) == 0;
    if (!ok) {
        Log::line("UserDefaults - cannot write " + m_filePath + ": " + std::strerror(errno));
        // On any failure the temporary file is removed and the old preferences file is left as it
        // was.
        unlink(temp.c_str());
    }
    return ok;
}
