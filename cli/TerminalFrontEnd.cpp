/*
 * Shows the workflow's alerts and removal progress on a terminal or in a pipe. runModal prints the
 * alert to standard error and turns a typed y or a bare Return into the button the workflow
 * expects. With assumeYes, or without a terminal on input, it stops early where the alert allows.
 * ProgressPrinter receives repeated updates while the owner waits on removal and needs one
 * finish() call afterwards. On a terminal it redraws a single line; otherwise it prints a line
 * only when the tenth changes.
 */
#include "TerminalFrontEnd.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace {
// Only an answer whose first non-blank character is y or Y counts as yes. An empty line or end of
// input counts as no.
bool readYes() {
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    auto first = answer.find_first_not_of(" \t");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}
} // namespace

AlertResponse TerminalAlertPresenter::runModal(const AlertRequest& request) {
    AlertResponse response;
    // A question is answered at once with --yes; a message with a single
    // button (an error) is still shown.
    if (m_assumeYes && !request.alternateButton.empty()) {
        // Questions are answered without showing anything, and the suppression choice stays
        // unchecked.
        response.button = AlertResponse::Button::Default;
        return response;
    }
    std::fprintf(stderr, "\n%s\n", request.messageText.c_str());
    if (!request.informativeText.empty())
        std::fprintf(stderr, "%s\n", request.informativeText.c_str());
    // A one-button alert is still printed, but it does not wait for Return when input is not a
    // terminal. A two-button alert still reads its answer.
    if (m_assumeYes || !isatty(STDIN_FILENO)) {
        if (request.alternateButton.empty()) {
            response.button = AlertResponse::Button::Default;
            return response;
        }
    }
    if (request.alternateButton.empty()) {
        std::fprintf(stderr, "Press Return to %s. ", request.defaultButton.c_str());
        std::string ignored;
        std::getline(std::cin, ignored);
        response.button = AlertResponse::Button::Default;
    } else {
        std::fprintf(stderr, "%s? [y/N] ", request.defaultButton.c_str());
        response.button = readYes() ? AlertResponse::Button::Default : AlertResponse::Button::Alternate;
    }
    // The do-not-ask-again question comes after the main answer and reads its own line.
    if (request.showsSuppressionButton) {
        std::fprintf(stderr, "Do not ask again? [y/N] ");
        response.suppressionChecked = readYes();
    }
    return response;
}

void ProgressPrinter::update(long done, long total, const std::string& status) {
    // With a total of 0 or less the fraction is 0, and a done count beyond the total is capped at
    // 1.
    double fraction =
        total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 0.0;
    if (m_terminal) {
        const int width = 30;
        // For example, 7 of 20 gives 0.35, which is 10 of 30 cells filled and 35%.
        int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '-');
        // The carriage return goes back to the start of the line, and ESC[K clears what is left of
        // the previous, possibly longer, status.
        std::fprintf(m_out, "\r[%s] %3d%%  %s\033[K", bar.c_str(), static_cast<int>(fraction * 100),
                     status.c_str());
        std::fflush(m_out);
        m_drawn = true;
        return;
    }
    // Without a terminal a line is printed only when the tenth changes. For example, 0.35 gives
    // tenth 3, printed as "30%". Starting at -1 lets the 0% line print once.
    int tenth = static_cast<int>(fraction * 10);
    if (tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    std::fprintf(m_out, "%d%%  %s\n", tenth * 10, status.c_str());
    std::fflush(m_out);
}

void ProgressPrinter::finish() {
    // The newline, needed only after a bar was drawn, makes the next output start on a fresh line.
    if (m_terminal && m_drawn)
        std::fprintf(m_out, "\n");
    std::fflush(m_out);
}
