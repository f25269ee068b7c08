/*
 * Copies, reveals and answers key lookups for a large-application row.
 */
#include "LargeAppItem.h"

#include "Workspace.h"

std::shared_ptr<LargeAppItem> LargeAppItem::copy() const {
    auto item = std::make_shared<LargeAppItem>();
    // The choice is stored directly, so the copy starts with the same value without announcing a
    // change.
    item->m_shouldRemove.store(shouldRemove());
    item->setUrl(url());
    item->setName(name());
    item->setLastOpened(lastOpened());
    item->setSize(size());
    return item;
}

void LargeAppItem::revealApp() const {
    std::string path = url();
    // An item with an empty path reveals nothing.
    if (!path.empty())
        Workspace::revealItem(path);
}

Value LargeAppItem::valueForKey(const std::string& key) const {
    if (key == "shouldRemove")
        return shouldRemove();
    if (key == "size")
        return size();
    if (key == "name")
        return name();
    return {};
}
