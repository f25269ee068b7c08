#pragma once

#include "Localization.h"
#include "MainQueue.h"
#include "SystemVersion.h"
#include "TempTree.h"
#include "UserDatabase.h"
#include "Workspace.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// A fixture home folder standing in for the user database's, the startup
// volume chosen, and the launch modes off.
class CategoryFixture : public ::testing::Test {
  protected:
    TempTree home;
    std::vector<std::pair<Workspace::Action, std::string>> workspaceCalls;

    void SetUp() override {
        UserDatabase::setHomeDirectoryForTesting(home.root());
        Utils::setChosenDrivePath("/");
        Utils::setUserChoseStartupDrive(true);
        Workspace::setRecorder(
            [this](Workspace::Action a, const std::string& s) { workspaceCalls.emplace_back(a, s); });
    }
    void TearDown() override {
        UserDatabase::resetHomeDirectoryForTesting();
        Utils::setIsInTestingMode(false);
        Utils::setIsInTestingNumbersMode(false);
        SystemVersion::resetForTesting();
        Workspace::setRecorder(nullptr);
    }

    // Runs the body on a worker thread while this (main) thread serves its hand-overs.
    static void onWorker(const std::function<void()>& body) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            body();
            done = true;
            MainQueue::async([] {});
        });
        MainQueue::runUntil([&] { return done.load(); });
        worker.join();
    }
    static void scan(QuickCleanupItem& item) {
        onWorker([&] { item.runPreflight(); });
    }
    static void remove(QuickCleanupItem& item) {
        onWorker([&] { item.runRemove(); });
    }
};
