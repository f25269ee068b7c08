#pragma once

#include "windows/ConfigurationWindowPresenter.h"

#include <cstdint>
#include <optional>
#include <string>

class QuickCleanupItem;

// The command line's configuration presenter: it opens a category's window
// without asking, chooses the given date range or selection as the window's
// pop-up would (which stores it), and presses OK. Without a choice the
// stored one, applied as the window opens, stands.
class TerminalConfigurationPresenter : public ConfigurationWindowPresenter {
  public:
    TerminalConfigurationPresenter(std::optional<std::uint64_t> range, std::optional<std::int32_t> selection)
        : m_range(range), m_selection(selection) {}
    void presentAndWait(ConfigurationWindowController& controller) override;
    void endPresentation(ConfigurationWindowController&) override {}

  private:
    std::optional<std::uint64_t> m_range;
    std::optional<std::int32_t> m_selection;
};

// Prints a configurable category's rows in the order its window shows them:
// as text, or as {"class", "rows": [...]} JSON. False when the item is not
// one of the three configurable categories.
bool printConfigurableRows(QuickCleanupItem& item, bool json);
