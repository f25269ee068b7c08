// trimwell-cli: the headless front end. It runs the same controller as the
// desktop app on the headless main queue: start-up, a scan of the chosen
// volume, optionally a clean, and the normal termination that saves the
// preferences.
#include "ConfigurableRows.h"
#include "Json.h"
#include "TerminalFrontEnd.h"

#include "MainQueue.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"
#include "workflow/TrimwellAppDelegate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* kUsage = "Usage: trimwell-cli scan [--json] [OPTION...] [WORD...]\n"
                     "       trimwell-cli clean [--yes] [--json] [OPTION...] [WORD...]\n"
                     "       trimwell-cli show CLASS [--json] [OPTION...] [WORD...]\n"
                     "       trimwell-cli --help\n";

const char* kHelp = "trimwell-cli - measure and free disk space the way the Trimwell app does.\n"
                    "\n"
                    "Commands:\n"
                    "  scan     Scan the startup volume and print one line per cleanup category\n"
                    "           in list order: [x] switched on, [ ] switched off, [-] found\n"
                    "           nothing; then the category's name and size, then the prompt.\n"
                    "           Nothing is deleted.\n"
                    "  clean    Scan, print the same summary, ask for confirmation (as the app's\n"
                    "           confirmation does, including its do-not-ask-again choice), then\n"
                    "           permanently delete what the switched-on categories found, with\n"
                    "           progress, and print the final status.\n"
                    "  show     Scan, then print the rows of a configurable category (CLASS is\n"
                    "           RemoveLargeAppsCleanupItem, RemoveLanguagesCleanupItem or\n"
                    "           RemoveDerivedDataCleanupItem) in the order its window shows them:\n"
                    "           chosen state, name, size and last opened or used.\n"
                    "\n"
                    "Options:\n"
                    "  --json   Print one JSON object instead of text: volume, items (class, name,\n"
                    "           bytes, size, enabled, disabled, and after a clean removedBytes),\n"
                    "           totalPreflightSize, sizeToRemove, amountRemoved (after a clean)\n"
                    "           and message (the prompt or final status as plain text).\n"
                    "           Progress then goes to standard error.\n"
                    "  --yes    Clean without asking for confirmation.\n"
                    "  --languages on|off\n"
                    "           Switch the languages category on or off, as its switch does\n"
                    "           (stored at once).\n"
                    "  --enable CLASS, --disable CLASS\n"
                    "           Switch a category on or off after the scan, as its switch does\n"
                    "           (repeatable). A configurable category opens its configuration,\n"
                    "           which applies the stored range or selection and closes.\n"
                    "  --range TAG\n"
                    "           Large applications: choose the date range as the window's pop-up\n"
                    "           does (0 all, 1 none, 2 a week, 3 a month, 4 a year, 5 custom,\n"
                    "           6 two years) and store it.\n"
                    "  --selection INDEX\n"
                    "           Derived data: choose the selection as the window's pop-up does\n"
                    "           (0 all, 1 none, 2 nothing, 3 a week, 4 a month, 5 a year) and\n"
                    "           store it.\n"
                    "  --help   Show this text.\n"
                    "\n"
                    "Launch modes (WORD, matched exactly):\n"
                    "  TestingMode         Removals delete nothing but count as done.\n"
                    "  EnableAllMode       Every category ends its scan switched on (starts after\n"
                    "                      a 5-second pause, as the app does).\n"
                    "  TestingNumbersMode  Categories report fixed sizes without touching the disk.\n"
                    "\n"
                    "Categories are switched on and off as last saved by the app or by this\n"
                    "command; the switched-on set is saved when the command ends normally.\n"
                    "Exit status: 0 on success, 1 when a clean was not confirmed, 2 on a usage error.\n";

struct Options {
    std::string command;
    bool json = false;
    bool yes = false;
    std::vector<std::string> words;
    std::string showClass;
    std::optional<bool> languages;
    std::vector<std::pair<std::string, bool>> switches; // class name, on
    std::optional<std::uint64_t> range;
    std::optional<std::int32_t> selection;
};

