#pragma once

#include "Observable.h"
#include "engine/Utils.h"

#include <cstdint>
#include <optional>
#include <string>

// One project folder of the derived-data category: a row of its window.
// Observable under "shouldRemove".
class DerivedDataItem : public Observable {
  public:
    DerivedDataItem() = default;

    bool shouldRemove() const { return m_shouldRemove.load(); }
    void setShouldRemove(bool value) { setObserved(m_shouldRemove, "shouldRemove", value); }
    // The folder's path.
    std::string url() const { return m_url.load(); }
    void setUrl(std::string url) { m_url.store(std::move(url)); }
    std::string name() const { return m_name.load(); }
    void setName(std::string name) { m_name.store(std::move(name)); }
    // Latest modification of the folder and its direct contents.
    std::optional<Date> lastUsed() const { return m_lastUsed.load(); }
    void setLastUsed(std::optional<Date> date) { m_lastUsed.store(date); }
    std::uint64_t size() const { return m_size.load(); }
    void setSize(std::uint64_t size) { m_size.store(size); }

    Value valueForKey(const std::string& key) const override;

  private:
    Atomic<bool> m_shouldRemove{true};
    Atomic<std::string> m_url;
    Atomic<std::string> m_name;
    Atomic<std::optional<Date>> m_lastUsed;
    Atomic<std::uint64_t> m_size;
};
