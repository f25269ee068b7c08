#pragma once

#include "Utils.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One application bundle found by the application inventory. Any property
// may be absent. Results are values: the inventory hands out copies.
class QFApplicationResult {
  public:
    const std::optional<std::string>& path() const { return m_path; }
    void setPath(std::optional<std::string> path) { m_path = std::move(path); }

    const std::optional<Date>& lastLaunchedDate() const { return m_lastLaunchedDate; }
    void setLastLaunchedDate(std::optional<Date> date) { m_lastLaunchedDate = date; }

    // Earlier uses, most recent first. The platform's query knows none.
    const std::vector<Date>& lastUsedDates() const { return m_lastUsedDates; }
    void setLastUsedDates(std::vector<Date> dates) { m_lastUsedDates = std::move(dates); }

    const std::optional<Date>& lastContentChangedDate() const { return m_lastContentChangedDate; }
    void setLastContentChangedDate(std::optional<Date> date) { m_lastContentChangedDate = date; }

    // Logical bytes of the bundle.
    const std::optional<std::uint64_t>& fileSize() const { return m_fileSize; }
    void setFileSize(std::optional<std::uint64_t> size) { m_fileSize = size; }

  private:
    std::optional<std::string> m_path;
    std::optional<Date> m_lastLaunchedDate;
    std::vector<Date> m_lastUsedDates;
    std::optional<Date> m_lastContentChangedDate;
    std::optional<std::uint64_t> m_fileSize;
};