std::optional<long long> number(const char* text) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        return std::nullopt;
    return v;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "trimwell-cli: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Answers 0 to go on, or the exit status.
int parse(int argc, char** argv, Options& options) {
    if (argc < 2)
        return usageError("missing command");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return -1;
        }
    }
    options.command = argv[1];
    if (options.command != "scan" && options.command != "clean" && options.command != "show")
        return usageError("unknown command '" + options.command + "'");
    int first = 2;
    if (options.command == "show") {
        if (argc < 3 || argv[2][0] == '-')
            return usageError("show needs a category class name");
        options.showClass = argv[2];
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--languages" || arg == "--enable" || arg == "--disable" || arg == "--range" ||
             arg == "--selection") &&
            !hasValue)
            return usageError(arg + " needs a value");
        if (arg == "--languages") {
            std::string v = argv[++i];
            if (v != "on" && v != "off")
                return usageError("--languages takes on or off");
            options.languages = v == "on";
        } else if (arg == "--enable" || arg == "--disable") {
            options.switches.emplace_back(argv[++i], arg == "--enable");
        } else if (arg == "--range") {
            auto v = number(argv[++i]);
            if (!v || *v < 0 || *v > 6)
                return usageError("--range takes a tag from 0 to 6");
            options.range = static_cast<std::uint64_t>(*v);
        } else if (arg == "--selection") {
            auto v = number(argv[++i]);
            if (!v || *v < 0 || *v > 5)
                return usageError("--selection takes an index from 0 to 5");
            options.selection = static_cast<std::int32_t>(*v);
        } else if (arg == "--json")
            options.json = true;
        else if (arg == "--yes" && options.command == "clean")
            options.yes = true;
        else if (arg == "TestingMode" || arg == "EnableAllMode" || arg == "TestingNumbersMode")
            options.words.push_back(arg);
        else
            return usageError("unknown argument '" + arg + "'");
    }
    return 0;
}

std::string mark(const QuickCleanupItem& item) {
    if (item.enabled())
        return "[x]";
    if (item.isDisabled())
        return "[-]";
    return "[ ]";
}

void printSummary(const TrimwellAppDelegate& app) {
    size_t width = 0;
    for (const auto& item : app.quickListItems())
        width = std::max(width, item->name().size());
    for (const auto& item : app.quickListItems()) {
        std::string name = item->name();
        std::printf("%s %-*s  %s\n", mark(*item).c_str(), static_cast<int>(width), name.c_str(),
                    Utils::stringForSize(item->preflightSize()).c_str());
    }
    std::printf("\n%s\n", app.preflightFinishedMessageText().text.c_str());
}

void printJson(const TrimwellAppDelegate& app, bool cleaned) {
    JsonWriter json;
    json.beginObject();
    json.key("volume").value(Utils::chosenDrivePath());
    json.key("items").beginArray();
    for (const auto& item : app.quickListItems()) {
        json.beginObject();
        json.key("class").value(item->className());
        json.key("name").value(item->name());
        json.key("bytes").value(item->preflightSize());
        json.key("size").value(Utils::stringForSize(item->preflightSize()));
        json.key("enabled").value(item->enabled());
        json.key("disabled").value(item->isDisabled());
        if (cleaned)
            json.key("removedBytes").value(item->removedSize());
        json.endObject();
    }
    json.endArray();
    json.key("totalPreflightSize").value(app.totalPreflightSize());
    json.key("sizeToRemove").value(app.sizeToRemove());
    if (cleaned)
        json.key("amountRemoved").value(app.amountRemoved());
    json.key("message").value(cleaned ? app.removalStatusLabel().text
                                      : app.preflightFinishedMessageText().text);
    json.endObject();
    std::printf("%s\n", json.str().c_str());
}

