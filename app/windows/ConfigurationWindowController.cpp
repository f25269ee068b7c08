/*
 * Keeps the modal end handler under a mutex and runs it when OK is clicked.
 */
#include "ConfigurationWindowController.h"

void ConfigurationWindowController::okClickedAction() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_modalEndHandler;
    }
    // Called after the lock is released, so the handler may itself install a new handler without
    // deadlock.
    if (handler)
        handler();
}

void ConfigurationWindowController::setModalEndHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_modalEndHandler = std::move(handler);
}
