// TrimwellHelper: started as root by systemd when a client connects to its
// socket; removes the paths the application sends it.
//
// Options, for running it by hand: --socket PATH binds PATH when systemd
// passed no socket; --log-to-stderr copies every log line to standard error.
//
// Install and removal steps, which the application runs through pkexec:
//   --install    copy this executable to the installed path, write the
//                systemd units from the embedded launch description and
//                enable the socket
//   --uninstall  disable the socket, delete the units and the executable
// Each takes --root PREFIX (write below PREFIX instead of /) and --no-systemctl
// (leave systemd alone); both exist for tests working in a temporary folder.
#include "HelperInstaller.h"
#include "HelperProtocol.h"
#include "HelperService.h"
#include "MainBundle.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

int main(int argc, char** argv) {
    std::string socketPath = HelperProtocol::kSocketPath;
    bool logToStandardError = false;
    enum class Step { Serve, Install, Uninstall } step = Step::Serve;
    HelperInstaller::Options installOptions;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
            socketPath = argv[++i];
        else if (std::strcmp(argv[i], "--log-to-stderr") == 0)
            logToStandardError = true;
        else if (std::strcmp(argv[i], "--install") == 0)
            step = Step::Install;
        else if (std::strcmp(argv[i], "--uninstall") == 0)
            step = Step::Uninstall;
        else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc)
            installOptions.rootPrefix = argv[++i];
        else if (std::strcmp(argv[i], "--no-systemctl") == 0)
            installOptions.manageUnits = false;
    }
    if (step != Step::Serve) {
        auto failure = step == Step::Install
                           ? HelperInstaller::install(MainBundle::executablePath(), installOptions)
                           : HelperInstaller::uninstall(installOptions);
        if (failure) {
            std::fprintf(stderr, "%s: %s\n", HelperProtocol::kHelperLabel, failure->c_str());
            return 1;
        }
        return 0;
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