void setLaunchModes(const std::vector<std::string>& words) {
    for (const auto& w : words) {
        if (w == "TestingMode")
            Utils::setIsInTestingMode(true);
        else if (w == "EnableAllMode")
            Utils::setIsInEnableAllMode(true);
        else if (w == "TestingNumbersMode")
            Utils::setIsInTestingNumbersMode(true);
    }
}

std::shared_ptr<QuickCleanupItem> itemNamed(const TrimwellAppDelegate& app, const std::string& className) {
    for (const auto& item : app.quickListItems())
        if (item->className() == className)
            return item;
    return nullptr;
}

void waitForScans(TrimwellAppDelegate& app) {
    MainQueue::runUntil([&] {
        if (app.pendingRuns() != 0)
            return false;
        for (const auto& item : app.quickListItems())
            if (item->optionalEnabled() && item->isRunningPreflight())
                return false;
        return true;
    });
}

// The user's switches, made after the scan in the order given. Answers the
// exit status of a usage error, else 0.
int applySwitches(TrimwellAppDelegate& app, const Options& options) {
    if (options.languages) {
        if (auto item = itemNamed(app, "RemoveLanguagesCleanupItem")) {
            item->setOptionalEnabled(*options.languages);
            waitForScans(app);
        }
    }
    for (const auto& [className, on] : options.switches) {
        auto item = itemNamed(app, className);
        if (!item)
            return usageError("no category '" + className + "' for this volume");
        item->setEnabled(on);
    }
    return 0;
}

int runClean(TrimwellAppDelegate& app, const Options& options) {
    app.runTrimClicked();
    if (app.currentStep() != TrimwellAppDelegate::Step::Remove) {
        std::fprintf(stderr, "Nothing was removed.\n");
        return 1;
    }
    bool terminal = isatty(STDERR_FILENO) && !options.json ? true : isatty(STDERR_FILENO);
    std::FILE* progressOut = options.json || terminal ? stderr : stdout;
    ProgressPrinter progress(progressOut, terminal);
    auto token = app.addObserver(
        "totalRemovalProgress", [&](Observable&, const std::string&, const Value&, const Value&) {
            progress.update(app.totalRemovalProgress(), app.totalRemovalProgressMax(),
                            app.removalStatusLabel().text);
        });
    MainQueue::runUntil([&] { return app.isFinishedRemoving() && app.pendingRuns() == 0; });
    app.removeObserver(token);
    progress.update(app.totalRemovalProgressMax(), app.totalRemovalProgressMax(),
                    app.removalStatusLabel().text);
    progress.finish();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (int rc = parse(argc, argv, options))
        return rc < 0 ? 0 : rc;

    MainQueue::claimCurrentThread();
    setLaunchModes(options.words);
    if (Utils::isInEnableAllMode())
        sleep(5);

    TerminalConfigurationPresenter configuration(options.range, options.selection);
    ConfigurationWindowPresenter::setShared(&configuration);
    TerminalAlertPresenter alerts(options.yes);
    TrimwellAppDelegate app(alerts);
    app.awakeFromNib();
    MainQueue::runUntil([&] { return app.isFinishedPreflight() && app.pendingRuns() == 0; });

    int status = applySwitches(app, options);
    if (status != 0) {
        app.applicationWillTerminate();
        return status;
    }
    if (options.command == "show") {
        auto item = itemNamed(app, options.showClass);
        if (!item || !printConfigurableRows(*item, options.json))
            status = usageError("no configurable category '" + options.showClass + "' for this volume");
        app.applicationWillTerminate();
        ConfigurationWindowPresenter::setShared(nullptr);
        return status;
    }
    bool cleaned = false;
    if (options.command == "clean") {
        if (!options.json)
            printSummary(app);
        status = runClean(app, options);
        cleaned = status == 0;
        if (cleaned && !options.json)
            std::printf("%s\n", app.removalStatusLabel().text.c_str());
    }
    if (options.json)
        printJson(app, cleaned);
    else if (options.command == "scan")
        printSummary(app);

    app.applicationWillTerminate();
    ConfigurationWindowPresenter::setShared(nullptr);
    return status;
}
