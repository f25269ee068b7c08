#pragma once

#include "QFApplicationResult.h"

#include <map>
#include <string>
#include <vector>

// The application inventory shared by the languages and large-applications
// categories: every application bundle on the chosen volume, found once per
// volume and process. All calls run under one process-wide lock, so scans
// running side by side wait for each other and the volume is walked once.
class ApplicationInventory {
  public:
    // "/Applications" when the startup volume is chosen, else the chosen
    // volume's path.
    static std::string searchRoot();

    // The bundles below searchRoot(), from the cache when that root has been
    // searched before in this process. A root that cannot be searched gives
    // an empty list, which is cached as well.
    static std::vector<QFApplicationResult> getAllApplicationResults();
    static std::vector<QFApplicationResult> applicationResultsForRoot(const std::string& root);

    // Snapshot of the cache: search root to its bundles. Never cleared while
    // the process runs, except by the reset below.
    static std::map<std::string, std::vector<QFApplicationResult>> volumeToAplicationPathsMap();
    static void resetCacheForTesting();
};
