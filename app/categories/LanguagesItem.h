#pragma once

#include "Observable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A node of the languages tree: an application (its children are its
// removable localizations) or one localization folder.
//
// removeState is tri-state: 1 remove, 0 keep, -1 mixed. A node with children
// follows them: 1 when all are 1 (also when there are none), 0 when none is,
// -1 otherwise; setting a parent to 1 or 0 sets every child the same way.
// A node's size is the sum of its children's sizes when it has children.
// Tree changes are made on the main thread; readers elsewhere see whole
// values.
class LanguagesItem : public Observable {
  public:
    using Ptr = std::shared_ptr<LanguagesItem>;
    using RevealAction = std::function<void(const LanguagesItem&)>;

    LanguagesItem();
    ~LanguagesItem() override;

    std::int32_t removeState() const { return m_removeState.load(); }
    // Announces "removeState", stores it, then sets every child to 1 or 0
    // when the new state is 1 or 0 (-1 touches no child).
    void setRemoveState(std::int32_t state);

    // The bundle or the localization folder's path.
    std::string url() const { return m_url.load(); }
    void setUrl(std::string url) { m_url.store(std::move(url)); }
    std::string name() const { return m_name.load(); }
    void setName(std::string name) { m_name.store(std::move(name)); }

    std::uint64_t size() const;
    void setSize(std::uint64_t size) { m_size.store(size); }

    std::vector<Ptr> children() const;
    // Stops observing the old children, announces "children", stores the
    // new ones, observes each one's "removeState", then follows their states.
    void setChildren(std::vector<Ptr> children);

    // Sum of the sizes of the direct children whose state is 1.
    std::uint64_t sizeOfChildrenToRemove() const;

    bool showRevealIcon() const { return m_showRevealIcon.load(); }
    void setShowRevealIcon(bool value) { m_showRevealIcon.store(value); }
    // What the row's reveal button does; the category sets it and holds only
    // a weak reference to itself in it.
    void setRevealAction(RevealAction action);
    void revealInFinderAction() const;

    // Recomputes the state from the children and sets it when it differs.
    void updateRemoveState();

    // A new node with the same state, name, url and size, sharing the same
    // children (observed by the new node as well).
    Ptr copy() const;

    Value valueForKey(const std::string& key) const override;

  private:
    void startListeningForChildrenRemoveState();
    void stopListeningForChildrenRemoveState();

    Atomic<std::int32_t> m_removeState{1};
    Atomic<std::string> m_url;
    Atomic<std::string> m_name;
    Atomic<std::uint64_t> m_size;
    Atomic<bool> m_showRevealIcon{false};
    Atomic<std::vector<Ptr>> m_children;
    mutable std::mutex m_revealMutex;
    RevealAction m_revealAction;
    std::mutex m_tokenMutex;
    std::vector<std::pair<std::weak_ptr<LanguagesItem>, Observable::Token>> m_childTokens;
};
