/*
 * Holds the front end's presenter in one atomic pointer, which is null until set and is never
 * deleted here.
 */
#include "ConfigurationWindowPresenter.h"

#include <atomic>

namespace {
std::atomic<ConfigurationWindowPresenter*> sharedPresenter{nullptr};
}

void ConfigurationWindowPresenter::setShared(ConfigurationWindowPresenter* presenter) {
    sharedPresenter.store(presenter);
}

ConfigurationWindowPresenter* ConfigurationWindowPresenter::shared() {
    return sharedPresenter.load();
}
