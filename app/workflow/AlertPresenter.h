#pragma once

#include <string>

// A modal alert as the workflow asks for it. Each front end shows it its own
// way (a dialog, a question on the terminal); tests record and answer.
struct AlertRequest {
    enum class Style { Warning, Informational, Critical };
    Style style = Style::Warning;
    std::string messageText;
    std::string informativeText;
    std::string defaultButton;
    std::string alternateButton; // empty: none
    std::string otherButton;     // empty: none
    bool showsSuppressionButton = false;
};

struct AlertResponse {
    enum class Button { Default, Alternate, Other };
    Button button = Button::Alternate;
    bool suppressionChecked = false;
};

class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and answers when it is closed. Called on the main thread.
    virtual AlertResponse runModal(const AlertRequest& request) = 0;
};
