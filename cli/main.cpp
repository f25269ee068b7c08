// trimwell-cli: the headless front end. It runs the same controller as the
// desktop app on the headless main queue: start-up, a scan of the chosen
// volume, optionally a clean, and the normal termination that saves the
// preferences.
#include "ConfigurableRows.h"
#include "Json.h"
#include "TerminalFrontEnd.h"

#include "EmbeddedSection.h"
#include "HelperProtocol.h"
#include "MainQueue.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"
#include "helperclient/HelperToolAccessAdapter.h"
#include "volumes/VolumeDiscovery.h"
#include "workflow/TrimwellAppDelegate.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

// What the program carries inside itself, as the application does: its
// information property list, and the signing record by which the privileged
// helper recognises it (read only when this executable is installed
// root-owned in root-owned folders).
TRIMWELL_EMBED_SECTION("__info_plist", kEmbeddedInfoPlist,
                       TRIMWELL_PLIST_HEAD "<dict>\n"
                                           "\t<key>CFBundleIdentifier</key>\n\t<string>",
                       HelperProtocol::kApplicationIdentifier,
                       "</string>\n"
                       "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
                       "\t<key>CFBundleName</key>\n\t<string>Trimwell</string>\n"
                       "\t<key>CFBundleExecutable</key>\n\t<string>trimwell-cli</string>\n"
                       "\t<key>CFBundleShortVersionString</key>\n\t<string>" TRIMWELL_VERSION "</string>\n"
                       "\t<key>CFBundleVersion</key>\n\t<string>" TRIMWELL_VERSION "</string>\n"
                       "</dict>\n</plist>\n");

// The signing record is built from the same identifier constants as the information list above, so
// both name the same application. The team identifier fills both the record's team and the first
// certificate's subject field.
TRIMWELL_EMBED_SECTION("__trimwell_sign", kEmbeddedSigningRecord,
                       TRIMWELL_PLIST_HEAD "<dict>\n"
                                           "\t<key>Identifier</key>\n\t<string>",
                       HelperProtocol::kApplicationIdentifier,
                       "</string>\n"
                       "\t<key>TeamIdentifier</key>\n\t<string>",
                       HelperProtocol::kTeamIdentifier,
                       "</string>\n"
                       "\t<key>Certificates</key>\n\t<array>\n"
                       "\t\t<dict>\n"
                       "\t\t\t<key>subject.OU</key>\n\t\t\t<string>",
                       HelperProtocol::kTeamIdentifier,
                       "</string>\n"
                       "\t\t\t<key>field.1.2.840.113635.100.6.1.13</key>\n\t\t\t<string></string>\n"
                       "\t\t</dict>\n"
                       "\t\t<dict>\n"
                       "\t\t\t<key>field.1.2.840.113635.100.6.2.6</key>\n\t\t\t<string></string>\n"
                       "\t\t</dict>\n"
                       "\t</array>\n</dict>\n</plist>\n");

namespace {

// Printed after the message of every usage error.
const char* kUsage = "Usage: trimwell-cli scan [--json] [--volume PATH] [OPTION...] [WORD...]\n"
                     "       trimwell-cli clean [--yes] [--json] [--volume PATH] [OPTION...] [WORD...]\n"
                     "       trimwell-cli show CLASS [--json] [--volume PATH] [OPTION...] [WORD...]\n"
                     "       trimwell-cli volumes [--json]\n"
                     "       trimwell-cli --help\n";

// Printed to standard output by --help or -h, which parse() accepts anywhere on the command line.
const char* kHelp = "trimwell-cli - measure and free disk space the way the Trimwell app does.\n"
                    "\n"
                    "Commands:\n"
                    "  volumes  List the volumes that can be cleaned, in the order of the app's\n"
                    "           volume menu (the startup volume first): mount point, name, file\n"
                    "           system, total, free and used space, device, protocol and model.\n"
                    "  scan     Scan a volume (the first one listed unless --volume names\n"
                    "           another) and print one line per cleanup category\n"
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
                    "           bytes, size, enabled, disabled, needsToShowUrlLink, and after a\n"
                    "           clean removedBytes),\n"
                    "           totalPreflightSize, sizeToRemove, amountRemoved (after a clean),\n"
                    "           the volume's driveTotalSpace, driveFreeSize, driveUsedSize,\n"
                    "           driveJunkSize and driveOtherSize, and message (the prompt or\n"
                    "           final status as plain text).\n"
                    "           Progress then goes to standard error.\n"
                    "  --volume PATH\n"
                    "           Scan or clean the volume mounted at PATH, one of those that\n"
                    "           'volumes' lists; any other path is refused (exit status 2).\n"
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
                    "Exit status: 0 on success, 1 when a clean was not confirmed or the home folder\n"
                    "is unknown, 2 on a usage error or a volume that is not offered.\n";

// Filled only by parse(). The range is limited to 0–6 and the selection to 0–5. Switches keep the
// command-line order, and repeats of a class are all kept.
struct Options {
    std::string command;
    bool json = false;
    bool yes = false;
    std::optional<std::string> volume;
    std::vector<std::string> words;
    std::string showClass;
    std::optional<bool> languages;
    std::vector<std::pair<std::string, bool>> switches; // class name, on
    std::optional<std::uint64_t> range;
    std::optional<std::int32_t> selection;
};

// Accepts only a whole base-10 number. Empty text, trailing characters such as "3x", and
// out-of-range values (errno set) give nothing. Leading blanks are skipped by strtoll, so " 3"
// gives 3.
std::optional<long long> number(const char* text) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        return std::nullopt;
    return v;
}

