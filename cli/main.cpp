// trimwell-cli: the headless front end. It runs the same controller as the
// desktop app on the headless main queue: start-up, a scan of the chosen
// volume, optionally a clean, and the normal termination that saves the
// preferences.
#include "Json.h"
#include "TerminalFrontEnd.h"

#include "MainQueue.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"
#include "workflow/TrimwellAppDelegate.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* kUsage = "Usage: trimwell-cli scan [--json] [WORD...]\n"
                     "       trimwell-cli clean [--yes] [--json] [WORD...]\n"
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
                    "\n"
                    "Options:\n"
                    "  --json   Print one JSON object instead of text: volume, items (class, name,\n"
                    "           bytes, size, enabled, disabled, and after a clean removedBytes),\n"
                    "           totalPreflightSize, sizeToRemove, amountRemoved (after a clean)\n"
                    "           and message (the prompt or final status as plain text).\n"
                    "           Progress then goes to standard error.\n"
                    "  --yes    Clean without asking for confirmation.\n"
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
};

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
    if (options.command != "scan" && options.command != "clean")
        return usageError("unknown command '" + options.command + "'");
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json")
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

    TerminalAlertPresenter alerts(options.yes);
    TrimwellAppDelegate app(alerts);
    app.awakeFromNib();
    MainQueue::runUntil([&] { return app.isFinishedPreflight() && app.pendingRuns() == 0; });

    int status = 0;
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
    return status;
}
