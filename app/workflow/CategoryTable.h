#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QuickCleanupItem;

// The cleanup categories in display order, one line each: the class name
// (the stored identity), when the category is offered, and how to make one.
struct CategoryEntry {
    const char* className;
    std::function<bool()> isPresent;
    std::function<std::shared_ptr<QuickCleanupItem>()> make;
};

const std::vector<CategoryEntry>& categoryTable();