// Returns 2 so callers can return it directly as the exit status.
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
        // Help is searched for before the command is checked, so "trimwell-cli bogus --help" still
        // prints it. The -1 result becomes exit status 0 in main.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return -1;
        }
    }
    options.command = argv[1];
    if (options.command != "scan" && options.command != "clean" && options.command != "show" &&
        options.command != "volumes")
        return usageError("unknown command '" + options.command + "'");
    int first = 2;
    if (options.command == "show") {
        // The class must come directly after show, and anything that begins with '-' there is
        // taken as a missing class.
        if (argc < 3 || argv[2][0] == '-')
            return usageError("show needs a category class name");
        options.showClass = argv[2];
        first = 3;
    }
    // Options and launch words may come in any order after the command, and a later occurrence of
    // a single-valued option replaces an earlier one. --yes is accepted only for clean; for any
    // other command it falls through to the unknown-argument error.
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Checked before dispatch, so an option like "--range" as the last argument fails here
        // instead of reading past argv.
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
            // The number is range-checked before the cast, so a negative value cannot wrap around
            // in the unsigned tag.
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
        else if (options.command == "volumes")
            return usageError("unknown argument '" + arg + "'");
        else if (arg == "--volume" && i + 1 < argc)
            options.volume = argv[++i];
        else if (arg == "--volume")
            return usageError("--volume needs a path");
        else if (arg == "--yes" && options.command == "clean")
            options.yes = true;
        else if (arg == "TestingMode" || arg == "EnableAllMode" || arg == "TestingNumbersMode")
            options.words.push_back(arg);
        else
            return usageError("unknown argument '" + arg + "'");
    }
    // The launch words are kept in the order they were given.
    return 0;
}

// A category that is switched on shows [x] even when it also reports itself disabled.
std::string mark(const QuickCleanupItem& item) {
    if (item.enabled())
        return "[x]";
    if (item.isDisabled())
        return "[-]";
    return "[ ]";
}

// The first pass finds the longest name so the sizes line up. For example, names of 5 and 12
// characters are both padded to 12.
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

// The removal fields and the removal status message appear only after a clean that went ahead.
// Otherwise the message is the scan's prompt.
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
        json.key("needsToShowUrlLink").value(item->needsToShowUrlLink());
        if (cleaned)
            json.key("removedBytes").value(item->removedSize());
        json.endObject();
    }
    json.endArray();
    json.key("totalPreflightSize").value(app.totalPreflightSize());
    json.key("sizeToRemove").value(app.sizeToRemove());
    if (cleaned)
        json.key("amountRemoved").value(app.amountRemoved());
    json.key("driveTotalSpace").value(app.driveTotalSpace());
    json.key("driveFreeSize").value(app.driveFreeSize());
    json.key("driveUsedSize").value(app.driveUsedSize());
    json.key("driveJunkSize").value(app.driveJunkSize());
    json.key("driveOtherSize").value(app.driveOtherSize());
    json.key("message").value(cleaned ? app.removalStatusLabel().text
                                      : app.preflightFinishedMessageText().text);
    json.endObject();
    std::printf("%s\n", json.str().c_str());
}

// A missing value is written as null, so the key is always present.
void optional(JsonWriter& json, const char* key, const std::optional<std::string>& value) {
    json.key(key);
    if (value)
        json.value(*value);
    else
        json.null();
}

