/*
 * Keeps the languages window's two-level list and its ordering. Whenever the application list is
 * set or a column header is clicked, the applications are sorted, and then each one's
 * localizations are sorted by the same descriptor. The descriptor stays stored for later sorts.
 * The pop-up can switch every application's remove state on or off, and every pop-up action forces
 * a reload through an empty change announcement.
 */
#include "RemoveLanguagesWindowController.h"

#include <algorithm>

void RemoveLanguagesWindowController::sortNodes(std::vector<LanguagesItem::Ptr>& nodes,
                                                const SortDescriptor& descriptor) {
    auto less = [&](const LanguagesItem::Ptr& a, const LanguagesItem::Ptr& b) {
        switch (descriptor.key) {
        case SortDescriptor::Key::Size:
            return a->size() < b->size();
        case SortDescriptor::Key::Name:
            return a->name() < b->name();
        case SortDescriptor::Key::RemoveState:
            return a->removeState() < b->removeState();
        }
        return false;
    };
    // Descending swaps the arguments rather than negating the result, so equal keys keep their
    // incoming order either way.
    if (descriptor.ascending)
        std::stable_sort(nodes.begin(), nodes.end(), less);
    else
        std::stable_sort(nodes.begin(), nodes.end(),
                         [&](const auto& a, const auto& b) { return less(b, a); });
}

// Only one level deep: each node's children are copied, sorted and set back, and deeper levels are
// left untouched.
void RemoveLanguagesWindowController::resortChildren(const std::vector<LanguagesItem::Ptr>& nodes) {
    const SortDescriptor descriptor = sortDescriptor();
    for (const auto& node : nodes) {
        auto children = node->children();
        sortNodes(children, descriptor);
        node->setChildren(std::move(children));
    }
}

void RemoveLanguagesWindowController::setLanguagesItems(const std::vector<LanguagesItem::Ptr>& items) {
    willChangeValueForKey("languagesItems");
    // A new list drops any column the user clicked and goes back to the default, size largest
    // first.
    m_sortDescriptor.store(SortDescriptor{});
    auto sorted = items;
    sortNodes(sorted, SortDescriptor{});
    m_languagesItems.store(sorted);
    didChangeValueForKey("languagesItems");
    resortChildren(sorted);
}

void RemoveLanguagesWindowController::setIsPluginInstalled(bool value) {
    willChangeValueForKey("isPluginInstalled");
    m_isPluginInstalled.store(value);
    didChangeValueForKey("isPluginInstalled");
}

void RemoveLanguagesWindowController::outlineViewDidClickTableColumn(SortDescriptor descriptor) {
    willChangeValueForKey("languagesItems");
    m_sortDescriptor.store(descriptor);
    auto nodes = languagesItems();
    sortNodes(nodes, descriptor);
    m_languagesItems.store(nodes);
    didChangeValueForKey("languagesItems");
    resortChildren(nodes);
}

void RemoveLanguagesWindowController::selectAction(int tag) {
    m_selectedPopupTag.store(tag);
    // Any other tag is recorded but changes no node.
    if (tag == kCheckAllTag || tag == kUncheckAllTag) {
        for (const auto& node : languagesItems())
            node->setRemoveState(tag == kCheckAllTag ? 1 : 0);
    }
    willChangeValueForKey("languagesItems");
    didChangeValueForKey("languagesItems");
}

// Example: an application with children and state -1 may show mixed; a leaf with state -1 may not.
bool RemoveLanguagesWindowController::allowsMixedState(const LanguagesItem& node) {
    return !node.children().empty() && node.removeState() == -1;
}

Value RemoveLanguagesWindowController::valueForKey(const std::string& key) const {
    if (key == "languagesItems")
        return static_cast<std::uint64_t>(languagesItems().size());
    if (key == "isPluginInstalled")
        return isPluginInstalled();
    return {};
}
