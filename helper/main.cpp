// TrimwellHelper: started as root by systemd when a client connects to its
// socket; removes the paths the application sends it.
//
// Options, for running it by hand: --socket PATH binds PATH when systemd
// passed no socket; --log-to-stderr copies every log line to standard error.
#include "HelperProtocol.h"
#include "HelperService.h"

#include <csignal>
#include <cstring>
#include <string>
#include <syslog.h>

int main(int argc, char** argv) {
    std::string socketPath = HelperProtocol::kSocketPath;
    bool logToStandardError = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
            socketPath = argv[++i];
        else if (std::strcmp(argv[i], "--log-to-stderr") == 0)
            logToStandardError = true;
    }

    openlog(HelperProtocol::kHelperLabel, LOG_PID | LOG_NDELAY | (logToStandardError ? LOG_PERROR : 0),
            LOG_DAEMON);
    std::signal(SIGPIPE, SIG_IGN);

    syslog(LOG_NOTICE, "Starting Trimwell helper %s...", HelperProtocol::kHelperBanner);
    int listener = HelperService::listenerFromEnvironment();
    if (listener < 0)
        listener = HelperService::bindListener(socketPath);
    if (listener < 0) {
        syslog(LOG_ERR, "Call to xpc_connection_create_mach_service() failed.");
        return 1;
    }
    syslog(LOG_NOTICE, "Setting up an event handler for the service.");
    HelperService::serve(listener);
}