// Runs before the main queue is claimed and the app is created, so listing volumes loads and saves
// no preferences.
int listVolumes(const Options& options) {
    std::vector<Volume> volumes = VolumeDiscovery().offeredVolumes();
    if (options.json) {
        JsonWriter json;
        json.beginObject();
        json.key("volumes").beginArray();
        for (const Volume& v : volumes) {
            json.beginObject();
            json.key("path").value(v.path);
            json.key("displayName").value(v.displayName);
            json.key("fileSystemType").value(v.fileSystemType);
            json.key("writable").value(v.writable);
            json.key("totalBytes").value(v.totalBytes);
            json.key("totalSize").value(Utils::stringForSize(v.totalBytes));
            json.key("freeBytes").value(v.freeBytes);
            json.key("freeSize").value(Utils::stringForSize(v.freeBytes));
            json.key("usedBytes").value(v.usedBytes());
            json.key("usedSize").value(Utils::stringForSize(v.usedBytes()));
            optional(json, "deviceName", v.disk.deviceName);
            optional(json, "protocol", v.disk.protocol);
            optional(json, "model", v.disk.model);
            json.endObject();
        }
        json.endArray();
        json.endObject();
        std::printf("%s\n", json.str().c_str());
        return 0;
    }
    for (const Volume& v : volumes) {
        std::printf("%s\n    %s, %s: %s total, %s free, %s used", v.path.c_str(), v.displayName.c_str(),
                    v.fileSystemType.empty() ? "unknown file system" : v.fileSystemType.c_str(),
                    Utils::stringForSize(v.totalBytes).c_str(), Utils::stringForSize(v.freeBytes).c_str(),
                    Utils::stringForSize(v.usedBytes()).c_str());
        std::string device;
        // Only the parts that are present are joined with ", ". For example, a device name and a
        // model with no protocol give "; disk, model".
        for (const auto& part : {v.disk.deviceName, v.disk.protocol, v.disk.model})
            if (part)
                device += (device.empty() ? "" : ", ") + *part;
        if (!device.empty())
            std::printf("; %s", device.c_str());
        std::printf("\n");
    }
    return 0;
}

// Looks only at the categories listed for the chosen volume and returns the first whose class name
// matches exactly. It returns null when there is none.
std::shared_ptr<QuickCleanupItem> itemNamed(const TrimwellAppDelegate& app, const std::string& className) {
    for (const auto& item : app.quickListItems())
        if (item->className() == className)
            return item;
    return nullptr;
}

void waitForScans(TrimwellAppDelegate& app) {
    MainQueue::runUntil([&] {
        // Switching an optional category on starts its scan on a worker and
        // marks the scan unfinished at once; wait for that mark to clear.
        if (app.pendingRuns() != 0 || !app.isFinishedPreflight())
            return false;
        // An optional category that is switched on and still scanning keeps the wait going, even
        // after the overall scan has finished.
        for (const auto& item : app.quickListItems())
            if (item->optionalEnabled() && item->isRunningPreflight())
                return false;
        return true;
    });
}

// The user's switches, made after the scan in the order given. Answers the
// exit status of a usage error, else 0.
int applySwitches(TrimwellAppDelegate& app, const Options& options) {
    // The languages switch is applied before every --enable or --disable, wherever it appeared on
    // the command line. When the volume has no languages category, the switch is skipped without
    // an error.
    if (options.languages) {
        if (auto item = itemNamed(app, "RemoveLanguagesCleanupItem")) {
            item->setOptionalEnabled(*options.languages);
            // The wait comes before the other switches, so they act on a finished scan.
            waitForScans(app);
        }
    }
    for (const auto& [className, on] : options.switches) {
        auto item = itemNamed(app, className);
        // An unknown class stops at the first one that fails. Switches already applied stay, and
        // main still runs the normal termination.
        if (!item)
            return usageError("no category '" + className + "' for this volume");
        item->setEnabled(on);
    }
    return 0;
}

