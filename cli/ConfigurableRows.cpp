/*
 * Drives a configuration window without a user, and prints the rows of the three configurable
 * categories. The presenter receives a window controller, passes any date-range tag or pop-up
 * index from the command line to the matching controller type, and then presses OK. The printer
 * tells the category apart by its dynamic type and puts its rows in the window's order. Each row
 * is then either printed as a line of text at once, or added as an object to a JsonWriter that is
 * printed whole at the end.
 */
#include "ConfigurableRows.h"

#include "Json.h"

#include "categories/RemoveDerivedDataCleanupItem.h"
#include "categories/RemoveLanguagesCleanupItem.h"
#include "categories/RemoveLargeAppsCleanupItem.h"
#include "engine/QFLastOpenedDateFormatter.h"
#include "windows/RemoveDerivedDataWindowController.h"
#include "windows/RemoveLanguagesWindowController.h"
#include "windows/RemoveLargeAppsWindowController.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

// Nothing here waits for input: the stored choice is replaced only when a value was given, and OK
// is pressed straight away.
void TerminalConfigurationPresenter::presentAndWait(ConfigurationWindowController& controller) {
    // The range reaches only the large-applications controller. For any other controller the cast
    // yields null, so a --range given with another category is ignored.
    if (auto* apps = dynamic_cast<RemoveLargeAppsWindowController*>(&controller); apps && m_range)
        apps->setRemoveDateRangeTag(*m_range);
    // The same applies to the selection: only the derived-data controller takes it.
    if (auto* derived = dynamic_cast<RemoveDerivedDataWindowController*>(&controller); derived && m_selection)
        derived->setSelectPopupIndex(*m_selection);
    controller.okClickedAction();
}

namespace {

// Returns nothing both for an absent date and for the placeholder date, so either one becomes JSON
// null in writeDate.
std::optional<std::string> isoDate(const std::optional<Date>& date) {
    if (!date || *date == Utils::placeHolderDate())
        return std::nullopt;
    // The time is formatted in UTC with a trailing Z. For example, one hour after the epoch gives
    // 1970-01-01T01:00:00Z.
    std::time_t t = std::chrono::system_clock::to_time_t(*date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // A formatted date is 20 characters plus the terminator, which fits in 32 bytes.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buffer);
}

void writeDate(JsonWriter& json, const std::optional<Date>& date) {
    json.key("date");
    if (auto iso = isoDate(date))
        json.value(*iso);
    else
        json.null();
}

// Writes depth first, so every descendant is nested in its parent's children array. The remove
// state is written as its raw number.
void writeLanguageNode(JsonWriter& json, const LanguagesItem& node) {
    json.beginObject();
    json.key("name").value(node.name());
    json.key("path").value(node.url());
    json.key("bytes").value(node.size());
    json.key("size").value(Utils::stringForSize(node.size()));
    json.key("state").value(static_cast<std::int64_t>(node.removeState()));
    json.key("children").beginArray();
    for (const auto& child : node.children())
        writeLanguageNode(json, *child);
    json.endArray();
    json.endObject();
}

// A state of 1 is chosen and 0 is not. Every other value is shown as the mixed mark.
const char* stateMark(std::int32_t state) {
    return state == 1 ? "[x]" : (state == 0 ? "[ ]" : "[-]");
}

// A missing date, or one the formatter turns into no string, shows as "-".
std::string lastText(const std::optional<Date>& date) {
    if (!date)
        return "-";
    return QFLastOpenedDateFormatter().stringForObjectValue(date).value_or("-");
}

// One row of a list whose rows are chosen or not (applications, derived
// data): a JSON object, or a line of text.
template <class Row>
void printChosenRow(JsonWriter& out, bool json, const Row& row, const std::optional<Date>& date) {
    if (json) {
        out.beginObject();
        out.key("name").value(row.name());
        out.key("path").value(row.url());
        out.key("bytes").value(row.size());
        out.key("size").value(Utils::stringForSize(row.size()));
        writeDate(out, date);
        out.key("chosen").value(row.shouldRemove());
        // The empty children array gives these rows the same shape as language rows.
        out.key("children").beginArray().endArray();
        out.endObject();
    } else {
        // Text columns: the mark, the name padded to 40, the size right-aligned in 10, then the
        // last-opened or last-used text.
        std::printf("%s %-40s %10s  %s\n", row.shouldRemove() ? "[x]" : "[ ]", row.name().c_str(),
                    Utils::stringForSize(row.size()).c_str(), lastText(date).c_str());
    }
}

} // namespace

bool printConfigurableRows(QuickCleanupItem& item, bool json) {
    JsonWriter out;
    out.beginObject();
    out.key("class").value(item.className());
    out.key("rows").beginArray();
    if (auto* apps = dynamic_cast<RemoveLargeAppsCleanupItem*>(&item)) {
        // A window controller only for its order; nothing is stored by it
        // unless the tag is set.
        std::vector<std::shared_ptr<LargeAppItem>> rows = apps->largeAppsItems();
        // Rows are ordered by last-opened date, oldest first. A missing date compares less than
        // any date in std::optional ordering, so never-opened apps come first. Equal dates fall
        // back to size, largest first, and the stable sort keeps the list order for full ties.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            if (a->lastOpened() != b->lastOpened())
                return a->lastOpened() < b->lastOpened();
            return a->size() > b->size();
        });
        for (const auto& row : rows)
            printChosenRow(out, json, *row, row->lastOpened());
    } else if (auto* derived = dynamic_cast<RemoveDerivedDataCleanupItem*>(&item)) {
        auto rows = derived->derivedDataItems();
        // Derived data is ordered by size alone, largest first.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a->size() > b->size(); });
        for (const auto& row : rows)
            printChosenRow(out, json, *row, row->lastUsed());
    } else if (auto* languages = dynamic_cast<RemoveLanguagesCleanupItem*>(&item)) {
        // The window's own sorting puts the rows in its order.
        languages->wc().setLanguagesItems(languages->languagesItems());
        // The rows are read back from the window controller rather than from the item, so they
        // come in the controller's order.
        for (const auto& node : languages->wc().languagesItems()) {
            if (json) {
                // In JSON the whole tree is written recursively. The text branch below prints only
                // the nodes and their direct children.
                writeLanguageNode(out, *node);
                continue;
            }
            std::printf("%s %-40s %10s\n", stateMark(node->removeState()), node->name().c_str(),
                        Utils::stringForSize(node->size()).c_str());
            for (const auto& child : node->children())
                std::printf("    %s %-36s %10s\n", stateMark(child->removeState()), child->name().c_str(),
                            Utils::stringForSize(child->size()).c_str());
        }
    } else {
        // An unsupported category returns before anything is printed, and the partly built JSON is
        // discarded.
        return false;
    }
    out.endArray();
    out.endObject();
    // In text mode the rows have already been printed, so the writer's content is dropped.
    if (json)
        std::printf("%s\n", out.str().c_str());
    return true;
}
