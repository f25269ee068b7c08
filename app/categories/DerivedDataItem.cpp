/*
 * Answers observers' key lookups for a derived-data row; an unknown key gives an empty Value.
 */
#include "DerivedDataItem.h"

Value DerivedDataItem::valueForKey(const std::string& key) const {
    if (key == "shouldRemove")
        return shouldRemove();
    if (key == "size")
        return size();
    if (key == "name")
        return name();
    return {};
}