int runClean(TrimwellAppDelegate& app, const Options& options) {
    // A refused confirmation, or anything else that keeps the delegate from reaching the Remove
    // step, ends here with status 1 and no progress output.
    app.runTrimClicked();
    if (app.currentStep() != TrimwellAppDelegate::Step::Remove) {
        std::fprintf(stderr, "Nothing was removed.\n");
        return 1;
    }
    bool terminal = isatty(STDERR_FILENO) && !options.json ? true : isatty(STDERR_FILENO);
    // Progress goes to standard error when JSON owns standard output or when standard error is a
    // terminal. Otherwise it goes to standard output as plain tenth lines.
    std::FILE* progressOut = options.json || terminal ? stderr : stdout;
    ProgressPrinter progress(progressOut, terminal);
    // Each change of the removal progress redraws the bar from the delegate's current numbers and
    // status text.
    auto token = app.addObserver(
        "totalRemovalProgress", [&](Observable&, const std::string&, const Value&, const Value&) {
            progress.update(app.totalRemovalProgress(), app.totalRemovalProgressMax(),
                            app.removalStatusLabel().text);
        });
    // Both conditions are needed: removal must be reported finished, and no queued run may be left
    // on the main queue.
    MainQueue::runUntil([&] { return app.isFinishedRemoving() && app.pendingRuns() == 0; });
    // The observer captures the local printer by reference, so it is removed before the printer
    // goes out of scope.
    app.removeObserver(token);
    // A final update at the maximum shows 100% even if the last notification stopped short.
    // Without a terminal it prints the 100% line only if that tenth was not printed yet.
    progress.update(app.totalRemovalProgressMax(), app.totalRemovalProgressMax(),
                    app.removalStatusLabel().text);
    progress.finish();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The hardened runtime: no other process of this user may read or trace
    // this one, which is what the helper checks before it serves a client.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A helper that goes away mid-request must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    // A help request returns -1 and exits with 0. Any other nonzero result is a usage error and
    // becomes the exit status.
    if (int rc = parse(argc, argv, options))
        return rc < 0 ? 0 : rc;

    // Handled before the main queue is claimed and before the app exists.
    if (options.command == "volumes")
        return listVolumes(options);

    // Every later MainQueue::runUntil runs the queued work on this thread until its condition
    // holds.
    MainQueue::claimCurrentThread();
    HelperToolAccessAdapter::installSharedSource();
    TerminalConfigurationPresenter configuration(options.range, options.selection);
    // The presenter lives on this stack frame. It is installed before the app is created and reset
    // before the normal returns below.
    ConfigurationWindowPresenter::setShared(&configuration);
    TerminalAlertPresenter alerts(options.yes);
    TrimwellAppDelegate app(alerts);
    bool quit = false;
    StartupWindowSteps steps;
    // A terminate request during start-up only sets the flag. awakeFromNib returns and the program
    // then exits with status 1.
    steps.terminate = [&] { quit = true; };
    app.setWindowSteps(steps);
    app.setProcessArguments(options.words);
    // Without --volume the delegate is given no path and chooses the volume itself.
    app.setStartupVolumePath(options.volume);
    app.awakeFromNib();
    if (quit)
        return 1;
    // A path that matches no offered volume leaves no chosen volume.
    if (!app.chosenVolume()) {
        // Refused before anything was loaded, so nothing is saved either.
        std::fprintf(stderr,
                     "trimwell-cli: no volume is offered at '%s'; 'trimwell-cli volumes' lists them.\n",
                     options.volume.value_or("").c_str());
        return 2;
    }
    app.applicationDidFinishLaunching();
    // Start-up begins the scan on workers. This waits until the scan reports finished and the main
    // queue has no runs left.
    MainQueue::runUntil([&] { return app.isFinishedPreflight() && app.pendingRuns() == 0; });

    // Switches are applied only after the first scan, so they act on the categories found for this
    // volume.
    int status = applySwitches(app, options);
    if (status != 0) {
        app.applicationWillTerminate();
        return status;
    }
    if (options.command == "show") {
        auto item = itemNamed(app, options.showClass);
        // Both a class missing from this volume and a class that is not configurable give the same
        // usage error and exit status 2.
        if (!item || !printConfigurableRows(*item, options.json))
            status = usageError("no configurable category '" + options.showClass + "' for this volume");
        // Even a failed show terminates normally, so switches already applied are saved.
        app.applicationWillTerminate();
        ConfigurationWindowPresenter::setShared(nullptr);
        return status;
    }
    bool cleaned = false;
    if (options.command == "clean") {
        // The summary comes before runClean so the user sees what would be removed before the
        // confirmation question.
        if (!options.json)
            printSummary(app);
        status = runClean(app, options);
        // cleaned is true only when removal ran to the end. It decides whether the JSON includes
        // the removal fields.
        cleaned = status == 0;
        if (cleaned && !options.json)
            std::printf("%s\n", app.removalStatusLabel().text.c_str());
    }
    // The JSON object is printed once at the end for both scan and clean. In text mode a clean has
    // already printed its summary, so only scan prints it here.
    if (options.json)
        printJson(app, cleaned);
    else if (options.command == "scan")
        printSummary(app);

    // The normal termination runs for scan and clean whatever the status, including a clean that
    // was not confirmed.
    app.applicationWillTerminate();
    ConfigurationWindowPresenter::setShared(nullptr);
    return status;
}
