#pragma once

#include "workflow/AlertPresenter.h"

#include <cstdio>
#include <string>

// Alerts on the terminal: the message and its informative text go to
// standard error and the answer is read from standard input. End of input
// answers with the alternate button. With `assumeYes` every alert is
// answered with its default button without asking.
class TerminalAlertPresenter : public AlertPresenter {
  public:
    explicit TerminalAlertPresenter(bool assumeYes) : m_assumeYes(assumeYes) {}
    AlertResponse runModal(const AlertRequest& request) override;

  private:
    bool m_assumeYes;
};

// Removal progress: a bar redrawn in place on a terminal, plain lines
// otherwise (one per tenth of the way).
class ProgressPrinter {
  public:
    ProgressPrinter(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}
    void update(long done, long total, const std::string& status);
    void finish();

  private:
    std::FILE* m_out;
    bool m_terminal;
    int m_lastTenth = -1;
    bool m_drawn = false;
};
