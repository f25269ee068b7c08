#pragma once

#include "Observable.h"
#include "engine/Utils.h"

#include <cstdint>
#include <memory>
#include <string>

// One application offered by the large-applications category: a row of its
// window. Observable under "shouldRemove".
class LargeAppItem : public Observable {
  public:
    LargeAppItem() = default;

    bool shouldRemove() const { return m_shouldRemove.load(); }
    void setShouldRemove(bool value) { setObserved(m_shouldRemove, "shouldRemove", value); }
    // The bundle's path.
    std::string url() const { return m_url.load(); }
    void setUrl(std::string url) { m_url.store(std::move(url)); }
    std::string name() const { return m_name.load(); }
    void setName(std::string name) { m_name.store(std::move(name)); }
    // Utils::placeHolderDate() when nothing is known.
    Date lastOpened() const { return m_lastOpened.load(); }
    void setLastOpened(Date date) { m_lastOpened.store(date); }
    std::uint64_t size() const { return m_size.load(); }
    void setSize(std::uint64_t size) { m_size.store(size); }

    // A new item with the same five values and no observers.
    std::shared_ptr<LargeAppItem> copy() const;
    // Shows the bundle in the file manager.
    void revealApp() const;

    Value valueForKey(const std::string& key) const override;

  private:
    Atomic<bool> m_shouldRemove{true};
    Atomic<std::string> m_url;
    Atomic<std::string> m_name;
    Atomic<Date> m_lastOpened{Utils::placeHolderDate()};
    Atomic<std::uint64_t> m_size;
};
