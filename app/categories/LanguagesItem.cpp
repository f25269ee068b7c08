/*
 * Implements the languages tree node. A parent observes each child's removeState and recomputes
 * its own tri-state from them, while setting a parent to 1 or 0 pushes that state down. Child
 * observers are removed before the children list is replaced and when the node is destroyed. A
 * parent's size is summed from its children on every read.
 */
#include "LanguagesItem.h"

LanguagesItem::LanguagesItem() {
    setChildren({});
}

LanguagesItem::~LanguagesItem() {
    stopListeningForChildrenRemoveState();
}

void LanguagesItem::setRemoveState(std::int32_t state) {
    // While the children are being pushed, each child's notification makes this node recompute. It
    // may therefore pass through -1 before it settles on the pushed state.
    willChangeValueForKey("removeState");
    m_removeState.store(state);
    didChangeValueForKey("removeState");
    if (state == 0 || state == 1) {
        for (const Ptr& child : children())
            child->setRemoveState(state);
    }
}

std::uint64_t LanguagesItem::size() const {
    // A leaf reports its stored size; a parent ignores it and sums its children recursively, e.g.
    // children of 3 and 5 bytes give 8.
    auto kids = children();
    if (kids.empty())
        return m_size.load();
    std::uint64_t total = 0;
    for (const Ptr& child : kids)
        total += child->size();
    return total;
}

std::vector<LanguagesItem::Ptr> LanguagesItem::children() const {
    return m_children.load();
}

void LanguagesItem::setChildren(std::vector<Ptr> children) {
    stopListeningForChildrenRemoveState();
    willChangeValueForKey("children");
    m_children.store(std::move(children));
    didChangeValueForKey("children");
    startListeningForChildrenRemoveState();
    updateRemoveState();
}

std::uint64_t LanguagesItem::sizeOfChildrenToRemove() const {
    std::uint64_t total = 0;
    for (const Ptr& child : children())
        if (child->removeState() == 1)
            total += child->size();
    return total;
}

void LanguagesItem::setRevealAction(RevealAction action) {
    std::lock_guard lock(m_revealMutex);
    m_revealAction = std::move(action);
}

void LanguagesItem::revealInFinderAction() const {
    // The action is copied under the lock and run outside it, so an action that calls
    // setRevealAction cannot deadlock on the mutex.
    RevealAction action;
    {
        std::lock_guard lock(m_revealMutex);
        action = m_revealAction;
    }
    if (action)
        action(*this);
}

void LanguagesItem::updateRemoveState() {
    auto kids = children();
    size_t on = 0;
    for (const Ptr& child : kids)
        if (child->removeState() == 1)
            ++on;
    // Example: 2 of 3 children at 1 gives -1, 3 of 3 gives 1, and 0 of 3 gives 0. No children at
    // all also gives 1, because 0 equals the size of the empty list.
    std::int32_t target = on == kids.size() ? 1 : (on > 0 ? -1 : 0);
    if (target != removeState())
        setRemoveState(target);
}

LanguagesItem::Ptr LanguagesItem::copy() const {
    auto node = std::make_shared<LanguagesItem>();
    // The state is stored directly, so nothing is announced and no child is touched. setChildren
    // then recomputes from the shared children, so the copy's state ends up following them.
    node->m_removeState.store(removeState());
    node->setName(name());
    node->setUrl(url());
    node->setSize(m_size.load());
    node->setChildren(children());
    return node;
}

Value LanguagesItem::valueForKey(const std::string& key) const {
    if (key == "removeState")
        return removeState();
    if (key == "size")
        return size();
    if (key == "name")
        return name();
    if (key == "children")
        return static_cast<std::uint64_t>(children().size());
    return {};
}

void LanguagesItem::startListeningForChildrenRemoveState() {
    std::lock_guard lock(m_tokenMutex);
    for (const Ptr& child : children()) {
        auto token = child->addObserver("removeState", [this](Observable&, const std::string&, const Value&,
                                                              const Value&) { updateRemoveState(); });
        m_childTokens.emplace_back(child, token);
    }
}

void LanguagesItem::stopListeningForChildrenRemoveState() {
    std::lock_guard lock(m_tokenMutex);
    for (auto& [weak, token] : m_childTokens)
        if (auto child = weak.lock())
            child->removeObserver(token);
    m_childTokens.clear();
}
